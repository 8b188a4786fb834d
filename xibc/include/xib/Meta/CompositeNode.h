// A logical combination of two operands, or the negation of one (no left operand).
#pragma once

#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT CompositeNode : public virtual Node {
 public:
  // Codes are stored as plain numbers: any value may arrive from a caller.
  enum LogicalOperator : int32_t { AND = 0, OR = 1, NOT = 2 };

  // Takes ownership of both operands. Throws Xib::Util::Exception when `right` is null.
  CompositeNode(int32_t logicalOperator, Node* left, Node* right);
  // The single-operand form (used with NOT); takes ownership of `operand`.
  CompositeNode(int32_t logicalOperator, Node* operand);
  CompositeNode(const CompositeNode& other);
  CompositeNode& operator=(const CompositeNode& other);
  ~CompositeNode() override;

  CompositeNode* clone() const override;
  bool accept(NodeVisitor& visitor) const override;
  std::string toString() const override;

  int32_t logicalOperator() const { return logicalOperator_; }
  // Null for a negation.
  const Node* left() const { return left_.get(); }
  const Node* right() const { return right_.get(); }

 private:
  int32_t logicalOperator_;
  std::unique_ptr<Node> left_;
  std::unique_ptr<Node> right_;
};

// The text followed by the operator's display text ("AND", "OR", "NOT", else "???").
XIB_EXPORT std::string operator+(const std::string& text, CompositeNode::LogicalOperator op);

}  // namespace Meta
}  // namespace Xib
