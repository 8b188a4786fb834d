/*
 * Compares property values with the expression nodes of a requirement tree and derives default
 * values from the same tree. matchResource() walks the tree with a ResourceVisitor, which calls
 * back into matchPropertyValue() for each value and popOrDefault() for pending operators. The
 * default-value functions collect the expression nodes first and then scan them.
 */
#include "xib/Matching/Matching.h"

#include "xib/Matching/ExpressionNodesCollector.h"
#include "xib/Matching/ResourceVisitor.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Util/Exception.h"

#include <boost/lexical_cast.hpp>

#include <stdexcept>

namespace Xib {
namespace Matching {

namespace {

// EQUAL_OR_UNSET and any code not listed fall to the default and test equality; the "unset" half
// is handled by ResourceVisitor.
template <typename T>
bool compare(const T& left, int32_t comparison, const T& right) {
  switch (comparison) {
    case Meta::ExpressionNode::LESS:
      return left < right;
    case Meta::ExpressionNode::LESS_EQUAL:
      return left <= right;
    case Meta::ExpressionNode::GREATER:
      return left > right;
    case Meta::ExpressionNode::GREATER_EQUAL:
      return left >= right;
    case Meta::ExpressionNode::NOT_EQUAL:
      return left != right;
    default:
      return left == right;
  }
}

// The node's value is converted first, so its failure is the one reported.
template <typename T>
bool compareAs(const std::string& value, const Meta::ExpressionNode& node) {
  const T expected = boost::lexical_cast<T>(*node.value());
  const T actual = boost::lexical_cast<T>(value);
  // The property's value is the left operand: a property of 128 against a node "greater or equal
  // 64" tests 128 >= 64. Text that does not convert throws boost::bad_lexical_cast.
  return compare(actual, node.comparisonOperator(), expected);
}

}  // namespace

int32_t popOrDefault(std::vector<int32_t>& stack, int32_t fallback) {
  if (stack.empty()) return fallback;
  const int32_t code = stack.back();
  stack.pop_back();
  return code;
}

bool matchPropertyValue(const std::string& value, const Meta::ExpressionNode& node) {
  // A node without a value accepts any value; the test also guards the dereferences below.
  if (!node.value()) return true;
  const std::string& type = node.valueType();
  // Booleans are compared as integers, so both sides must be numeric text.
  if (type == "integer" || type == "boolean") return compareAs<int32_t>(value, node);
  if (type == "float") return compareAs<float>(value, node);
  // Strings compare character by character, so "10" is less than "9".
  if (type == "string") return compare(value, node.comparisonOperator(), *node.value());
  return value == *node.value();
}

bool matchResource(const PropertySource& properties, const Meta::Node& root) {
  ResourceVisitor visitor(properties);
  // The walk's own return value is not used: after an early stop result() still answers from what
  // was folded so far.
  root.accept(visitor);
  return visitor.result();
}

boost::optional<std::string> defaultValueOf(const Meta::Node& root, const std::string& name) {
  ExpressionNodesCollector collector;
  root.accept(collector);
  boost::optional<std::string> found;
  for (const Meta::ExpressionNode* node : collector.nodes) {
    if (node->attributeName() == name &&
        node->comparisonOperator() == Meta::ExpressionNode::EQUAL_OR_UNSET && node->value()) {
      // There is no break, so the last such node in the walk wins: defaults "a" and then "b" give
      // "b".
      found = node->value();
    }
  }
  return found;
}

// Fills only properties that are listed with no values; a name that occurs only in the tree is not
// added. Properties without a default keep their empty list, and the input is left unchanged.
PropertyList applyDefaultValues(const PropertyList& properties, const Meta::Node& root) {
  PropertyList result;
  for (const Property& property : properties.properties()) {
    std::vector<std::string> values = property.values;
    if (values.empty()) {
      if (boost::optional<std::string> fallback = defaultValueOf(root, property.name)) {
        values.push_back(*fallback);
      }
    }
    result.add(property.name, values);
  }
  return result;
}

// Looks only at the nodes given and does not descend into groups or composites. The first
// expression names the whole group.
std::string attributeNameOfGroup(const std::vector<const Meta::Node*>& nodes) {
  for (const Meta::Node* node : nodes) {
    if (const auto* expression = dynamic_cast<const Meta::ExpressionNode*>(node)) {
      return expression->attributeName();
    }
  }
  XIB_THROW("Could not find Attribute name");
}

}  // namespace Matching
}  // namespace Xib
