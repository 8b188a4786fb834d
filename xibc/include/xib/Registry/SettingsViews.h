// The registry as the settings engine sees it: a context over a registry facade, a package
// configuration and a registry resource behind the engine's interfaces, so the settings
// processor computes and checks settings against the stored registry.
//
// Views read the registry when they are made (and a parent view when first asked for); they
// hold handles, so the records they show stay alive as long as they do. One thread at a time.
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/Controller/SettingsServices.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Resource.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT RegistrySettingsContext : public Controller::SettingsContext {
 public:
  explicit RegistrySettingsContext(const Controller::Registry& registry);
  Controller::SettingsRegistry& registry() override;

 private:
  Controller::Registry registry_;
};

class XIB_EXPORT PackageConfigurationSettings : public Controller::SettingsPackageConfiguration {
 public:
  explicit PackageConfigurationSettings(const PackageConfiguration& configuration);

  std::string getUID() const override;
  std::string getSeries() const override;
  void getResourceSettingsForPackage(const std::string& fullVersion, const std::string& serviceId,
                                     Controller::ModifiableSettingMap& settings) const override;
  void getGlobalSettingsForPackage(const std::string& fullVersion,
                                   Controller::ModifiableSettingMap& settings) const override;

  const PackageConfiguration& configuration() const { return configuration_; }

 private:
  PackageConfiguration configuration_;
};

class XIB_EXPORT ResourceSettingsView : public Controller::SettingsApplicationResource {
 public:
  // A stored resource, or a new one of an application (made with the facade's
  // newApplicationResource or newSubResource, not saved yet). Reads its application, the
  // application's package with its descriptor and the application's package configuration;
  // raises the facade's not-found messages, and "Cannot find service with id: <id>" for a
  // service the package does not declare.
  ResourceSettingsView(const Controller::Registry& registry, const Resource& resource);
  ~ResourceSettingsView() override;

  std::string id() const override;
  // Stored: the resource has a UID.
  bool isProvisioned() const override;
  Meta::ServiceInfo serviceInfo() const override;
  std::string packageFullVersion() const override;
  const Controller::SettingsPackageConfiguration& packageConfiguration() const override;
  std::string applicationUID() const override;
  const SettingsApplicationResource* parentResource() const override;
  // Stored: its properties that the service declares, as settings (passwords in clear).
  // New: those given to setSettings (none at first).
  Controller::SettingMap settings() const override;
  std::string ownerTag() const override;

  // The settings a new resource shows (its initial ones, once computed).
  void setSettings(const Controller::SettingMap& settings);
  const Meta::PackageInfo& descriptor() const { return descriptor_; }
  const Resource& resource() const { return resource_; }

 private:
  struct Parts;
  static Parts partsOf(Controller::Registry registry, const Resource& resource);
  ResourceSettingsView(const Controller::Registry& registry, const Resource& resource,
                       const Parts& parts);

  Controller::Registry registry_;
  Resource resource_;
  Meta::PackageInfo descriptor_;
  Meta::ServiceInfo service_;
  std::string fullVersion_;
  PackageConfigurationSettings configuration_;
  Controller::SettingMap settings_;
  mutable std::unique_ptr<ResourceSettingsView> parent_;
};

}  // namespace Registry
}  // namespace Xib
