/*
 * Represents a parenthesised part of an expression, owning its one child.
 */
#include "xib/Meta/GroupNode.h"

#include "xib/Meta/NodeVisitor.h"
#include "xib/Util/Exception.h"

#include <stdexcept>

namespace Xib {
namespace Meta {

GroupNode::GroupNode(Node* child) : child_(child) {
  if (!child_) XIB_THROW("GroupNode needs a child");
}

GroupNode::~GroupNode() = default;

GroupNode* GroupNode::clone() const { return new GroupNode(child_->clone()); }

bool GroupNode::accept(NodeVisitor& visitor) const {
  if (!visitor.enterGroup(*this)) return false;
  // leaveGroup runs even when the child stopped the walk, so each accepted enterGroup gets its
  // closing call.
  const bool childWent = child_->accept(visitor);
  const bool left = visitor.leaveGroup(*this);
  return childWent && left;
}

std::string GroupNode::toString() const { return "(" + child_->toString() + ")"; }

}  // namespace Meta
}  // namespace Xib
