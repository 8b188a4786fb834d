/*
 * Builds the settings of an application resource from package metadata and checks them, first one
 * by one and then for uniqueness. A SettingFactory turns metadata into settings: one serves the
 * global settings, and one per service is made on request and cached. Initial values come from
 * generation, ancestors, configuration or defaults, while an update copies the resource's current
 * values over the factory's settings. The validators append to a Results list that belongs to the
 * caller and take their return value from that whole list. Uniqueness works on settings filed by
 * scope word, compared with each other and then with the registry.
 */
#include "xib/Controller/SettingsGeneration.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"
#include "xib/Util/Exception.h"

#include <map>
#include <set>
#include <utility>

namespace Xib {
namespace Controller {
namespace {

const std::string kNoService = "Cannot find service with id: ";
const std::string kMixedGlobal =
    "You may not mix global/non-global settings for a validation call.";
const std::string kMixedServices =
    "You may not combine settings from different resources for a validation call.";
const std::string kScopeGlobal = "global";
const std::string kScopeService = "service";
const std::string kScopeApplication = "application";
const std::string kScopeOwner = "owner";
const std::string kDefaultLanguage;
// Shown in place of the values of a protected setting, which never appear in a message.
const std::string kHidden = "******";

using Results = SettingsProcessor::Results;
using Scopes = std::map<std::string, ModifiableSettingMap>;

// The whole list counts, including entries that were in it before the current check, and an empty
// list is a success. One old failure followed by three new successes still gives false.
bool allSuccessful(const Results& results) {
  for (const Validation::SettingValidationResult& result : results) {
    if (!result.successful()) return false;
  }
  return true;
}

// The old values go first, so the target ends up with exactly the source's values in their order:
// a target holding a, b and a source holding c leave just c. The target keeps its own metadata,
// which lets values move between settings with different ids. The two must not be the same
// setting, since the reset would empty the source before it is read.
void copyValues(const Setting& from, Setting& to) {
  to.resetValues();
  for (unsigned int i = 0; i < from.size(); ++i) to.appendValue(from[i]);
}

// An optional setting whose only value is empty stands for "no value".
bool isUnset(const Setting& setting) {
  // A non-optional setting with one empty value does not count as unset, so it still takes part in
  // the uniqueness checks.
  return setting.size() == 0 ||
         (setting.getMeta().isOptional() && setting.size() == 1 && setting[0].empty());
}

std::string shown(const SettingMeta& meta, const std::string& value) {
  return meta.isProtected() ? kHidden : value;
}

// The settings with a uniqueness scope, filed under their scope word.
Scopes fileByScope(const SettingMap& settings) {
  Scopes scopes;
  for (const auto& entry : settings) {
    const Setting& setting = entry.second;
    if (isUnset(setting)) continue;
    const std::string& scope = setting.getMeta().unique();
    // The scope word is filed as it stands, known or not. Only the words that validateScopes asks
    // for are read back, so a new scope also needs a checkScope call there.
    if (!scope.empty()) scopes[scope].insert(entry.first, setting);
  }
  return scopes;
}

// Runs both halves of the check for one scope. It appends one failure per repeated value among the
// given settings, then one per setting that findStored returns. The callback hides which registry
// search is used and which identifiers it needs, so this code is the same for each scope.
template <typename Finder>
void checkScope(const Scopes& scopes, const std::string& word, const std::string& label,
                Finder&& findStored, Results& results) {
  auto filed = scopes.find(word);
  // Without a setting in this scope the registry is not searched at all.
  if (filed == scopes.end()) return;
  const ModifiableSettingMap& settings = filed->second;

  // Clashes among the given settings; uuid and value kept apart, so that no two different
  // pairs make one key.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& entry : settings) {
    const Setting& setting = entry.second;
    const SettingMeta meta = setting.getMeta();
    for (unsigned int i = 0; i < setting.size(); ++i) {
      const std::string& value = setting[i];
      // A lone empty value was already dropped by isUnset, but empty entries can still arrive
      // inside a longer list. For an optional setting they are not compared, so the values x,
      // empty, empty do not clash.
      if (value.empty() && meta.isOptional()) continue;
      // The second member is false when the pair is already in the set, so the first use passes
      // and each later one fails: the values 80, 80, 80 under one uuid give two results.
      if (!seen.insert(std::make_pair(meta.uuid(), value)).second) {
        results.emplace_back(meta.id(), Validation::RC_SETTING_UNIQUE_VALIDATION_FAILED,
                             label + " The setting \"" + meta.name(kDefaultLanguage) +
                                 "\" value \"" + shown(meta, value) +
                                 "\" has already been used, please provide a unique value.");
      }
    }
  }

  // Clashes with the values stored in the registry.
  for (const Setting& clash : findStored(SettingMap(settings))) {
    const SettingMeta meta = clash.getMeta();
    // The singular wording also covers a clash without values. For a setting named Port with the
    // values 80 and 81 the text becomes: The "Port" setting values '80', '81' are already in use.
    // Please provide unique values.
    const bool one = clash.size() < 2;
    std::string message =
        "The \"" + meta.name(kDefaultLanguage) + "\" setting " + (one ? "value" : "values");
    for (unsigned int i = 0; i < clash.size(); ++i) {
      if (i > 0) message += ",";
      message += " '" + shown(meta, clash[i]) + "'";
    }
    message += std::string(one ? " is" : " are") + " already in use. Please provide unique " +
               (one ? "value." : "values.");
    results.emplace_back(meta.id(), Validation::RC_SETTING_UNIQUE_VALIDATION_FAILED, message);
  }
}

}  // namespace

// Returns the first service with this id. An id the package does not have ends in an exception, so
// the caller needs no test for a missing service.
Meta::ServiceInfo findService(const Util::SharedList<Meta::ServiceInfo>& services,
                              const std::string& serviceId) {
  for (const Meta::ServiceInfo& service : services) {
    if (service.id() == serviceId) return service;
  }
  XIB_THROW(kNoService + serviceId);
}

class XIB_NO_EXPORT SettingsProcessor::SettingsProcessorImp {
 public:
  SettingsProcessorImp(const Meta::PackageInfo& package, SettingsContext& context)
      : package(package), context(context), globalFactory(package.globalSettingsMetaRecursive()) {}

  // Which scopes a check covers, and with which identifiers.
  bool validateScopes(const SettingsApplicationResource& resource, const SettingMap& settings,
                      Results& results, bool forApplication);

  Meta::PackageInfo package;
  // Held by reference, so the context must outlive the processor and also its copies, which share
  // this object.
  SettingsContext& context;
  SettingFactory globalFactory;
  Util::SharedModifiableMap<std::string, SettingFactory> serviceFactories;
};

SettingsProcessor::SettingsProcessor(const Meta::PackageInfo& package, SettingsContext& context)
    : imp_(std::make_shared<SettingsProcessorImp>(package, context)) {}
SettingsProcessor::SettingsProcessor(const SettingsProcessor& other) = default;
SettingsProcessor& SettingsProcessor::operator=(const SettingsProcessor& other) = default;
SettingsProcessor::~SettingsProcessor() = default;

SettingFactory SettingsProcessor::getGlobalSettingsFactory() const { return imp_->globalFactory; }

SettingFactory SettingsProcessor::getSettingsFactoryForService(const std::string& serviceId) const {
  // The search through the package's services runs once per id, and copies of the processor profit
  // from it because they share imp_. An unknown id throws before the insert and leaves no entry
  // behind.
  auto cached = imp_->serviceFactories.find(serviceId);
  if (cached != imp_->serviceFactories.end()) return cached->second;
  const Meta::ServiceInfo service = findService(imp_->package.servicesRecursive(), serviceId);
  SettingFactory factory(service.settingSetMetaRecursive());
  imp_->serviceFactories.insert(serviceId, factory);
  return factory;
}

SettingMap SettingsProcessor::getSettings(const SettingFactory& factory) const {
  ModifiableSettingMap settings;
  for (const auto& entry : factory.getAllMeta()) {
    // Filed under the metadata's own id, not under the key of the factory's map. Default values
    // are not added here, unlike in getInitialSettingsForApplicationResource.
    settings.insert(entry.second.id(), factory.getSetting(entry.second));
  }
  return settings;
}

// For each setting the service declares, a generated value comes first, then an ancestor's, then
// the configured one, then the metadata defaults. The configured values must be in place before
// the ancestors are walked, because inherited ones replace them. A setting configured as 10 whose
// ancestor holds 20 comes out as 20, or as 10 if no ancestor has the named setting.
SettingMap SettingsProcessor::getInitialSettingsForApplicationResource(
    const SettingsApplicationResource& resource) const {
  const Meta::ServiceInfo service = resource.serviceInfo();
  const SettingFactory factory = getSettingsFactoryForService(service.id());
  const SettingsPackageConfiguration& configuration = resource.packageConfiguration();

  // Configured values.
  ModifiableSettingMap configured;
  configuration.getResourceSettingsForPackage(resource.packageFullVersion(), service.id(),
                                              configured);
  ModifiableSettingMap given;
  for (const auto& entry : configured) {
    if (factory.hasSetting(entry.first)) given.insert(entry.first, entry.second);
  }

  // Inherited values: the nearest ancestor holding the named setting gives its values.
  std::map<std::string, std::string> sought;  // setting id -> the ancestor's setting id
  for (const auto& entry : service.settingSetMetaRecursive()) {
    const std::string& source = entry.second.valueOfSetting();
    if (!source.empty()) sought.emplace(entry.second.id(), source);
  }
  // Protects the walk from a parent chain that loops: inserting a resource seen before yields
  // false and ends it. The resource itself is in the set from the start, so it cannot act as its
  // own ancestor.
  std::set<const SettingsApplicationResource*> visited{&resource};
  for (const SettingsApplicationResource* ancestor = resource.parentResource();
       ancestor != nullptr && !sought.empty() && visited.insert(ancestor).second;
       ancestor = ancestor->parentResource()) {
    const SettingMap current = ancestor->settings();
    for (auto it = sought.begin(); it != sought.end();) {
      auto found = current.find(it->second);
      // Not held at this level, so the id stays in the list for the next ancestor up.
      if (found == current.end()) {
        ++it;
        continue;
      }
      // The values go into a fresh setting of this service, since the ancestor's setting may have
      // another id and other metadata. If login names admin_login as its source, the values of the
      // ancestor's admin_login end up under login.
      Setting inherited = factory.getSetting(it->first);
      copyValues(found->second, inherited);
      // Erasing first makes the inherited setting replace a configured one, however insert treats
      // a key that is already there.
      given.erase(it->first);
      given.insert(it->first, inherited);
      // The erase returns the next position, so the loop must not advance as well. Dropping the id
      // is also what makes the nearest ancestor win, as those further up are no longer asked for
      // it.
      it = sought.erase(it);
    }
  }

  // Completion: generated, else given, else the defaults.
  SettingsRegistry& registry = imp_->context.registry();
  ModifiableSettingMap result;
  for (const auto& entry : factory.getAllMeta()) {
    const SettingMeta& meta = entry.second;
    Setting setting = factory.getSetting(meta);
    auto found = given.find(meta.id());
    // Tested before the given values, so a configured or inherited value of a generated setting
    // has no effect.
    if (meta.generate() != SettingMeta::GEN_NO) {
      generateValues(setting, configuration, registry);
    } else if (found != given.end()) {
      copyValues(found->second, setting);
    } else {
      for (const std::string& value : meta.defaultValues()) setting.appendValue(value);
    }
    result.erase(meta.id());
    result.insert(meta.id(), setting.clone());
  }
  return result;
}

SettingMap SettingsProcessor::getSettingsForUpdatedApplicationResource(
    const SettingsApplicationResource& resource) const {
  // The service's declared settings decide what is returned: a current value whose id is no longer
  // declared falls away, and a newly declared setting stays as the factory made it.
  const SettingMap settings =
      getSettings(getSettingsFactoryForService(resource.serviceInfo().id()));
  const SettingMap current = resource.settings();
  for (const auto& entry : settings) {
    auto found = current.find(entry.first);
    if (found == current.end()) continue;
    Setting setting = entry.second;
    // The setting is not put back into the map, so the result relies on a copied Setting sharing
    // its values with the original.
    copyValues(found->second, setting);
  }
  return settings;
}

SettingMap SettingsProcessor::getApplicationResourceSettings(
    const SettingsApplicationResource& resource) const {
  ModifiableSettingMap settings;
  // Cloned so that a change to the returned settings does not reach the resource's own. The
  // package's global settings are then added to the same map.
  for (const auto& entry : resource.settings()) settings.insert(entry.first, entry.second.clone());
  resource.packageConfiguration().getGlobalSettingsForPackage(resource.packageFullVersion(),
                                                              settings);
  return settings;
}

SettingMap SettingsProcessor::mergeSettings(const SettingMap& first, const SettingMap& second) {
  ModifiableSettingMap merged;
  for (const auto& entry : first) merged.insert(entry);
  for (const auto& entry : second) merged.insert(entry);
  return merged;
}

bool SettingsProcessor::validateSettings(const SettingMap& settings, Results& results) const {
  if (!settings.empty()) {
    // The first setting fixes the group that the rest must match: all global, or all of one
    // service. The test runs inside the loop, so results may already hold entries when it throws:
    // with A and B from one service and then C from another, A and B are validated before C raises
    // the exception.
    const SettingMeta first = settings.begin()->second.getMeta();
    for (const auto& entry : settings) {
      const SettingMeta meta = entry.second.getMeta();
      if (meta.isGlobal() != first.isGlobal()) XIB_THROW(kMixedGlobal);
      if (!first.isGlobal() && meta.serviceId() != first.serviceId()) XIB_THROW(kMixedServices);
      Validation::SettingMetaValidator::validate(entry.second, results);
    }
  }
  return allSuccessful(results);
}

bool SettingsProcessor::SettingsProcessorImp::validateScopes(
    const SettingsApplicationResource& resource, const SettingMap& settings, Results& results,
    bool forApplication) {
  const Scopes scopes = fileByScope(settings);
  // Only a provisioned resource passes its id as the one to leave out of the searches; otherwise
  // the id stays empty.
  const std::string resourceUID = resource.isProvisioned() ? resource.id() : std::string();
  SettingDuplicateFinders& finders = context.registry();
  // The resource's own stored values are no clash: its UID goes with every search, also when
  // the application as a whole is checked.
  checkScope(
      scopes, kScopeGlobal, "Global unique validation",
      [&](const SettingMap& filed) {
        return finders.findGlobalScopeSettingDuplicates(filed, resourceUID);
      },
      results);
  // For a whole application only this scope is left out. Settings filed under it are then not
  // compared at all, not even with each other.
  if (!forApplication) {
    checkScope(
        scopes, kScopeService, "Service unique validation",
        [&](const SettingMap& filed) {
          return finders.findResourceScopeSettingDuplicates(filed, resource.applicationUID(),
                                                            resourceUID);
        },
        results);
  }
  checkScope(
      scopes, kScopeApplication, "Application unique validation",
      [&](const SettingMap& filed) {
        return finders.findApplicationScopeSettingDuplicates(
            filed, resource.packageConfiguration().getUID(), resourceUID);
      },
      results);
  const std::string owner = resource.ownerTag();
  // Without an owner tag the owner scope is skipped as a whole, including clashes among the given
  // settings.
  if (!owner.empty()) {
    checkScope(
        scopes, kScopeOwner, "Owner unique validation",
        [&](const SettingMap& filed) {
          return finders.findOwnerScopeSettingDuplicates(filed, resourceUID, owner);
        },
        results);
  }
  return allSuccessful(results);
}

bool SettingsProcessor::validateApplicationResourceSettings(
    const SettingsApplicationResource& resource, const SettingMap& settings,
    Results& results) const {
  // The return value can be dropped because validateScopes judges the same list, so a failure
  // found here still makes the outcome false. Running both steps gives the caller the messages of
  // both in one go.
  validateSettings(settings, results);
  return imp_->validateScopes(resource, settings, results, false);
}

bool SettingsProcessor::validateSettingsForApplicationResource(
    const SettingsApplicationResource& resource, const SettingMap& settings,
    Results& results) const {
  return validateApplicationResourceSettings(resource, settings, results);
}

bool SettingsProcessor::validateSettingsForApplication(const SettingsApplicationResource& resource,
                                                       const SettingMap& settings,
                                                       Results& results) const {
  // Same pairing as in validateApplicationResourceSettings, but with the service scope switched
  // off.
  validateSettings(settings, results);
  return imp_->validateScopes(resource, settings, results, true);
}

bool SettingsProcessor::validateSettingsForPackageConfiguration(const SettingsPackageConfiguration&,
                                                                const SettingMap& settings,
                                                                Results& results) const {
  // Checks against the metadata and the no-mixing rules only. The uniqueness searches take their
  // identifiers from a resource, and none is passed here.
  return validateSettings(settings, results);
}

bool SettingsProcessor::validateGlobalSettingsForPackageConfiguration(
    const SettingsPackageConfiguration&, const SettingMap& settings, Results& results) const {
  return validateSettings(settings, results);
}

}  // namespace Controller
}  // namespace Xib
