/*
 * Joins two operands of the expression model with a logical operator, or applies an operator to
 * one operand. The single operand sits in right_ and left_ stays empty, so right_ is never null
 * after construction while left_ must be tested before use. Copies are deep: each composite owns
 * its operands.
 */
#include "xib/Meta/CompositeNode.h"

#include "xib/Meta/NodeVisitor.h"
#include "xib/Util/Exception.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace Xib {
namespace Meta {

namespace {

std::unique_ptr<Node> cloneOf(const std::unique_ptr<Node>& node) {
  return node ? std::unique_ptr<Node>(node->clone()) : std::unique_ptr<Node>();
}

}  // namespace

CompositeNode::CompositeNode(int32_t logicalOperator, Node* left, Node* right)
    : logicalOperator_(logicalOperator), left_(left), right_(right) {
  if (!right_) XIB_THROW("CompositeNode needs a right operand");
}

CompositeNode::CompositeNode(int32_t logicalOperator, Node* operand)
    : CompositeNode(logicalOperator, nullptr, operand) {}

CompositeNode::CompositeNode(const CompositeNode& other)
    : Node(other),
      logicalOperator_(other.logicalOperator_),
      left_(cloneOf(other.left_)),
      right_(cloneOf(other.right_)) {}

// The copy is made before anything changes, so a failing clone leaves this node as it was. The old
// operands are freed with `copy`.
CompositeNode& CompositeNode::operator=(const CompositeNode& other) {
  if (this != &other) {
    CompositeNode copy(other);
    std::swap(logicalOperator_, copy.logicalOperator_);
    std::swap(left_, copy.left_);
    std::swap(right_, copy.right_);
  }
  return *this;
}

CompositeNode::~CompositeNode() = default;

CompositeNode* CompositeNode::clone() const { return new CompositeNode(*this); }

// Visits in reading order: for "a & b" a, this node, then b; for a negation this node, then its
// operand. The first false ends the walk and is passed up.
bool CompositeNode::accept(NodeVisitor& visitor) const {
  if (left_ && !left_->accept(visitor)) return false;
  if (!visitor.visitComposite(*this)) return false;
  return right_->accept(visitor);
}

// The operator appears as its number, with a blank after it but none before.
std::string CompositeNode::toString() const {
  std::ostringstream out;
  if (left_) out << left_->toString();
  out << logicalOperator_ << ' ' << right_->toString();
  return out.str();
}

std::string operator+(const std::string& text, CompositeNode::LogicalOperator op) {
  switch (op) {
    case CompositeNode::AND:
      return text + "AND";
    case CompositeNode::OR:
      return text + "OR";
    case CompositeNode::NOT:
      return text + "NOT";
  }
  return text + "???";
}

}  // namespace Meta
}  // namespace Xib
