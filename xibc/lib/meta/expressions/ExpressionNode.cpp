/*
 * A leaf of the expression model: one attribute compared with a value. A missing value means that
 * the attribute may have any value, which is how a declaration without values is modelled. Since a
 * leaf has no children, accept hands the visitor's answer straight back to the parent.
 */
#include "xib/Meta/ExpressionNode.h"

#include "xib/Meta/NodeVisitor.h"

#include <sstream>

namespace Xib {
namespace Meta {

ExpressionNode::ExpressionNode(const std::string& valueType, int32_t comparisonOperator,
                               const std::string& attributeName,
                               const boost::optional<std::string>& value)
    : valueType_(valueType),
      comparisonOperator_(comparisonOperator),
      attributeName_(attributeName),
      value_(value) {}

ExpressionNode::~ExpressionNode() = default;

ExpressionNode* ExpressionNode::clone() const {
  return new ExpressionNode(valueType_, comparisonOperator_, attributeName_, value_);
}

bool ExpressionNode::accept(NodeVisitor& visitor) const { return visitor.visitExpression(*this); }

// The comparison is written as its number: "a == 1", with EQUAL being 4, gives "a41", and without
// a value "a4ANY".
std::string ExpressionNode::toString() const {
  std::ostringstream out;
  out << attributeName_ << comparisonOperator_ << (value_ ? *value_ : std::string("ANY"));
  return out.str();
}

std::string operator+(const std::string& text, ExpressionNode::ComparisonOperator op) {
  switch (op) {
    case ExpressionNode::LESS:
      return text + "<";
    case ExpressionNode::LESS_EQUAL:
      return text + "<=";
    case ExpressionNode::GREATER:
      return text + ">";
    case ExpressionNode::GREATER_EQUAL:
      return text + ">=";
    case ExpressionNode::EQUAL:
      return text + "==";
    case ExpressionNode::NOT_EQUAL:
      return text + "!=";
    case ExpressionNode::EQUAL_OR_UNSET:
      return text + "|=";
  }
  // Reached by a number cast to the enum that matches no case above.
  return text + "???";
}

}  // namespace Meta
}  // namespace Xib
