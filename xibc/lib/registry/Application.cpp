/*
 * Puts handles, filters and a browser for registry applications on top of database objects (DBOs).
 * An Application points to a shared Impl that holds its DBO: plain getters and setters go to the
 * DBO, while load, save, remove and tags go through the common HandleImpl pattern. ApplicationKind
 * tells the pattern templates which handle, DBO and filter belong together. For a search, an
 * ApplicationBrowser::Filter carries an ApplicationDBOFilter, and the browser hands its results
 * back as Application handles.
 */
#include "xib/Registry/Application.h"

#include "registry/ApplicationSettings.h"
#include "registry/RegistryPattern.h"
#include "xib/Controller/Setting.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Registry/ApplicationDBOFilter.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/PasswordSettings.h"

#include <utility>

namespace Xib {
namespace Registry {

// ---- the properties of an applied configuration

PropertySet applicationPropertiesOf(const Controller::SettingMap& globalSettings) {
  // Makes one property per setting, named by the id in the setting's meta and not by the map key.
  // A setting without values still yields a property, with no values in it.
  PropertySet properties;
  for (const auto& entry : globalSettings) {
    const Controller::Setting& setting = entry.second;
    const Controller::SettingMeta meta = setting.getMeta();
    Property property(meta.id());
    property.setUUID(meta.uuid());
    const bool password = meta.type() == Controller::SettingMeta::SETTING_VALUE_TYPE_PASSWORD;
    // A setting can hold several values; they keep their order, and each password value is
    // protected separately.
    for (unsigned int i = 0; i < setting.size(); ++i) {
      // Passwords never reach the registry in clear while a key is installed.
      property.appendValue(password ? DBAccess::protectPasswordValue(setting[i]) : setting[i]);
    }
    properties.insert(property);
  }
  return properties;
}

// ---- ApplicationDBOFilter

struct ApplicationDBOFilter::Impl {
  Pattern::Criterion<std::string> UID;
  Pattern::Criterion<std::string> masterUID;
  Pattern::Criterion<std::string> packageUID;
  Pattern::Criterion<std::string> packageConfigurationUID;
  Pattern::Criterion<bool> enabled;
  Pattern::Criterion<std::string> minVersion;
  Pattern::TagValues tagValues;
};

ApplicationDBOFilter::ApplicationDBOFilter() : impl_(std::make_shared<Impl>()) {}
// Copying takes the pointer and not the criteria, so a copy refers to the same Impl as its source.
ApplicationDBOFilter::ApplicationDBOFilter(const ApplicationDBOFilter& other) = default;
ApplicationDBOFilter& ApplicationDBOFilter::operator=(const ApplicationDBOFilter& other) = default;
ApplicationDBOFilter::~ApplicationDBOFilter() = default;

// Each use ties a field of Impl to the name used for its accessors, here masterUID to MasterUID,
// for example; the last argument is the type in which the value is passed.
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, UID, UID, const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, masterUID, MasterUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, packageUID, PackageUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, packageConfigurationUID, PackageConfigurationUID,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, enabled, Enabled, bool)
XIB_DBO_FILTER_CRITERION(ApplicationDBOFilter, minVersion, MinVersion, const std::string&)
XIB_DBO_FILTER_TAG_VALUES(ApplicationDBOFilter)

// ---- ApplicationBrowser::Filter

class ApplicationBrowser::Filter::Impl : public Pattern::BrowserFilterImpl<ApplicationDBOFilter> {};

ApplicationBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ApplicationBrowser::Filter::Filter(const Filter& other) = default;
ApplicationBrowser::Filter& ApplicationBrowser::Filter::operator=(const Filter& other) = default;
ApplicationBrowser::Filter::~Filter() = default;

// The reference points into the shared Impl, so it must not outlive the last filter that holds it.
const ApplicationDBOFilter& ApplicationBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, masterUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, packageUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, packageConfigurationUID,
                             const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, enabled, bool)
XIB_BROWSER_FILTER_CRITERION(ApplicationBrowser::Filter, minVersion, const std::string&)
XIB_BROWSER_FILTER_TAG_VALUE(ApplicationBrowser::Filter)

namespace {

// Compile-time description of this kind of object for the pattern templates. Pattern::removeAll
// and BrowserImpl take it as a parameter, the first constructor below uses newDBO(), and save()
// and remove() pass on className.
struct ApplicationKind : Pattern::KindDefaults {
  using Handle = Application;
  using DBO = ApplicationDBO;
  using Filter = ApplicationBrowser::Filter;
  static constexpr const char* className = "Application";
  static constexpr const char* browserSource = "Registry\\ApplicationBrowser";
  static constexpr int browserNextLine = 173;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return configuration.getDBOFactory()->newApplicationDBO();
  }
};

}  // namespace

// ---- Application

class Application::Impl : public Pattern::HandleImpl<ApplicationDBO> {
 public:
  using HandleImpl::HandleImpl;
};

Application::Application(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, ApplicationKind::newDBO(configuration))) {}

// Delegates first, so that the DBO exists when the package UID is written to it. Only the UID is
// taken from the package, not the handle.
Application::Application(const Controller::RegistryConfiguration& configuration,
                         const Package& package)
    : Application(configuration) {
  impl_->dbo->setPackageUID(package.getUID());
}

// The link to the master is its UID as read at this moment, so the master must have its UID before
// this call.
Application::Application(const Controller::RegistryConfiguration& configuration,
                         const Package& package, const Application& master)
    : Application(configuration) {
  impl_->dbo->setPackageUID(package.getUID());
  impl_->dbo->setMasterUID(master.getUID());
}

// Wraps an existing DBO instead of asking the factory for a new one; the handle shares it with the
// caller.
Application::Application(const Controller::RegistryConfiguration& configuration,
                         const std::shared_ptr<ApplicationDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

// A copy is a second handle to the same Impl: after setPackageUID() on one, getPackageUID() on the
// other gives the new value.
Application::Application(const Application& other) = default;

Application& Application::operator=(const Application& other) {
  // The shared pointer's assignment takes the new body before it releases the old one, so
  // assigning a handle to itself keeps it.
  impl_ = other.impl_;
  return *this;
}

Application::~Application() = default;

const std::string& Application::getUID() const { return impl_->dbo->getUID(); }
const std::string& Application::getType() const { return impl_->dbo->getType(); }
RegistryObject::Tags Application::getTags() const { return impl_->getTags(); }
void Application::addTags(const Tags& tags) { impl_->addTags(tags); }
void Application::setTags(const Tags& tags) { impl_->setTags(tags); }
void Application::clearTags() { impl_->clearTags(); }
bool Application::isEnabled() const { return impl_->dbo->isEnabled(); }

const std::string& Application::getPackageUID() const { return impl_->dbo->getPackageUID(); }
void Application::setPackageUID(const std::string& uid) { impl_->dbo->setPackageUID(uid); }
const std::string& Application::getMasterUID() const { return impl_->dbo->getMasterUID(); }

// What is called the default configuration here is the package configuration UID in the DBO.
const std::string& Application::getDefaultConfiguration() const {
  return impl_->dbo->getPackageConfigurationUID();
}

void Application::setDefaultConfiguration(const std::string& uid) {
  impl_->dbo->setPackageConfigurationUID(uid);
}

std::int64_t Application::getResourcePropertyAggregatedValue(
    const std::string& serviceID, const std::string& propertyName,
    const std::string& excludedResourceUID) {
  return impl_->dbo->getResourcePropertyAggregatedValue(serviceID, propertyName,
                                                        excludedResourceUID);
}

// Turns the global settings into properties and hands them to the DBO as one set. It does not
// change the UID behind getDefaultConfiguration() and does not call save().
void Application::applyConfiguration(const PackageConfiguration& configuration) {
  PackageConfiguration::SettingsOut settings;
  configuration.getGlobalSettings(settings);
  impl_->dbo->setProperties(applicationPropertiesOf(settings));
}

bool Application::load(const std::string& uid) { return impl_->load(uid); }
void Application::setInitialOperation(const OperationMark& mark) {
  impl_->dbo->setInitialOperation(mark);
}
std::optional<OperationMark> Application::readOperation() const {
  return impl_->dbo->readOperation();
}
// Both marks are optional, so a change from no mark to a mark, or back to none, can be expressed.
// The result is the DBO's own answer.
bool Application::replaceOperation(const std::optional<OperationMark>& expected,
                                   const std::optional<OperationMark>& next) {
  return impl_->dbo->replaceOperation(expected, next);
}

// With operation "upgrade", pid 42 and host "web1" this gives "upgrade by process 42 on host
// web1". The process start is left out, so two unequal marks can read the same.
std::string OperationMark::describe() const {
  return operation + " by process " + std::to_string(pid) + " on host " + host;
}

// The start of the process counts because systems reuse process ids: the same pid on the same host
// may belong to a later process, whose mark must not pass for the earlier one.
bool OperationMark::operator==(const OperationMark& other) const {
  return operation == other.operation && host == other.host && pid == other.pid &&
         processStart == other.processStart;
}

std::string Application::save() { return impl_->save(ApplicationKind::className); }
void Application::remove() { impl_->remove(ApplicationKind::className); }

// ---- ApplicationAccessor

void ApplicationAccessor::removeAll(const Controller::RegistryConfiguration& configuration) {
  Pattern::removeAll<ApplicationKind>(configuration);
}

// Goes past the handle's own methods straight to the DBO. Since copies share that DBO, they all
// see the new UID.
void ApplicationAccessor::setUID(Application& application, const std::string& uid) {
  application.impl_->dbo->setUID(uid);
}

// ---- ApplicationBrowser

class ApplicationBrowser::Impl : public Pattern::BrowserImpl<ApplicationKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

ApplicationBrowser::ApplicationBrowser(const Controller::RegistryConfiguration& configuration,
                                       const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
// Copies share one Impl, so browsing through one copy also affects the others.
ApplicationBrowser::ApplicationBrowser(const ApplicationBrowser& other) = default;
ApplicationBrowser& ApplicationBrowser::operator=(const ApplicationBrowser& other) = default;
ApplicationBrowser::~ApplicationBrowser() = default;

void ApplicationBrowser::browse() { impl_->browse(); }
bool ApplicationBrowser::hasNext() const { return impl_->hasNext(); }
// This and reset() can be const because they work on state behind impl_, not in the browser object
// itself.
Application ApplicationBrowser::next() const { return impl_->next(); }
void ApplicationBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& ApplicationBrowser::getUIDs() const { return impl_->listedUIDs(); }

}  // namespace Registry
}  // namespace Xib
