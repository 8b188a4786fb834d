// A parenthesised sub-expression.
#pragma once

#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT GroupNode : public virtual Node {
 public:
  // Takes ownership of `child`. Throws Xib::Util::Exception when it is null.
  explicit GroupNode(Node* child);
  ~GroupNode() override;

  GroupNode* clone() const override;
  // enterGroup, the child, leaveGroup (also after a child walk that stopped); true only when
  // all of them went on.
  bool accept(NodeVisitor& visitor) const override;
  std::string toString() const override;

  const Node& child() const { return *child_; }

 private:
  std::unique_ptr<Node> child_;
};

}  // namespace Meta
}  // namespace Xib
