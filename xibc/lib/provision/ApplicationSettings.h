// An application resource's record as the settings engine sees it, and the steps of the
// resource's life that the engine carries out.
#pragma once

#include "provision/ApplicationResourceImpl.h"
#include "xib/Controller/SettingsServices.h"
#include "xib/Registry/SettingsViews.h"

#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class ResourceSettings : public Controller::SettingsApplicationResource {
 public:
  explicit ResourceSettings(ApplicationResource::Impl& resource);
  ~ResourceSettings() override;
  std::string id() const override;
  bool isProvisioned() const override;
  Meta::ServiceInfo serviceInfo() const override;
  std::string packageFullVersion() const override;
  const Controller::SettingsPackageConfiguration& packageConfiguration() const override;
  std::string applicationUID() const override;
  const SettingsApplicationResource* parentResource() const override;
  Controller::SettingMap settings() const override;
  std::string ownerTag() const override;

 private:
  ApplicationResource::Impl& resource_;
  mutable std::unique_ptr<Registry::PackageConfigurationSettings> configuration_;
  mutable std::unique_ptr<ResourceSettings> parent_;
};

// Hands changed settings down to the descendants whose settings mirror them. `refresh`: the
// descendants' settings are read again first, their handles possibly older than what another
// handle or process stored since (the caller took the application's mark).
void propagateSettings(ApplicationResource::Impl& resource, const SettingsMap& changes,
                       bool refresh);

// The engine's part of the resource's life cycle.
void provisionWithEngine(ApplicationResource& resource);
void configureWithEngine(ApplicationResource& resource, const ResourceConfiguration& configuration);
void enableWithEngine(ApplicationResource& resource);
void disableWithEngine(ApplicationResource& resource);
void unprovisionWithEngine(ApplicationResource& resource, bool forcibly);

}  // namespace Provision
}  // namespace Xib
