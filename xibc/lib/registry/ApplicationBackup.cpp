/*
 * Puts handles, filters and a browser for the registry's records of application backups on top of
 * database objects (DBOs). Such a record ties a backup ID to the UIDs of an application and its
 * package. The ApplicationBackup handle passes plain access to its DBO and leaves load, save,
 * remove and tags to the HandleImpl pattern. ApplicationBackupKind joins the handle, DBO and
 * filter types for the pattern templates, and the browser uses it to return search results as
 * handles.
 */
#include "xib/Registry/ApplicationBackup.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBOAbstractFactory.h"

#include <utility>

namespace Xib {
namespace Registry {

// ---- ApplicationBackupDBOFilter

struct ApplicationBackupDBOFilter::Impl {
  // A field added here also needs a line in both macro lists below, one for the DBO filter and one
  // for the browser filter, to be reachable the way these are.
  Pattern::Criterion<std::string> UID;
  Pattern::Criterion<std::string> applicationUID;
  Pattern::Criterion<std::string> packageUID;
  Pattern::Criterion<bool> enabled;
};

ApplicationBackupDBOFilter::ApplicationBackupDBOFilter() : impl_(std::make_shared<Impl>()) {}
// The copy refers to the same Impl; the criteria themselves are not duplicated.
ApplicationBackupDBOFilter::ApplicationBackupDBOFilter(const ApplicationBackupDBOFilter& other) =
    default;
ApplicationBackupDBOFilter& ApplicationBackupDBOFilter::operator=(
    const ApplicationBackupDBOFilter& other) = default;
ApplicationBackupDBOFilter::~ApplicationBackupDBOFilter() = default;

XIB_DBO_FILTER_CRITERION(ApplicationBackupDBOFilter, UID, UID, const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationBackupDBOFilter, applicationUID, ApplicationUID,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationBackupDBOFilter, packageUID, PackageUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ApplicationBackupDBOFilter, enabled, Enabled, bool)

// ---- ApplicationBackupBrowser::Filter

class ApplicationBackupBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<ApplicationBackupDBOFilter> {};

ApplicationBackupBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ApplicationBackupBrowser::Filter::Filter(const Filter& other) = default;
ApplicationBackupBrowser::Filter& ApplicationBackupBrowser::Filter::operator=(const Filter& other) =
    default;
ApplicationBackupBrowser::Filter::~Filter() = default;

// Gives access to the filter inside the shared Impl, not a copy, so the reference is valid only
// while that Impl lives.
const ApplicationBackupDBOFilter& ApplicationBackupBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

XIB_BROWSER_FILTER_CRITERION(ApplicationBackupBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBackupBrowser::Filter, applicationUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBackupBrowser::Filter, packageUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ApplicationBackupBrowser::Filter, enabled, bool)

namespace {

// The pattern templates read the types and constants of this struct at compile time, so the member
// names must stay as the templates expect them.
struct ApplicationBackupKind : Pattern::KindDefaults {
  using Handle = ApplicationBackup;
  using DBO = ApplicationBackupDBO;
  using Filter = ApplicationBackupBrowser::Filter;
  static constexpr const char* className = "ApplicationBackup";
  static constexpr const char* browserSource = "Registry\\ApplicationBackupBrowser";
  static constexpr int browserNextLine = 116;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    const auto& factory = configuration.getDBOFactory();
    // Without database parameters the factory pointer is empty. Stopping here gives the caller a
    // clear message instead of a null dereference on the next line.
    if (!factory) XIB_THROW("The registry configuration has no database parameters.");
    return factory->newApplicationBackupDBO();
  }
};

}  // namespace

// ---- ApplicationBackup

class ApplicationBackup::Impl : public Pattern::HandleImpl<ApplicationBackupDBO> {
 public:
  using HandleImpl::HandleImpl;

  // The second line of a failed save or remove names the backup.
  std::string rollbackLine() const {
    // With backup ID "b7" the line reads "Transaction rollback for Backup ID=b7"; with an empty ID
    // it ends after the equals sign.
    return "Transaction rollback for Backup ID=" + dbo->getBackupID();
  }
};

// Throws if the configuration has no DBO factory, because newDBO() runs before the handle exists.
ApplicationBackup::ApplicationBackup(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, ApplicationBackupKind::newDBO(configuration))) {}

// Both UIDs are read from the application once, here. If the application later moves to another
// package, this record still names the package it had when the record was made.
ApplicationBackup::ApplicationBackup(const Controller::RegistryConfiguration& configuration,
                                     const Application& application)
    : ApplicationBackup(configuration) {
  impl_->dbo->setApplicationUID(application.getUID());
  impl_->dbo->setPackageUID(application.getPackageUID());
}

// Takes over a DBO made elsewhere, so no factory is needed, and changes through the handle reach
// the caller's object too.
ApplicationBackup::ApplicationBackup(const Controller::RegistryConfiguration& configuration,
                                     const std::shared_ptr<ApplicationBackupDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

// Both handles then share one DBO: setBackupID() on either changes the ID that the other returns.
ApplicationBackup::ApplicationBackup(const ApplicationBackup& other) = default;

ApplicationBackup& ApplicationBackup::operator=(const ApplicationBackup& other) {
  // Assigning a handle to itself is harmless, since shared pointer assignment keeps the body
  // alive.
  impl_ = other.impl_;
  return *this;
}

ApplicationBackup::~ApplicationBackup() = default;

const std::string& ApplicationBackup::getUID() const { return impl_->dbo->getUID(); }
const std::string& ApplicationBackup::getType() const { return impl_->dbo->getType(); }
RegistryObject::Tags ApplicationBackup::getTags() const { return impl_->getTags(); }
void ApplicationBackup::addTags(const Tags& tags) { impl_->addTags(tags); }
void ApplicationBackup::setTags(const Tags& tags) { impl_->setTags(tags); }
void ApplicationBackup::clearTags() { impl_->clearTags(); }
bool ApplicationBackup::isEnabled() const { return impl_->dbo->isEnabled(); }
// Like disable(), this changes the DBO that all copies of the handle share, so isEnabled() gives
// the same answer on each of them.
void ApplicationBackup::enable() { impl_->dbo->enable(); }
void ApplicationBackup::disable() { impl_->dbo->disable(); }

const std::string& ApplicationBackup::getApplicationUID() const {
  return impl_->dbo->getApplicationUID();
}
const std::string& ApplicationBackup::getPackageUID() const { return impl_->dbo->getPackageUID(); }
const std::string& ApplicationBackup::getBackupID() const { return impl_->dbo->getBackupID(); }
// Call this before save() or remove() if their failure message is to name the right backup,
// because rollbackLine() reads the ID from the DBO.
void ApplicationBackup::setBackupID(const std::string& backupID) {
  impl_->dbo->setBackupID(backupID);
}
PropertySet ApplicationBackup::getProperties() const { return impl_->dbo->getProperties(); }

bool ApplicationBackup::load(const std::string& uid) { return impl_->load(uid); }
std::string ApplicationBackup::save() {
  // The rollback line is an argument, so it is built before the save starts and carries the ID
  // held at that moment.
  return impl_->save(ApplicationBackupKind::className, impl_->rollbackLine());
}
void ApplicationBackup::remove() {
  impl_->remove(ApplicationBackupKind::className, impl_->rollbackLine());
}

// ---- ApplicationBackupAccessor

void ApplicationBackupAccessor::removeAll(const Controller::RegistryConfiguration& configuration) {
  // Takes no filter and no handle; the kind alone selects what the pattern works on.
  Pattern::removeAll<ApplicationBackupKind>(configuration);
}

// ---- ApplicationBackupBrowser

class ApplicationBackupBrowser::Impl : public Pattern::BrowserImpl<ApplicationBackupKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

ApplicationBackupBrowser::ApplicationBackupBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
// Copies work on one Impl, so give each independent pass over the backups its own browser, built
// from the configuration and filter.
ApplicationBackupBrowser::ApplicationBackupBrowser(const ApplicationBackupBrowser& other) = default;
ApplicationBackupBrowser& ApplicationBackupBrowser::operator=(
    const ApplicationBackupBrowser& other) = default;
ApplicationBackupBrowser::~ApplicationBackupBrowser() = default;

void ApplicationBackupBrowser::browse() { impl_->browse(); }
bool ApplicationBackupBrowser::hasNext() const { return impl_->hasNext(); }
ApplicationBackup ApplicationBackupBrowser::next() const { return impl_->next(); }
void ApplicationBackupBrowser::reset() const { impl_->reset(); }
// Returns a reference to a list reached through the Impl; copy it if it must outlast the browser.
const std::vector<std::string>& ApplicationBackupBrowser::getUIDs() const {
  return impl_->listedUIDs();
}

}  // namespace Registry
}  // namespace Xib
