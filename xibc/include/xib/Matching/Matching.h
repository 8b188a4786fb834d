// Resource matching over expression trees: testing a resource's properties and filling in the
// defaults an expression gives. Extending a registry query is SQLExpressionVisitor.h.
//
// Value texts that do not convert to the number a comparison needs raise
// boost::bad_lexical_cast; nothing is caught here.
#pragma once

#include "xib/Matching/PropertySource.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Matching {

// True when the resource's properties pass the tree.
XIB_EXPORT bool matchResource(const PropertySource& properties, const Meta::Node& root);

// The value an EQUAL_OR_UNSET test on `name` gives a property without value (the last such
// test in walking order), if any.
XIB_EXPORT boost::optional<std::string> defaultValueOf(const Meta::Node& root,
                                                       const std::string& name);

// A copy of `properties` in which every property without value takes defaultValueOf.
XIB_EXPORT PropertyList applyDefaultValues(const PropertyList& properties, const Meta::Node& root);

// Removes and returns the last entry, or returns `fallback` when there is none.
XIB_EXPORT int32_t popOrDefault(std::vector<int32_t>& stack, int32_t fallback);

// One property value against one test, by the test's value type: "integer" and "boolean" as
// 32-bit integers, "float" as floats, "string" byte-wise, any other type by text equality.
// A test without value (the attribute named alone) accepts every value.
XIB_EXPORT bool matchPropertyValue(const std::string& value, const Meta::ExpressionNode& node);

// The attribute of the first comparison among `nodes`; throws Xib::Util::Exception
// "Could not find Attribute name" when there is none.
XIB_EXPORT std::string attributeNameOfGroup(const std::vector<const Meta::Node*>& nodes);

}  // namespace Matching
}  // namespace Xib
