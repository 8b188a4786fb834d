// The value types of a setting. Xib::Controller::SettingMeta derives from this struct, so the
// constants are also reached as SettingMeta::SETTING_VALUE_TYPE_...
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Controller {

struct XIB_EXPORT SettingMetaConstants {
  static const std::string SETTING_VALUE_TYPE_BOOL;
  static const std::string SETTING_VALUE_TYPE_INT;
  static const std::string SETTING_VALUE_TYPE_FLOAT;
  static const std::string SETTING_VALUE_TYPE_STRING;
  static const std::string SETTING_VALUE_TYPE_PASSWORD;
  static const std::string SETTING_VALUE_TYPE_EMAIL;
  static const std::string SETTING_VALUE_TYPE_DOMAIN_NAME;
  static const std::string SETTING_VALUE_TYPE_HOSTNAME;
  static const std::string SETTING_VALUE_TYPE_ENUM;
  static const std::string SETTING_VALUE_TYPE_DATE;
  static const std::string SETTING_VALUE_TYPE_TIME;
};

}  // namespace Controller
}  // namespace Xib
