// Computes and checks the settings of one package's application resources: the settings a new
// resource starts with, those after a package update, the current ones with the global
// settings, and whether a set of settings is valid (each value against its metadata, and
// values that must be unique within a scope against each other and the registry's).
//
// A handle over a shared body; copies share its cache of service factories. The context must
// outlive the processor. No locks: a processor and its copies are used by one thread at a
// time. Failures are Xib::Util::Exception; invalid values are no failure but results.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Controller/SettingsServices.h"
#include "xib/Controller/Validation/SettingValidationResult.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {

class XIB_EXPORT SettingsProcessor {
 public:
  class SettingsProcessorImp;
  using Results = std::vector<Validation::SettingValidationResult>;

  SettingsProcessor(const Meta::PackageInfo& package, SettingsContext& context);
  SettingsProcessor(const SettingsProcessor& other);
  SettingsProcessor& operator=(const SettingsProcessor& other);
  ~SettingsProcessor();

  // Over the package's global settings, groups included.
  SettingFactory getGlobalSettingsFactory() const;
  // Over the service's settings, groups included; made once per service id. Throws "Cannot
  // find service with id: <id>".
  SettingFactory getSettingsFactoryForService(const std::string& serviceId) const;
  // One setting without values per metadata entry of `factory`.
  SettingMap getSettings(const SettingFactory& factory) const;

  // A resource being registered: generated values first, then configured values (the package
  // configuration's), then values inherited from the nearest ancestor that has the setting
  // named by valueOfSetting, then the defaults. One setting per setting of the service.
  SettingMap getInitialSettingsForApplicationResource(
      const SettingsApplicationResource& resource) const;
  // A resource whose package was updated: the current descriptor's settings with the values
  // the resource has now; no defaults.
  SettingMap getSettingsForUpdatedApplicationResource(
      const SettingsApplicationResource& resource) const;
  // Clones of the current settings, then the configuration's global settings not among them.
  SettingMap getApplicationResourceSettings(const SettingsApplicationResource& resource) const;
  // Every entry of `first`, then those of `second` whose ids `first` lacks; shared, not cloned.
  static SettingMap mergeSettings(const SettingMap& first, const SettingMap& second);

  // Each validating call appends to `results` and answers true when no result in it (earlier
  // ones included) is unsuccessful. validateSettings throws "You may not mix global/non-global
  // settings for a validation call." and "You may not combine settings from different
  // resources for a validation call." (after the results of the settings before).
  bool validateSettings(const SettingMap& settings, Results& results) const;
  // Also the uniqueness scopes "global", "service", "application" and "owner" (the last only
  // for a resource with an owner), each reported with code 1019.
  bool validateApplicationResourceSettings(const SettingsApplicationResource& resource,
                                           const SettingMap& settings, Results& results) const;
  bool validateSettingsForApplicationResource(const SettingsApplicationResource& resource,
                                              const SettingMap& settings, Results& results) const;
  // As above without the "service" scope and with no resource UID in the "global" one.
  bool validateSettingsForApplication(const SettingsApplicationResource& resource,
                                      const SettingMap& settings, Results& results) const;
  bool validateSettingsForPackageConfiguration(const SettingsPackageConfiguration& configuration,
                                               const SettingMap& settings, Results& results) const;
  bool validateGlobalSettingsForPackageConfiguration(
      const SettingsPackageConfiguration& configuration, const SettingMap& settings,
      Results& results) const;

 private:
  std::shared_ptr<SettingsProcessorImp> imp_;
};

// The first service of `services` with the id. Throws "Cannot find service with id: <id>".
XIB_EXPORT Meta::ServiceInfo findService(const Util::SharedList<Meta::ServiceInfo>& services,
                                         const std::string& serviceId);

}  // namespace Controller
}  // namespace Xib
