// Generated setting values: GUIDs, passwords, random values and sequence numbers, as a
// setting's metadata asks for them in its "generate" attribute.
//
// Random texts and numbers come from the platform's cryptographically strong generator; the
// functions keep no state and may run on any thread (a Setting must not be filled on two
// threads at once). Failures are Xib::Util::Exception; a failing call leaves the setting's
// values as they were.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Controller/SettingsServices.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Controller {

// Fills `setting` by its metadata's generate kind: nothing for GEN_NO; for GEN_SEQUENCE the
// next number of the registry counter named <series><service id><setting id> as the only
// value; otherwise as many new values as it holds (one when it holds none, or for a list
// setting its min-items, at least one). Throws for a GUID or password asked of a setting that
// is not of type "string", for length limits that leave no room for a GUID, for password
// limits that no length meets, and the registry's failures.
XIB_EXPORT void generateValues(Setting& setting, const SettingsPackageConfiguration& configuration,
                               SettingSequences& registry);

// Appends random values as for GEN_RANDOM (one, or a list setting's min-items); the
// configuration and the registry are not used.
XIB_EXPORT void generateRandomValues(Setting& setting,
                                     const SettingsPackageConfiguration& configuration,
                                     SettingSequences& registry);

}  // namespace Controller
}  // namespace Xib
