// The settings duplicate finder over the registry database. Inside a registry transaction
// the searches run on the transaction's session, so they see its own uncommitted rows.
#pragma once

#include "xib/Controller/SettingsServices.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/SettingsDuplicateFinder.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT SettingsDuplicateFinderImp : public SettingsDuplicateFinder,
                                              public Controller::SettingDuplicateFinders {
 public:
  using SettingList = Util::SharedList<Controller::Setting>;

  explicit SettingsDuplicateFinderImp(const RdbmsContext& context);
  ~SettingsDuplicateFinderImp() override;

  // The searches over lists: a setting can appear once per search that finds it (the global
  // scope searches resources, then applications).
  SettingList findGlobalScopeSettingDuplicates(const SettingList& settings,
                                               const std::string& excludedUID) override;
  SettingList findApplicationScopeSettingDuplicates(const SettingList& settings,
                                                    const std::string& packageConfigurationUID,
                                                    const std::string& excludedUID) override;
  SettingList findResourceScopeSettingDuplicates(const SettingList& settings,
                                                 const std::string& applicationUID,
                                                 const std::string& excludedUID) override;
  SettingList findOwnerScopeSettingDuplicates(const SettingList& settings,
                                              const std::string& excludedUID,
                                              const std::string& owner) override;

  // The settings engine's searches over maps: one clone per setting id, in id order.
  SettingList findGlobalScopeSettingDuplicates(const Controller::SettingMap& settings,
                                               const std::string& resourceUID) override;
  SettingList findApplicationScopeSettingDuplicates(const Controller::SettingMap& settings,
                                                    const std::string& packageConfigurationUID,
                                                    const std::string& resourceUID) override;
  SettingList findOwnerScopeSettingDuplicates(const Controller::SettingMap& settings,
                                              const std::string& resourceUID,
                                              const std::string& owner) override;
  SettingList findResourceScopeSettingDuplicates(const Controller::SettingMap& settings,
                                                 const std::string& applicationUID,
                                                 const std::string& resourceUID) override;

 private:
  RdbmsContext context_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
