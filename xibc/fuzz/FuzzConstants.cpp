// The library-wide names the expression language reads, which the library's own load sequence
// sets in a full build.
#include "xib/Controller/SettingMetaConstants.h"
#include "xib/Hosting/ResourceTypes.h"

namespace Xib {

const std::string Hosting::ENVIRONMENT_RESOURCE_TYPE = "xib.environment";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_BOOL = "boolean";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_INT = "integer";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_FLOAT = "float";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_STRING = "string";

}  // namespace Xib
