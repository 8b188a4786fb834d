/*
 * Presents registry objects through the interfaces that settings processing works with. The
 * context and configuration views pass calls on to the object they hold. The resource view instead
 * gathers what it needs when it is built: application, package, descriptor, service and, for a
 * provisioned resource, the stored settings. Its parent view is the exception, being built at the
 * first request.
 */
#include "xib/Registry/SettingsViews.h"

#include "xib/Controller/SettingsProcessor.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/Package.h"

namespace Xib {
namespace Registry {

RegistrySettingsContext::RegistrySettingsContext(const Controller::Registry& registry)
    : registry_(registry) {}

Controller::SettingsRegistry& RegistrySettingsContext::registry() { return registry_; }

PackageConfigurationSettings::PackageConfigurationSettings(
    const PackageConfiguration& configuration)
    : configuration_(configuration) {}

std::string PackageConfigurationSettings::getUID() const { return configuration_.getUID(); }
std::string PackageConfigurationSettings::getSeries() const { return configuration_.getSeries(); }

void PackageConfigurationSettings::getResourceSettingsForPackage(
    const std::string& fullVersion, const std::string& serviceId,
    Controller::ModifiableSettingMap& settings) const {
  configuration_.getResourceSettingsForPackage(fullVersion, serviceId, settings);
}

void PackageConfigurationSettings::getGlobalSettingsForPackage(
    const std::string& fullVersion, Controller::ModifiableSettingMap& settings) const {
  configuration_.getGlobalSettingsForPackage(fullVersion, settings);
}

// What a resource's view reads of the registry: the application's package, its descriptor and
// the application's package configuration.
struct ResourceSettingsView::Parts {
  Meta::PackageInfo descriptor;
  std::string fullVersion;
  PackageConfiguration configuration;
};

// Follows the chain from resource to application to package, so the resource must name an
// application even when it has no UID yet.
ResourceSettingsView::Parts ResourceSettingsView::partsOf(Controller::Registry registry,
                                                          const Resource& resource) {
  Application application = registry.getApplication(resource.getApplicationUID());
  Package package = registry.getPackage(application.getPackageUID());
  const std::string& configurationUID = application.getDefaultConfiguration();
  // An application without a configuration of its own takes nothing configured.
  PackageConfiguration configuration =
      configurationUID.empty()
          ? PackageConfiguration(registry.getConfiguration(), package.getUID())
          : registry.getPackageConfiguration(configurationUID);
  return {getPackageMetaInfo(package.getMetafileURI()), package.getFullVersion(), configuration};
}

// Delegates so that the registry is walked once and the one Parts result can initialise the
// descriptor, service, version and configuration members.
ResourceSettingsView::ResourceSettingsView(const Controller::Registry& registry,
                                           const Resource& resource)
    : ResourceSettingsView(registry, resource, partsOf(registry, resource)) {}

ResourceSettingsView::ResourceSettingsView(const Controller::Registry& registry,
                                           const Resource& resource, const Parts& parts)
    : registry_(registry),
      resource_(resource),
      descriptor_(parts.descriptor),
      service_(Controller::findService(parts.descriptor.servicesRecursive(),
                                       resource.getServiceID())),
      fullVersion_(parts.fullVersion),
      configuration_(parts.configuration) {
  // A resource without a UID has no stored properties to read, so its settings stay empty until
  // setSettings() is called.
  if (isProvisioned()) {
    const auto metadata = service_.settingSetMetaRecursive();
    Controller::ModifiableSettingMap stored;
    for (const Property& property : resource_.getProperties()) {
      const auto meta = metadata.find(property.getName());
      // A stored property that the service's descriptor does not declare is left out of the view,
      // since there is no metadata to build a setting from.
      if (meta == metadata.end()) continue;
      Controller::Setting setting = Controller::makeSetting(meta->second);
      // Values are appended in stored order, so a multi-valued property keeps its sequence.
      for (unsigned i = 0; i < property.size(); ++i) setting.appendValue(property.getValue(i));
      stored.insert(property.getName(), setting);
    }
    settings_ = stored;
  }
}

ResourceSettingsView::~ResourceSettingsView() = default;

std::string ResourceSettingsView::id() const { return resource_.getUID(); }
bool ResourceSettingsView::isProvisioned() const { return !resource_.getUID().empty(); }
Meta::ServiceInfo ResourceSettingsView::serviceInfo() const { return service_; }
std::string ResourceSettingsView::packageFullVersion() const { return fullVersion_; }

const Controller::SettingsPackageConfiguration& ResourceSettingsView::packageConfiguration()
    const {
  return configuration_;
}

std::string ResourceSettingsView::applicationUID() const { return resource_.getApplicationUID(); }

// Returns null for a resource without a parent. The view is built at the first call and kept in
// parent_, so the pointer belongs to this view and must not outlive it. Grandparents are reached
// by asking the returned view in turn.
const Controller::SettingsApplicationResource* ResourceSettingsView::parentResource() const {
  if (resource_.getParentUID().empty()) return nullptr;
  if (!parent_) {
    Controller::Registry registry = registry_;
    parent_.reset(new ResourceSettingsView(registry_, registry.getResource(resource_.getParentUID())));
  }
  return parent_.get();
}

Controller::SettingMap ResourceSettingsView::settings() const { return settings_; }

// The first tag named "owner" wins; a resource without a UID, or without such a tag, gives an
// empty string.
std::string ResourceSettingsView::ownerTag() const {
  if (!isProvisioned()) return "";
  for (const auto& tag : resource_.getTags()) {
    if (tag.first == "owner") return tag.second;
  }
  return "";
}

// Replaces the settings held by this view only; nothing is written to the registry.
void ResourceSettingsView::setSettings(const Controller::SettingMap& settings) {
  settings_ = settings;
}

}  // namespace Registry
}  // namespace Xib
