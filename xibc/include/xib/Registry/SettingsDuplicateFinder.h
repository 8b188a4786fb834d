// Searches of the registry for stored values that clash with settings of a uniqueness scope.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Registry {

// Each operation returns a clone of every given setting with a value stored on another
// registry object of its scope under the setting's metadata UUID. A setting without values
// clashes with any stored value under its UUID. A stored property without a UUID never
// clashes, and the registry object named to leave out is never searched.
class XIB_EXPORT SettingsDuplicateFinder {
 public:
  virtual Util::SharedList<Controller::Setting> findGlobalScopeSettingDuplicates(
      const Util::SharedList<Controller::Setting>& settings, const std::string& excludedUID) = 0;
  virtual Util::SharedList<Controller::Setting> findApplicationScopeSettingDuplicates(
      const Util::SharedList<Controller::Setting>& settings,
      const std::string& packageConfigurationUID, const std::string& excludedUID) = 0;
  virtual Util::SharedList<Controller::Setting> findResourceScopeSettingDuplicates(
      const Util::SharedList<Controller::Setting>& settings, const std::string& applicationUID,
      const std::string& excludedUID) = 0;
  virtual Util::SharedList<Controller::Setting> findOwnerScopeSettingDuplicates(
      const Util::SharedList<Controller::Setting>& settings, const std::string& excludedUID,
      const std::string& owner) = 0;
  virtual ~SettingsDuplicateFinder();
};

}  // namespace Registry
}  // namespace Xib
