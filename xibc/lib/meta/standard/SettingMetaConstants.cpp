/*
 * Defines the names of the setting value types as static std::string members, each built from the
 * character array of SettingValueTypes for the same type. The arrays are compile-time constants
 * and readable at any moment of loading, whereas these strings may not exist until this file's
 * static initialisation has run, so code running that early must use the arrays.
 */
#include "xib/Controller/SettingMetaConstants.h"

#include "meta/standard/SettingValueTypes.h"

namespace Xib {
namespace Controller {

namespace Types = SettingValueTypes;

const std::string SettingMetaConstants::SETTING_VALUE_TYPE_BOOL = Types::kBool;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_INT = Types::kInt;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_FLOAT = Types::kFloat;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_STRING = Types::kString;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_PASSWORD = Types::kPassword;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_EMAIL = Types::kEmail;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_DOMAIN_NAME = Types::kDomainName;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_HOSTNAME = Types::kHostName;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_ENUM = Types::kEnum;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_DATE = Types::kDate;
const std::string SettingMetaConstants::SETTING_VALUE_TYPE_TIME = Types::kTime;

}  // namespace Controller
}  // namespace Xib
