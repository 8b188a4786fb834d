// The registry database's view of the configuration values of resources: its name, its
// columns, and the value column of each setting value type that has one.
// Read-only from library load to unload.
#pragma once

#include "xib/xib_export.h"

#include <map>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {
namespace ResourceConfigurationView {

XIB_EXPORT extern const std::string VIEW_NAME;
XIB_EXPORT extern const std::string REGISTRY_OBJECT_ID;
XIB_EXPORT extern const std::string NAME;
XIB_EXPORT extern const std::string TYPE;
XIB_EXPORT extern const std::string INT_VALUE;
XIB_EXPORT extern const std::string FLOAT_VALUE;
XIB_EXPORT extern const std::string STRING_VALUE;
XIB_EXPORT extern const std::string BOOL_VALUE;
XIB_EXPORT extern const std::string DATE_VALUE;
XIB_EXPORT extern const std::string VERSION_MAJOR_VALUE;
XIB_EXPORT extern const std::string VERSION_MINOR_VALUE;
XIB_EXPORT extern const std::string VERSION_MICRO_VALUE;
XIB_EXPORT extern const std::string VERSION_NANO_VALUE;

// Setting value type -> value column: "integer", "float", "string", "boolean" and "date"
// only. Callers take a missing type as the empty column name.
XIB_EXPORT extern const std::map<std::string, std::string> VALUE_TYPE_COLUMNS;

}  // namespace ResourceConfigurationView
}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
