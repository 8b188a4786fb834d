#include "xib/Provision/ApplicationResource.h"

#include "provision/ApplicationOperation.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ApplicationSettings.h"
#include "provision/RegistryRetry.h"
#include "xib/Controller/SettingsGeneration.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/EntryPoint.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <deque>
#include <sstream>

XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ApplicationResource);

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
  if (parentRecord) {
    if (parentRecord->packageInfo().id() == packageInfo().id()) {
      registerResourceRecord(resourceUID);
    } else {
      // An add-on child is the root resource of an application of its own, whose master is
      // the parent's application.
      application = registry().newAddon(package(), parentRecord->applicationRecord());
      application->setDefaultConfiguration(packageConfiguration().getUID());
      application->addTags(context->tags());
      if (applicationUID && !applicationUID->empty()) {
        Registry::ApplicationAccessor::setUID(*application, *applicationUID);
      }
      if (initialOperation) application->setInitialOperation(*initialOperation);
      application->save();
      const std::shared_ptr<Impl> keep = parentImpl;
      parentImpl.reset();
      registerResourceRecord(resourceUID);
      parentImpl = keep;
    }
  } else {
    registerApplication(applicationUID);
    registerResourceRecord(resourceUID);
  }

  context->onProvisionApplicationResource(id());

  if (parentRecord && parentRecord->children && !resource->getParentUID().empty()) {
    parentRecord->children->push_back(handle());
  }

  if (properties) {
    registryResource().setProperties(*properties);
    registryResource().save();
    updateUsageCounters();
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
}

void ApplicationResource::Impl::registerApplication(
    const boost::optional<std::string>& applicationUID) {
  application = registry().newApplication(package());
  application->setDefaultConfiguration(packageConfiguration().getUID());
  application->addTags(context->tags());
  if (applicationUID && !applicationUID->empty()) {
    Registry::ApplicationAccessor::setUID(*application, *applicationUID);
  }
  if (initialOperation) application->setInitialOperation(*initialOperation);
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

void ApplicationResource::Impl::storeSettings(const SettingsMap& changes) {
  // The handle takes the new settings only once the registry saved them: a value the registry
  // refuses never reaches a script, and the handle keeps working with what it had.
  const SettingsMap& current = currentSettings();
  SettingsMap next = cloneSettings(current);
  for (const auto& change : changes) {
    next.erase(change.first);
    next.insert(change.first, change.second.clone());
  }
  Registry::PropertySet set;
  for (const auto& entry : next) {
    Registry::Property property(entry.first);
    property.setUUID(entry.second.getMeta().uuid());
    for (unsigned i = 0; i < entry.second.size(); ++i) property.appendValue(entry.second[i]);
    set.insert(property);
  }
  try {
    // A record to be read again is read in the save's transaction.
    retryingDeadlocks(
        registry(),
        [this, &set] {
          Registry::Resource& record = registryResource();
          record.setProperties(set);
          record.save();
        },
        true);
  } catch (...) {
    try {
      reloadResource();
    } catch (...) {
      // The record is read again at its next use; the save's failure is what matters.
      resource.reset();
    }
    throw;
  }
  previousSettings = cloneSettings(current);
  if (!changes.empty() && !settingsBeforeChange) settingsBeforeChange = cloneSettings(current);
  settings = next;
  updateUsageCounters();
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

void ApplicationResource::Impl::updateUsageCounters() {
  const auto declared = serviceInfo().counters();
  if (declared.empty()) return;
  const Registry::PropertySet properties = registryResource().getProperties();
  if (properties.empty()) return;
  const Controller::Registry facade = registry();
  const std::string uid = id();
  // Read and written in one transaction, read again when a deadlock made it run again. A
  // resource registered by this call has no report yet.
  const bool fresh = newResourceRecord;
  newResourceRecord = false;
  retryingDeadlocks(
      facade,
      [&] {
        Registry::ResourceUsageReport report =
            fresh ? Registry::ResourceUsageReport(facade.getConfiguration(), uid)
                  : facade.getResourceUsageReport(uid);
        const Registry::ResourceUsageReport::Counters current = report.getCounters();
        Registry::ResourceUsageReport::Counters counters;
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
        if (counters.empty()) return;
        report.setCounters(counters);
        if (initialPollInterval) report.setPollInterval(*initialPollInterval);
        report.save();
        usageReportSaved = true;
      },
      true);
}

SettingsMap ApplicationResource::Impl::oldSettings() {
  if (previousSettings) return *previousSettings;
  return currentSettings();
}

SettingsMap ApplicationResource::Impl::preChangeSettings() {
  if (settingsBeforeChange) return *settingsBeforeChange;
  return currentSettings();
}

void ApplicationResource::Impl::reloadResource() {
  resource = registry().getResource(id());
  resourceStale = false;
}

void ApplicationResource::Impl::reload() {
  resource = registry().getResource(id());
  resourceStale = false;
  application = registry().getApplication(resource->getApplicationUID());
  packageRecord = registry().getPackage(application->getPackageUID());
  packageInfoRecord.reset();
  serviceInfoRecord.reset();
  resourceTypeValue.reset();
  settings.reset();
  children.reset();
}

void ApplicationResource::Impl::unregister() {
  const bool root = registryResource().getParentUID().empty();
  if (root) applicationRecord();
  resource->remove();
  resource.reset();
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

// ---- the handle -------------------------------------------------------------------------

ApplicationResource::ApplicationResource() = default;

ApplicationResource::ApplicationResource(const Registry::Package& package,
                                         const Registry::PackageConfiguration& configuration,
                                         const std::string& resourceType, Hosting::Context& context)
    : impl_(Impl::make(context)) {
  impl_->packageRecord = package;
  impl_->packageConfigurationRecord = configuration;
  impl_->resourceTypeValue = resourceType;
}

ApplicationResource::ApplicationResource(const std::shared_ptr<Impl>& impl) : impl_(impl) {}
ApplicationResource::ApplicationResource(const ApplicationResource& other) = default;
ApplicationResource& ApplicationResource::operator=(const ApplicationResource& other) {
  impl_ = other.impl_;
  return *this;
}

ApplicationResource::~ApplicationResource() {
  // Cached children share this record; once only they and this handle hold it, drop them so
  // the two sides do not keep each other alive.
  if (impl_ && impl_->children &&
      impl_.use_count() <= static_cast<long>(impl_->children->size()) + 1) {
    impl_->children.reset();
  }
}

ApplicationResource::Impl& ApplicationResource::impl() const {
  if (!impl_) XIB_THROW("empty application resource handle");
  return *impl_;
}

ApplicationResource ApplicationResource::getApplicationResource(const std::string& uid,
                                                                Hosting::Context& context) {
  ApplicationResource resource(Impl::make(context));
  resource.impl_->resource = context.registry().getResource(uid);
  resource.impl_->provisioned = true;
  Util::logger().info() << "getApplicationResource for UUID=" << uid << " get " << resource;
  return resource;
}

ApplicationResource ApplicationResource::getApplicationResource(const Registry::Resource& record,
                                                                Hosting::Context& context) {
  ApplicationResource resource(Impl::make(context));
  resource.impl_->resource = record;
  resource.impl_->provisioned = true;
  Util::logger().info() << "getApplicationResource for Registry::Resource UID=" << record.getUID()
                        << " get " << resource;
  return resource;
}

Meta::ServiceInfo ApplicationResource::serviceInfo(const Meta::PackageInfo& package,
                                                   const std::string& resourceType) {
  return findServiceByResourceType(package, resourceType);
}

std::string ApplicationResource::id() const { return impl().id(); }
std::string ApplicationResource::resourceType() const { return impl().resourceType(); }
std::string ApplicationResource::resourceBaseType() const { return impl().resourceType(); }
boost::optional<ResourceDescriptor> ApplicationResource::resourceDescriptor() const {
  return boost::none;
}

void ApplicationResource::provision(const ResourceConfiguration&,
                                    const boost::optional<std::string>&) {
  provision();
}

void ApplicationResource::configure(const ResourceConfiguration& configuration) {
  configureWithEngine(*this, configuration);
}
void ApplicationResource::configure() { configure(ResourceConfiguration()); }
void ApplicationResource::enable() { enableWithEngine(*this); }
void ApplicationResource::disable() { disableWithEngine(*this); }
void ApplicationResource::unprovision(const boost::optional<std::string>& forcibly) {
  unprovisionWithEngine(*this, forcibly.is_initialized());
}
void ApplicationResource::unprovision() { unprovisionWithEngine(*this, false); }
void ApplicationResource::unprovisionForcibly() { unprovisionWithEngine(*this, true); }

bool ApplicationResource::isProvisioned() const {
  Impl& self = impl();
  if (!self.isRegistered()) return false;
  // Being provisioned through this handle: registered is what the engine asks.
  if (self.provisioned && !*self.provisioned) return true;
  const boost::optional<Registry::OperationMark> unfinished =
      ApplicationOperation::unfinishedProvision(self.applicationRecord());
  if (!unfinished) return true;
  Util::logger().warning() << "application with id " << self.applicationRecord().getUID()
                           << " is not provisioned: " << unfinished->describe()
                           << " has not finished";
  return false;
}
Hosting::Context& ApplicationResource::context() const { return *impl().context; }
Registry::Resource ApplicationResource::applicationResource() const {
  return impl().registryResource();
}
Registry::Application ApplicationResource::application() const {
  return impl().applicationRecord();
}
Registry::Package ApplicationResource::package() const { return impl().package(); }
Registry::PackageConfiguration ApplicationResource::packageConfiguration() const {
  return impl().packageConfiguration();
}
Meta::PackageInfo ApplicationResource::packageInfo() const { return impl().packageInfo(); }
Meta::ServiceInfo ApplicationResource::serviceInfo() const { return impl().serviceInfo(); }

boost::optional<ApplicationResource> ApplicationResource::parentResource() const {
  const std::shared_ptr<Impl> parent = impl().parent();
  if (!parent) return boost::none;
  return ApplicationResource(parent);
}

boost::optional<ApplicationResource> ApplicationResource::parentMasterResource() const {
  return impl().parentMasterResource();
}

ApplicationResource ApplicationResource::rootResource() const { return impl().rootResource(); }

Util::SharedMap<std::string, Controller::Setting> ApplicationResource::settings() const {
  return cloneSettings(impl().currentSettings());
}

void ApplicationResource::setSettings(
    const Util::SharedMap<std::string, Controller::Setting>& given, bool validate) {
  Impl& self = impl();
  SettingsMap settings;
  for (const auto& entry : given) {
    if (entry.second.getMeta().valueOfSetting().empty()) settings.insert(entry.first, entry.second);
  }
  // No script environment can carry a NUL byte: stored, such a value would fail every later
  // configure.
  for (const auto& entry : settings) {
    for (unsigned i = 0; i < entry.second.size(); ++i) {
      if (entry.second[i].find('\0') != std::string::npos) {
        XIB_THROW(
            "invalid values passed for settings of application resource; details for "
            "setting with id '" +
            entry.first + "': the value holds a NUL byte");
      }
    }
  }
  if (validate) {
    Registry::RegistrySettingsContext settingsContext(self.registry());
    Controller::SettingsProcessor processor(self.packageInfo(), settingsContext);
    const ResourceSettings view(self);
    Controller::SettingsProcessor::Results results;
    if (self.isRegistered()) {
      processor.validateApplicationResourceSettings(view, settings, results);
    } else {
      SettingsMap checked;
      for (const auto& entry : settings) {
        if (entry.second.getMeta().generate() != Controller::SettingMeta::GEN_SEQUENCE) {
          checked.insert(entry.first, entry.second);
        }
      }
      if (self.hasParent()) {
        processor.validateSettingsForApplicationResource(view, checked, results);
      } else {
        processor.validateSettingsForApplication(view, checked, results);
      }
    }
    checkSettingValidationResults(results,
                                  "invalid values passed for settings of application resource");
  }
  if (self.isRegistered()) {
    const SettingsMap& current = self.currentSettings();
    SettingsMap changes;
    for (const auto& entry : settings) {
      const auto found = current.find(entry.first);
      if (found == current.end() || !(found->second == entry.second)) {
        changes.insert(entry.first, entry.second.clone());
      }
    }
    self.storeSettings(changes);
    propagateSettings(self, changes);
  } else {
    SettingsMap& current = self.currentSettings();
    for (const auto& entry : settings) {
      current.erase(entry.first);
      current.insert(entry.first, entry.second.clone());
    }
  }
}

Util::SharedList<ApplicationResource> ApplicationResource::childResources() const {
  return childResources(std::string());
}

Util::SharedList<ApplicationResource> ApplicationResource::childResources(
    const std::string& resourceType) const {
  Util::SharedModifiableList<ApplicationResource> result;
  for (const ApplicationResource& child : impl().loadedChildren()) {
    if (resourceType.empty() || child.resourceType() == resourceType) result.push_back(child);
  }
  return result;
}

ApplicationResource ApplicationResource::newChildResource(const std::string& resourceType) {
  ApplicationResource child(Impl::make(*impl().context));
  child.impl_->resourceTypeValue = resourceType;
  child.impl_->setParent(impl_);
  return child;
}

std::multimap<std::string, std::string> ApplicationResource::properties() const {
  std::multimap<std::string, std::string> result;
  Impl& self = impl();
  if (self.isRegistered()) {
    for (const Registry::Property& property : self.resource->getProperties()) {
      for (unsigned i = 0; i < property.size(); ++i) {
        result.emplace(property.getName(), property.getValue(i));
      }
    }
  } else if (self.settings) {
    for (const auto& entry : *self.settings) {
      for (unsigned i = 0; i < entry.second.size(); ++i)
        result.emplace(entry.first, entry.second[i]);
    }
  }
  return result;
}

namespace {

// The setting `name` of the resource or its nearest ancestor that has it, else the package's
// global one.
boost::optional<Controller::Setting> entryPointSetting(const ApplicationResource& resource,
                                                       const std::string& name) {
  for (boost::optional<ApplicationResource> at = resource; at; at = at->parentResource()) {
    const Util::SharedMap<std::string, Controller::Setting> settings = at->settings();
    const auto found = settings.find(name);
    if (found != settings.end()) return found->second;
  }
  Util::SharedModifiableMap<std::string, Controller::Setting> global;
  resource.packageConfiguration().getGlobalSettingsForPackage(resource.package().getFullVersion(),
                                                              global);
  const auto found = global.find(name);
  if (found != global.end()) return found->second;
  return boost::none;
}

}  // namespace

Util::SharedList<EntryPoint> ApplicationResource::entryPoints() const {
  Util::SharedModifiableList<EntryPoint> result;
  for (const Meta::EntryPoint& declared : serviceInfo().presentation().entryPoints()) {
    EntryPoint entry(declared);
    std::map<std::string, std::vector<std::string>> values;
    for (const Meta::EntryPointParam& param : declared.params()) {
      std::vector<std::string>& gathered = values[param.name()];
      boost::optional<Controller::Setting> setting;
      if (!param.valueOfSetting().empty())
        setting = entryPointSetting(*this, param.valueOfSetting());
      if (!setting) {
        gathered.push_back(param.value());
      } else if (setting->isMultiValue()) {
        if (setting->size() == 0) gathered.push_back(param.value());
        for (unsigned i = 0; i < setting->size(); ++i) gathered.push_back((*setting)[i]);
      } else {
        const bool first = setting->size() > 0 && !(*setting)[0].empty();
        gathered.push_back(first ? (*setting)[0] : param.value());
      }
    }
    for (const auto& named : values) entry.updateVariableValues(named.first, named.second);
    result.push_back(entry);
  }
  return result;
}

std::string ApplicationResource::description() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

}  // namespace Provision
}  // namespace Xib
