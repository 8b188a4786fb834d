// The operations of an application resource's shared object: its records read on first use,
// its place among the other resources, its registration, and its settings.
#include "provision/ApplicationResourceImpl.h"

#include "provision/ApplicationOperation.h"
#include "provision/ApplicationSettings.h"
#include "provision/ProvisionScenarioImpl.h"
#include "provision/RegistryRetry.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/SettingsGeneration.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/EntryPoint.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/DBAccess/OperationWitness.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <sstream>

namespace Xib {
namespace Provision {

namespace {

const char* const kNotProvisioned = "application resource is not provisioned (yet)";

}  // namespace

SettingsMap cloneSettings(const Util::SharedMap<std::string, Controller::Setting>& settings) {
  SettingsMap copy;
  for (const auto& entry : settings) copy.insert(entry.first, entry.second.clone());
  return copy;
}

SettingsMap settingsFromProperties(const Meta::ServiceInfo& service,
                                   const Registry::PropertySet& properties) {
  const auto metadata = service.settingSetMetaRecursive();
  Controller::SettingFactory factory(metadata);
  SettingsMap settings;
  for (const auto& meta : metadata) {
    const Registry::Property* property = properties.get(meta.first);
    if (property == nullptr || property->size() == 0) continue;
    Controller::Setting setting = factory.getSetting(meta.first);
    for (unsigned i = 0; i < property->size(); ++i) setting.appendValue(property->getValue(i));
    settings.insert(meta.first, setting);
  }
  return settings;
}

// ---- the record -------------------------------------------------------------------------

ApplicationResource::Impl::~Impl() = default;

std::shared_ptr<ApplicationResource::Impl> ApplicationResource::Impl::make(
    Hosting::Context& context) {
  auto impl = std::make_shared<Impl>(context);
  impl->weakSelf = impl;
  return impl;
}

ApplicationResource ApplicationResource::Impl::handle() {
  return ApplicationResource(weakSelf.lock());
}

Registry::Resource& ApplicationResource::Impl::registryResource() {
  if (!resource) XIB_THROW(kNotProvisioned);
  if (resourceStale) reloadResource();
  return *resource;
}

std::string ApplicationResource::Impl::id() {
  if (!resource) XIB_THROW(kNotProvisioned);
  return resource->getUID();
}

std::string ApplicationResource::Impl::applicationUID() {
  if (!resource) XIB_THROW(kNotProvisioned);
  return resource->getApplicationUID();
}

Registry::Application& ApplicationResource::Impl::applicationRecord() {
  if (!application) {
    if (isRegistered() || !hasParent()) {
      application = registry().getApplication(registryResource().getApplicationUID());
    } else {
      return parent()->applicationRecord();
    }
  }
  return *application;
}

Registry::Package& ApplicationResource::Impl::package() {
  if (!packageRecord) packageRecord = registry().getPackage(applicationRecord().getPackageUID());
  return *packageRecord;
}

Registry::PackageConfiguration& ApplicationResource::Impl::packageConfiguration() {
  if (!packageConfigurationRecord) {
    packageConfigurationRecord =
        registry().getPackageConfiguration(applicationRecord().getDefaultConfiguration());
  }
  return *packageConfigurationRecord;
}

Meta::PackageInfo& ApplicationResource::Impl::packageInfo() {
  if (!packageInfoRecord)
    packageInfoRecord = Registry::getPackageMetaInfo(package().getMetafileURI());
  return *packageInfoRecord;
}

const std::string& ApplicationResource::Impl::resourceType() {
  if (!resourceTypeValue) resourceTypeValue = registryResource().getResourceType();
  return *resourceTypeValue;
}

Meta::ServiceInfo& ApplicationResource::Impl::serviceInfo() {
  if (!serviceInfoRecord)
    serviceInfoRecord = findServiceByResourceType(packageInfo(), resourceType());
  return *serviceInfoRecord;
}

bool ApplicationResource::Impl::hasParent() const {
  if (resource) return !resource->getParentUID().empty();
  return parentImpl != nullptr;
}

std::shared_ptr<ApplicationResource::Impl> ApplicationResource::Impl::parent() {
  if (!parentImpl && resource && !resource->getParentUID().empty()) {
    setParent(getApplicationResource(resource->getParentUID(), *context).impl_);
  }
  return parentImpl;
}

void ApplicationResource::Impl::setParent(const std::shared_ptr<Impl>& parent) {
  parentImpl = parent;
  application = parent->application;
  packageConfigurationRecord = parent->packageConfigurationRecord;
  packageRecord = parent->packageRecord;
  packageInfoRecord = parent->packageInfoRecord;
}

boost::optional<ApplicationResource> ApplicationResource::Impl::parentMasterResource() {
  if (!isRegistered()) {
    if (parentImpl && parentImpl->packageInfo().id() != packageInfo().id()) {
      return parentImpl->handle();
    }
    return boost::none;
  }
  if (hasParent()) return boost::none;
  const std::string master = applicationRecord().getMasterUID();
  if (master.empty()) return boost::none;
  return rootResourceOfApplication(registry().getApplication(master), *context);
}

ApplicationResource ApplicationResource::Impl::rootResource() {
  // The parent never changes: a record to be read again is not read for it.
  if (!resource) XIB_THROW(kNotProvisioned);
  if (!resource->getParentUID().empty()) {
    return rootResourceOfApplication(applicationRecord(), *context);
  }
  return handle();
}

ApplicationResource ApplicationResource::Impl::rootResourceOfApplication(
    const Registry::Application& application, Hosting::Context& context) {
  const std::string uid =
      application.getMasterUID().empty() ? application.getUID() : application.getMasterUID();
  Registry::ResourceBrowser::Filter filter;
  filter.appUID(uid).parentUID("");
  Registry::ResourceBrowser browser = context.registry().newResourceBrowser(filter);
  browser.browse();
  if (browser.getUIDs().empty()) {
    XIB_THROW("no root resource registered for application with id " + application.getUID());
  }
  ApplicationResource root = getApplicationResource(browser.getUIDs().front(), context);
  root.impl_->application = application;
  return root;
}

// Registration.

void ApplicationResource::Impl::registerInRegistry(
    const boost::optional<std::string>& applicationUID,
    const boost::optional<std::string>& resourceUID,
    const boost::optional<Registry::PropertySet>& properties) {
  // What holds for this registration only goes with it, also when it fails.
  struct RegistrationState {
    Impl& self;
    ~RegistrationState() {
      self.newResourceRecord = false;
      self.initialPollInterval.reset();
    }
  } registration{*this};
  const std::shared_ptr<Impl> parentRecord = parent();
  // A child of the same package joins its parent's application; an add-on child is the root
  // resource of an application of its own, whose master is the parent's application.
  const bool ownApplication =
      !parentRecord || parentRecord->packageInfo().id() != packageInfo().id();
  const Registry::Application* master =
      parentRecord && ownApplication ? &parentRecord->applicationRecord() : nullptr;
  const std::shared_ptr<Impl> keptParent = parentImpl;
  // The application and its resource are saved in one transaction: a failure on the way
  // leaves neither stored, and this handle holds neither.
  try {
    retryingDeadlocks(
        registry(),
        [&] {
          if (ownApplication) registerApplication(applicationUID, master);
          if (master != nullptr) parentImpl.reset();
          registerResourceRecord(resourceUID);
          parentImpl = keptParent;
        },
        true);
  } catch (...) {
    parentImpl = keptParent;
    resource.reset();
    linksNeverRead = false;
    if (ownApplication) application.reset();
    throw;
  }

  context->onProvisionApplicationResource(id());

  if (parentRecord && parentRecord->children && !resource->getParentUID().empty()) {
    parentRecord->children->push_back(handle());
  }

  if (properties) {
    const bool fresh = newResourceRecord;
    newResourceRecord = false;
    retryingDeadlocks(
        registry(),
        [this, &properties, fresh] {
          registryResource().setProperties(*properties);
          registryResource().save();
          writeUsageCounters(fresh);
        },
        true);
    return;
  }

  if (!settings) settings = initialSettings();
  Registry::RegistrySettingsServices sequences(registry());
  const Registry::PackageConfigurationSettings configuration(packageConfiguration());
  for (auto& entry : *settings) {
    Controller::Setting& setting = entry.second;
    if (setting.getMeta().generate() == Controller::SettingMeta::GEN_SEQUENCE &&
        setting.size() == 0) {
      Controller::generateValues(setting, configuration, sequences);
    }
  }
  const auto counters = serviceInfo().counters();
  // The usage report is saved once: with the counters when the settings give it any, else
  // on its own.
  initialPollInterval.reset();
  if (!counters.empty()) {
    for (const Meta::ScriptInfo& script : serviceInfo().scripts({})) {
      if (script.type() == Meta::ScriptInfo::TYPE_RESOURCE) {
        initialPollInterval = pollIntervalSeconds(script.pollInterval());
        break;
      }
    }
  }
  usageReportSaved = false;
  storeSettings(SettingsMap());
  const boost::optional<int> pollInterval = initialPollInterval;
  initialPollInterval.reset();
  if (!counters.empty() && !usageReportSaved) {
    Registry::ResourceUsageReport report = registry().getResourceUsageReport(id());
    if (pollInterval) report.setPollInterval(*pollInterval);
    report.save();
  }
}

void ApplicationResource::Impl::registerResourceRecord(
    const boost::optional<std::string>& resourceUID) {
  const Meta::ServiceInfo service = serviceInfo();
  if (parentImpl) {
    resource = registry().newSubResource(parentImpl->registryResource(), service.id());
  } else {
    resource = registry().newApplicationResource(applicationRecord(), service.id());
  }
  resource->setResourceType(resourceType());
  resource->addTags(context->tags());
  if (resourceUID && !resourceUID->empty()) {
    Registry::ResourceAccessor().setUID(*resource, *resourceUID);
  }
  resource->save();
  newResourceRecord = true;
  // A record just made holds no reference links: its scenario has none to read.
  if (provisionScenario) {
    provisionScenario->impl().referencesLoaded = true;
  } else {
    linksNeverRead = true;
  }
}

void ApplicationResource::Impl::registerApplication(
    const boost::optional<std::string>& applicationUID, const Registry::Application* master) {
  application = master != nullptr ? registry().newAddon(package(), *master)
                                  : registry().newApplication(package());
  application->setDefaultConfiguration(packageConfiguration().getUID());
  application->addTags(context->tags());
  if (applicationUID && !applicationUID->empty()) {
    Registry::ApplicationAccessor::setUID(*application, *applicationUID);
  }
  if (initialOperation) {
    // The new application is saved with its operation's mark: the operation's witness is
    // taken first, under the UID it is saved with, so that the mark never reads as left behind
    // while the operation runs.
    std::string uid = applicationUID ? *applicationUID : std::string();
    if (uid.empty()) {
      uid = ::createGUID();
      Registry::ApplicationAccessor::setUID(*application, uid);
    }
    initialWitness = ApplicationOperation::witnessNew(registry(), uid);
    application->setInitialOperation(*initialOperation);
  }
  application->save();
}

// Settings.

SettingsMap ApplicationResource::Impl::initialSettings() {
  if (packageRecord) {
    Registry::RegistrySettingsContext settingsContext(registry());
    Controller::SettingsProcessor processor(packageInfo(), settingsContext);
    const ResourceSettings view(*this);
    return cloneSettings(processor.getInitialSettingsForApplicationResource(view));
  }
  return defaultServiceSettings(handle());
}

SettingsMap& ApplicationResource::Impl::currentSettings() {
  if (!settings) {
    if (isRegistered()) {
      settings = settingsFromProperties(serviceInfo(), registryResource().getProperties());
    } else {
      settings = initialSettings();
    }
  }
  return *settings;
}

namespace {

Registry::Property propertyOf(const std::string& id, const Controller::Setting& setting) {
  Registry::Property property(id);
  property.setUUID(setting.getMeta().uuid());
  for (unsigned i = 0; i < setting.size(); ++i) property.appendValue(setting[i]);
  return property;
}

}  // namespace

void ApplicationResource::Impl::storeSettings(const SettingsMap& changes) {
  // The handle takes the new settings only once the registry saved them: a value the registry
  // refuses never reaches a script, and the handle keeps working with what it had.
  const SettingsMap& current = currentSettings();
  // A resource registered by this call has no usage report yet, and its record none of its
  // settings: they are all written.
  const bool fresh = newResourceRecord;
  newResourceRecord = false;
  // Inside a caller's transaction nothing is committed here: what the counters were saved as
  // is not known afterwards.
  const bool commits =
      !Controller::getTransactionContext(registry().getStorageDescriptor()).transactionInProgress();
  SettingsMap before = cloneSettings(current);
  SettingsMap next;
  try {
    // Only the given settings change: the others stay as the record holds them, read again in
    // the save's transaction (another handle of this process, or an operation's script, may
    // have stored some since this handle read them; some may be unknown to this handle's
    // descriptor). The usage report takes the limits of the new settings in the same one.
    retryingDeadlocks(
        registry(),
        [this, &changes, &current, &before, &next, fresh] {
          // The record's row and its settings' rows locked and read at once: what is read is
          // the latest committed state, even in a caller's transaction that read older rows
          // before, and a save of the same record through another handle or process waits for
          // this one's commit instead of being written over by it. Its password settings come
          // back in clear text, as the save takes them.
          Registry::Resource record = fresh ? registryResource() : registry().getResource(id());
          Registry::PropertySet set;
          if (fresh) {
            for (const auto& entry : current) set.insert(propertyOf(entry.first, entry.second));
          } else {
            set = record.lockStoredProperties();
            before = settingsFromProperties(serviceInfo(), set);
          }
          for (const auto& change : changes) {
            const auto held = set.find(Registry::Property(change.first));
            if (held != set.end()) set.erase(held);
            set.insert(propertyOf(change.first, change.second));
          }
          record.setProperties(set);
          record.save();
          resource = record;
          resourceStale = false;
          writeUsageCounters(fresh);
          if (fresh) {
            next = cloneSettings(current);
            for (const auto& change : changes) {
              next.erase(change.first);
              next.insert(change.first, change.second.clone());
            }
          } else {
            next = settingsFromProperties(serviceInfo(), set);
          }
        },
        true);
  } catch (...) {
    savedUsageCounters.reset();
    try {
      reloadResource();
    } catch (...) {
      // The record is read again at its next use; the save's failure is what matters.
      resource.reset();
    }
    throw;
  }
  savedUsageCounters = commits ? pendingUsageCounters : boost::none;
  pendingUsageCounters.reset();
  previousSettings = cloneSettings(before);
  if (!changes.empty() && !settingsBeforeChange) settingsBeforeChange = std::move(before);
  settings = next;
}

void ApplicationResource::Impl::refreshStoredSettings() {
  if (!resource) return;
  Registry::Resource record = registry().getResource(id());
  if (!settings) {
    // Settings this handle never read stay unread: their first use reads them from the record
    // as stored then. Read here, they would be kept past this operation, and the handle would
    // not see what another handle stores after it.
    savedUsageCounters.reset();
    resource = std::move(record);
    resourceStale = false;
    linksStale = false;
    return;
  }
  SettingsMap stored = settingsFromProperties(serviceInfo(), record.getProperties());
  // Settings stored since by another handle may have changed a counter's limit, and that
  // handle wrote the report with it: the report is read again at the next store. Settings that
  // limit no counter leave the counters this handle saved as they are (a report removed since
  // is not made again by a store that leaves them).
  const auto sameLimits = [this, &stored](const SettingsMap& held) {
    for (const Meta::Counter& counter : serviceInfo().counters()) {
      const std::string& limiting = counter.limitingSetting();
      if (limiting.empty()) continue;
      const auto before = held.find(limiting);
      const auto now = stored.find(limiting);
      if ((before == held.end()) != (now == stored.end())) return false;
      if (before != held.end() && !(before->second == now->second)) return false;
    }
    return true;
  };
  if (!sameLimits(*settings)) savedUsageCounters.reset();
  resource = std::move(record);
  resourceStale = false;
  linksStale = false;
  settings = std::move(stored);
}

void ApplicationResource::Impl::refreshUnderMark() {
  if (!isRegistered()) return;
  if (!hasParent() && application) {
    Registry::Application stored = registry().getApplication(application->getUID());
    if (stored.getPackageUID() != application->getPackageUID()) {
      // Updated meanwhile: the package's descriptor says which settings the resource has.
      packageRecord = registry().getPackage(stored.getPackageUID());
      packageInfoRecord.reset();
      serviceInfoRecord.reset();
      resourceTypeValue.reset();
      provisionScenario.reset();
      settings.reset();
    }
    application = std::move(stored);
  }
  refreshStoredSettings();
  children.reset();
}

void ApplicationResource::Impl::addNewDefaultSettings() {
  const SettingsMap& current = currentSettings();
  Registry::RegistrySettingsServices sequences(registry());
  const Registry::PackageConfigurationSettings configuration(packageConfiguration());
  SettingsMap added;
  for (const auto& entry : defaultServiceSettings(handle())) {
    if (current.find(entry.first) != current.end()) continue;
    if (!entry.second.getMeta().valueOfSetting().empty()) continue;
    Controller::Setting setting = entry.second.clone();
    if (setting.size() == 0 && setting.getMeta().generate() != Controller::SettingMeta::GEN_NO) {
      Controller::generateValues(setting, configuration, sequences);
    }
    if (setting.size() > 0) added.insert(entry.first, setting);
  }
  if (!added.empty()) storeSettings(added);
}

namespace {

using UsageCounters = Registry::ResourceUsageReport::Counters;

// Whether two sets hold the same counters, with the same units, values and limits.
bool sameUsageCounters(const UsageCounters& a, const UsageCounters& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Registry::UsageCounter& x, const Registry::UsageCounter& y) {
                      return x.getName() == y.getName() && x.getUnit() == y.getUnit() &&
                             x.getValue() == y.getValue() && x.getLimit() == y.getLimit();
                    });
}

}  // namespace

void ApplicationResource::Impl::writeUsageCounters(bool fresh) {
  pendingUsageCounters.reset();
  const auto declared = serviceInfo().counters();
  if (declared.empty()) return;
  const Registry::PropertySet properties = registryResource().getProperties();
  if (properties.empty()) return;
  // The declared counters, each with the value and limit `current` holds for it, the limit
  // taken from its limiting setting when it names one.
  const auto merged = [&declared, &properties](const UsageCounters& current) {
    UsageCounters counters;
    for (const Meta::Counter& counter : declared) {
      Registry::UsageCounter usage(counter.id(), counter.counterClass());
      const auto stored = current.find(usage);
      if (stored != current.end()) {
        usage.setValue(stored->getValue());
        usage.setLimit(stored->getLimit());
      }
      if (!counter.limitingSetting().empty()) {
        const Registry::Property* limit = properties.get(counter.limitingSetting());
        if (limit != nullptr && limit->size() > 0) {
          try {
            usage.setLimit(boost::lexical_cast<std::int64_t>(limit->getValue(0)));
          } catch (const boost::bad_lexical_cast&) {
            // An unreadable limit leaves the stored one.
          }
        }
      }
      counters.insert(usage);
    }
    return counters;
  };
  const Controller::Registry facade = registry();
  const std::string uid = id();
  // Counters this handle saved (committed) that the settings leave as they are: the report
  // is not read, and of it only the time of its last update is written, as a save would.
  // Written since by another process (a usage poll), it holds what the merge keeps of it
  // anyway, the values; anything else that process did (a removal too) stays as if it had
  // come after this store.
  if (!fresh && !initialPollInterval && savedUsageCounters) {
    UsageCounters counters = merged(*savedUsageCounters);
    if (sameUsageCounters(counters, *savedUsageCounters)) {
      Registry::ResourceUsageReport(facade.getConfiguration(), uid).touch();
      pendingUsageCounters = std::move(counters);
      return;
    }
  }
  Registry::ResourceUsageReport report =
      fresh ? Registry::ResourceUsageReport(facade.getConfiguration(), uid)
            : facade.getResourceUsageReport(uid);
  const UsageCounters current = report.getCounters();
  UsageCounters counters = merged(current);
  if (counters.empty()) return;
  // A stored report whose counters come out the same is not written again, only the time of
  // its last update (a report not stored yet has no counters).
  if (!fresh && !initialPollInterval && sameUsageCounters(counters, current)) {
    report.touch();
    pendingUsageCounters = std::move(counters);
    return;
  }
  report.setCounters(counters);
  if (initialPollInterval) report.setPollInterval(*initialPollInterval);
  report.save();
  usageReportSaved = true;
  pendingUsageCounters = std::move(counters);
}

SettingsMap ApplicationResource::Impl::oldSettings() {
  if (previousSettings) return *previousSettings;
  return currentSettings();
}

SettingsMap ApplicationResource::Impl::preChangeSettings() {
  if (settingsBeforeChange) return *settingsBeforeChange;
  return currentSettings();
}

Registry::Resource& ApplicationResource::Impl::recordWithLinks() {
  if (resource && linksStale) reloadResource();
  return registryResource();
}

void ApplicationResource::Impl::reloadResource() {
  savedUsageCounters.reset();
  resource = registry().getResource(id());
  resourceStale = false;
  linksStale = false;
}

void ApplicationResource::Impl::reload() {
  savedUsageCounters.reset();
  resource = registry().getResource(id());
  resourceStale = false;
  linksStale = false;
  application = registry().getApplication(resource->getApplicationUID());
  packageRecord = registry().getPackage(application->getPackageUID());
  packageInfoRecord.reset();
  serviceInfoRecord.reset();
  resourceTypeValue.reset();
  settings.reset();
  children.reset();
}

void ApplicationResource::Impl::unregister() {
  savedUsageCounters.reset();
  const bool root = registryResource().getParentUID().empty();
  if (root) {
    // This operation removes the application itself: its commits pass without the row.
    Registry::DBAccess::OperationWitness::removesApplication(applicationRecord().getUID());
  }
  resource->remove();
  resource.reset();
  linksNeverRead = false;
  if (root) {
    application->remove();
    application.reset();
  }
}

Util::SharedModifiableList<ApplicationResource>& ApplicationResource::Impl::loadedChildren() {
  if (!children) {
    Util::SharedModifiableList<ApplicationResource> list;
    Registry::ResourceBrowser::Filter filter;
    filter.parentUID(id());
    Registry::ResourceBrowser browser = registry().newResourceBrowser(filter);
    browser.browse();
    const std::shared_ptr<Impl> self = weakSelf.lock();
    while (browser.hasNext()) {
      ApplicationResource child = getApplicationResource(browser.next(), *context);
      child.impl_->setParent(self);
      list.push_back(child);
    }
    children = list;
  }
  return *children;
}

Util::SharedList<ApplicationResource> ApplicationResource::Impl::descendants() {
  Util::SharedModifiableList<ApplicationResource> all;
  std::deque<ApplicationResource> pending;
  for (const ApplicationResource& child : loadedChildren()) pending.push_back(child);
  while (!pending.empty()) {
    ApplicationResource next = pending.front();
    pending.pop_front();
    all.push_back(next);
    for (const ApplicationResource& child : next.impl_->loadedChildren()) pending.push_back(child);
  }
  return all;
}

std::vector<ApplicationResource> ApplicationResource::Impl::selfAndDescendants() {
  std::vector<ApplicationResource> all{handle()};
  for (const ApplicationResource& resource : descendants()) all.push_back(resource);
  return all;
}

std::string ApplicationResource::Impl::ownerTag() {
  const Registry::RegistryObject::Tags tags =
      isRegistered() ? resource->getTags() : context->tags();
  for (const auto& tag : tags) {
    if (tag.first == "owner") return tag.second;
  }
  return std::string();
}

}  // namespace Provision
}  // namespace Xib
