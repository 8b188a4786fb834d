// The properties an application takes from a package configuration's global settings: one
// property per setting (named by the setting's id, with the setting's uniqueness UUID), the
// values of password-type settings protected on their way into the registry.
#pragma once

#include "xib/Controller/SettingsServices.h"
#include "xib/Registry/Property.h"

namespace Xib {
namespace Registry {

// In the map's key order; a second setting with an id already taken adds nothing. A failing
// protection throws (the encryption's own exceptions) and returns nothing.
PropertySet applicationPropertiesOf(const Controller::SettingMap& globalSettings);

}  // namespace Registry
}  // namespace Xib
