// Classes and request methods of entry points and the classes of their variables.
// Xib::Provision::EntryPoint and EntryPointVariable derive from these structs, so the
// constants are also reached as EntryPoint::ENTRY_POINT_... and EntryPointVariable::...
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Provision {

struct XIB_EXPORT EntryPointVariableConstants {
  static const std::string VARIABLE_CLASS_LOGIN;
  static const std::string VARIABLE_CLASS_PASSWORD;
  static const std::string VARIABLE_CLASS_LOCALE;
};

struct XIB_EXPORT EntryPointConstants {
  static const std::string ENTRY_POINT_METHOD_HTTP_POST;
  // Also the method of an entry point whose descriptor gives none.
  static const std::string ENTRY_POINT_METHOD_HTTP_GET;
  static const std::string ENTRY_POINT_CLASS_CHECK;
  static const std::string ENTRY_POINT_CLASS_FRONTPAGE;
  static const std::string ENTRY_POINT_CLASS_LOGIN;
  static const std::string ENTRY_POINT_CLASS_MULTISTEP_LOGIN;
  static const std::string ENTRY_POINT_CLASS_CONTROL_PANEL;
  static const std::string ENTRY_POINT_CLASS_ACTION;
};

}  // namespace Provision
}  // namespace Xib
