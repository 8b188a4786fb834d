/*
 * Presents an application resource to the settings engine and hands changed settings down to the
 * resources below it. ResourceSettings answers from the resource's Impl, which it refers to but
 * doesn't own, and builds the views of its configuration and parent on first use.
 * propagateSettings first searches the services below for settings that mirror a changed one, then
 * stores the new values in the descendants of matching resource type.
 */
#include "provision/ApplicationSettings.h"

#include "xib/Provision/ApplicationResourceSettings.h"
#include "xib/Provision/Utils.h"

#include <deque>
#include <map>
#include <vector>

namespace Xib {
namespace Provision {

ResourceSettings::ResourceSettings(ApplicationResource::Impl& resource) : resource_(resource) {}
ResourceSettings::~ResourceSettings() = default;

std::string ResourceSettings::id() const { return resource_.id(); }
// To the engine, provisioned means registered.
bool ResourceSettings::isProvisioned() const { return resource_.isRegistered(); }
Meta::ServiceInfo ResourceSettings::serviceInfo() const { return resource_.serviceInfo(); }
std::string ResourceSettings::packageFullVersion() const {
  return resource_.package().getFullVersion();
}

// Built at the first call and then kept. The reference belongs to this view and is valid only as
// long as the view is.
const Controller::SettingsPackageConfiguration& ResourceSettings::packageConfiguration() const {
  if (!configuration_) {
    configuration_.reset(
        new Registry::PackageConfigurationSettings(resource_.packageConfiguration()));
  }
  return *configuration_;
}

std::string ResourceSettings::applicationUID() const {
  return resource_.applicationRecord().getUID();
}

// Null at the top of the tree, which is where a walk up through the parents ends. The parent's
// view belongs to this one.
const Controller::SettingsApplicationResource* ResourceSettings::parentResource() const {
  const std::shared_ptr<ApplicationResource::Impl> parent = resource_.parent();
  if (!parent) return nullptr;
  if (!parent_) parent_.reset(new ResourceSettings(*parent));
  return parent_.get();
}

Controller::SettingMap ResourceSettings::settings() const { return resource_.currentSettings(); }
std::string ResourceSettings::ownerTag() const { return resource_.ownerTag(); }

// The caller owns the view but must keep the resource's Impl alive while using it.
std::unique_ptr<Controller::SettingsApplicationResource> settingsView(
    const ApplicationResource& resource) {
  return std::unique_ptr<Controller::SettingsApplicationResource>(
      new ResourceSettings(resource.impl()));
}

void propagateSettings(ApplicationResource::Impl& resource, const SettingsMap& changes,
                       bool refresh) {
  if (changes.empty()) return;
  std::vector<std::pair<Meta::ServiceInfo, std::vector<Controller::SettingMeta>>> collected;
  std::deque<Meta::ServiceInfo> pending;
  for (const Meta::ServiceInfo& child : resource.serviceInfo().childServices()) {
    pending.push_back(child);
  }
  // Breadth first through all levels below the resource's service. That service itself isn't
  // searched.
  while (!pending.empty()) {
    const Meta::ServiceInfo service = pending.front();
    pending.pop_front();
    for (const Meta::ServiceInfo& child : service.childServices()) pending.push_back(child);
    std::vector<Controller::SettingMeta> mirrors;
    for (const auto& meta : service.settingSetMetaRecursive()) {
      // A setting names the one it mirrors, and an empty name means it mirrors none. If `host`
      // changed and a child service's `db_host` names `host` as its source, `db_host` is
      // collected.
      const std::string& source = meta.second.valueOfSetting();
      if (!source.empty() && changes.find(source) != changes.end()) mirrors.push_back(meta.second);
    }
    if (!mirrors.empty()) collected.emplace_back(service, mirrors);
  }
  // Leaves before the descendants are read when no service mirrors a change.
  if (collected.empty()) return;
  std::multimap<std::string, ApplicationResource> byType;
  for (const ApplicationResource& descendant : resource.descendants()) {
    byType.emplace(descendant.resourceType(), descendant);
  }
  for (const auto& entry : collected) {
    Util::SharedModifiableMap<std::string, Controller::SettingMeta> metadata;
    for (const Controller::SettingMeta& meta : entry.second) metadata.insert(meta.id(), meta);
    Controller::SettingFactory factory(metadata);
    SettingsMap mirrored;
    for (const Controller::SettingMeta& meta : entry.second) {
      Controller::Setting setting = factory.getSetting(meta.id());
      // Present for sure, since only settings whose source is in `changes` were collected.
      const Controller::Setting& source = changes[meta.valueOfSetting()];
      for (unsigned i = 0; i < source.size(); ++i) setting.appendValue(source[i]);
      mirrored.insert(meta.id(), setting);
    }
    // Each descendant of this type gets the same values. A service without resources gives an
    // empty range.
    const auto range = byType.equal_range(entry.first.resourceType());
    for (auto it = range.first; it != range.second; ++it) {
      if (refresh) it->second.impl().refreshStoredSettings();
      it->second.impl().storeSettings(mirrored);
    }
  }
}

}  // namespace Provision
}  // namespace Xib
