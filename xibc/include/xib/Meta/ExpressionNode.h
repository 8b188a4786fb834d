// One comparison of a resource property with a value: the leaf of every expression tree.
#pragma once

#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ExpressionNode : public virtual Node {
 public:
  // Codes are shared with the parsers and the matching visitors. EQUAL_OR_UNSET also matches a
  // property without value, and gives such a property its default.
  enum ComparisonOperator : int32_t {
    LESS = 0,
    LESS_EQUAL = 1,
    GREATER = 2,
    GREATER_EQUAL = 3,
    EQUAL = 4,
    NOT_EQUAL = 5,
    EQUAL_OR_UNSET = 6
  };

  // `valueType` is a setting value type name ("integer", "string" ...), not interpreted here;
  // an absent value means the requirement names the attribute alone.
  ExpressionNode(const std::string& valueType, int32_t comparisonOperator,
                 const std::string& attributeName, const boost::optional<std::string>& value);
  ~ExpressionNode() override;

  ExpressionNode* clone() const override;
  bool accept(NodeVisitor& visitor) const override;
  // attributeName, the operator code, then the value or "ANY": "os.type4linux".
  std::string toString() const override;

  const std::string& valueType() const { return valueType_; }
  int32_t comparisonOperator() const { return comparisonOperator_; }
  const std::string& attributeName() const { return attributeName_; }
  const boost::optional<std::string>& value() const { return value_; }

 private:
  std::string valueType_;
  int32_t comparisonOperator_;
  std::string attributeName_;
  boost::optional<std::string> value_;
};

// The text followed by the operator's display text ("<", "<=", ">", ">=", "==", "!=", "|=",
// else "???").
XIB_EXPORT std::string operator+(const std::string& text, ExpressionNode::ComparisonOperator op);

}  // namespace Meta
}  // namespace Xib
