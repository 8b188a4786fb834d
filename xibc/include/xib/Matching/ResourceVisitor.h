// Tests one resource's properties against an expression tree: walk the root with it, then read
// result().
//
// Each comparison is combined with what came before by the operator in front of it: under AND
// every value of a multi-valued property must match, under OR one is enough; a NOT directly in
// front negates every value's outcome. A property the resource lacks makes the running value of
// its group false. A property without values passes an EQUAL_OR_UNSET test and stops the walk
// for any other, leaving the value accumulated so far.
//
// Every group keeps its own operator stack: codes pushed inside a group (a NOT included) are
// taken from that group only and never combine terms after it. The right operand of an AND or
// OR that is itself an AND or OR is evaluated as if it were in parentheses, so "a | b & c"
// means "a | (b & c)".
#pragma once

#include "xib/Matching/NodeVisitorAdapter.h"
#include "xib/Matching/PropertySource.h"
#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Xib {
namespace Matching {

class XIB_EXPORT ResourceVisitor : public NodeVisitorAdapter {
 public:
  // `properties` is borrowed for the life of the visitor.
  explicit ResourceVisitor(const PropertySource& properties);
  ~ResourceVisitor() override;

  bool enterGroup(const Meta::GroupNode& node) override;
  bool leaveGroup(const Meta::GroupNode& node) override;
  bool visitComposite(const Meta::CompositeNode& node) override;
  bool visitExpression(const Meta::ExpressionNode& node) override;

  // The running value of the outermost level; true when nothing was tested.
  bool result() const;

 private:
  // A group, written or implied: where its codes start on `operators` and its value on
  // `results`, and for an implied one the node whose visit ends it.
  struct Frame {
    std::size_t operatorBase;
    const Meta::Node* end;
  };

  // The combining code for the next test of the current group: true in `negate` when a NOT
  // stood in front of it.
  int32_t takeOperator(bool& negate);
  void openFrame(const Meta::Node* end);
  void closeFrame();
  // Closes the implied groups that end with `node`.
  void closeImpliedAt(const Meta::Node* node);

  const PropertySource& properties_;
  std::vector<int32_t> operators_;
  std::vector<bool> results_;
  std::vector<Frame> frames_;
};

}  // namespace Matching
}  // namespace Xib
