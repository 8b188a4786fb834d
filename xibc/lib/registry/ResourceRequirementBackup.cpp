/*
 * Implements the backup copy of a resource requirement, from the database criteria up to the
 * record and its browser. Criteria set on the browser's filter are kept in a database filter,
 * which the query in ResourceRequirementBackupKind receives. The record wraps one database object
 * and leaves load, save and remove to the common handle body. Of its fields only the backup ID can
 * be set here; the others are read. Browse first, then call hasNext() before next(); copies of
 * each class share their body.
 */
#include "xib/Registry/ResourceRequirementBackup.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/DBOAbstractFactory.h"

#include <utility>

namespace Xib {
namespace Registry {

// ---- ResourceRequirementBackupDBOFilter

struct ResourceRequirementBackupDBOFilter::Impl {
  // The criteria are independent of each other: one names the record itself, the others the
  // requirement, the external backup and the resource backup it is tied to.
  Pattern::Criterion<std::string> UID;
  Pattern::Criterion<std::string> requirementID;
  Pattern::Criterion<std::string> externalBackupID;
  Pattern::Criterion<std::string> resourceBackupUID;
};

// Allocates the Impl at once, so a filter without criteria is a usable object and not a null one.
ResourceRequirementBackupDBOFilter::ResourceRequirementBackupDBOFilter()
    : impl_(std::make_shared<Impl>()) {}
ResourceRequirementBackupDBOFilter::ResourceRequirementBackupDBOFilter(
    const ResourceRequirementBackupDBOFilter& other) = default;
ResourceRequirementBackupDBOFilter& ResourceRequirementBackupDBOFilter::operator=(
    const ResourceRequirementBackupDBOFilter& other) = default;
ResourceRequirementBackupDBOFilter::~ResourceRequirementBackupDBOFilter() = default;

// UID appears twice because the field already starts with a capital. In the next line the field
// requirementID and the form RequirementID differ.
XIB_DBO_FILTER_CRITERION(ResourceRequirementBackupDBOFilter, UID, UID, const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceRequirementBackupDBOFilter, requirementID, RequirementID,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceRequirementBackupDBOFilter, externalBackupID, ExternalBackupID,
                         const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceRequirementBackupDBOFilter, resourceBackupUID, ResourceBackupUID,
                         const std::string&)

// ---- ResourceRequirementBackupBrowser::Filter

class ResourceRequirementBackupBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<ResourceRequirementBackupDBOFilter> {};

// The body is created together with its database filter, so getDBOFilter() has an object to return
// even when no criterion was set.
ResourceRequirementBackupBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceRequirementBackupBrowser::Filter::Filter(const Filter& other) = default;
ResourceRequirementBackupBrowser::Filter& ResourceRequirementBackupBrowser::Filter::operator=(
    const Filter& other) = default;
ResourceRequirementBackupBrowser::Filter::~Filter() = default;

// Gives the database layer its own filter type, so the query need not know the browser's filter.
const ResourceRequirementBackupDBOFilter& ResourceRequirementBackupBrowser::Filter::getDBOFilter()
    const {
  return impl_->dboFilter;
}

// The four criteria match those of the database filter above by name. A criterion added there
// needs a line here before callers of the browser can use it.
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBackupBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBackupBrowser::Filter, requirementID,
                             const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBackupBrowser::Filter, externalBackupID,
                             const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBackupBrowser::Filter, resourceBackupUID,
                             const std::string&)

namespace {

// Ties the record, database object and filter types together for the browser template, and
// supplies the class name that save() and remove() use as well.
struct ResourceRequirementBackupKind : Pattern::KindDefaults {
  using Handle = ResourceRequirementBackup;
  using DBO = ResourceRequirementBackupDBO;
  using Filter = ResourceRequirementBackupBrowser::Filter;
  static constexpr const char* className = "ResourceRequirementBackup";
  // The doubled backslash is an escape: the text holds a single one between Registry and the class
  // name.
  static constexpr const char* browserSource = "Registry\\ResourceRequirementBackupBrowser";
  static constexpr int browserNextLine = 127;
  // Used by the record's constructor too, so both ways of obtaining a new object fail with the
  // same exception when the factory is null.
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    const auto& factory = configuration.getDBOFactory();
    if (!factory) XIB_THROW("The registry configuration has no database parameters.");
    return factory->newResourceRequirementBackupDBO();
  }
  // A template because the type of the result list is decided by the caller; find() fills the list
  // it is given.
  template <typename List>
  static void query(DBO& dbo, List& found, const ResourceRequirementBackupDBOFilter& filter) {
    dbo.find(found, filter);
  }
};

}  // namespace

// ---- ResourceRequirementBackup

class ResourceRequirementBackup::Impl : public Pattern::HandleImpl<ResourceRequirementBackupDBO> {
 public:
  using HandleImpl::HandleImpl;
};

// The database object is created while the arguments are evaluated, before the body is allocated.
// If that throws, no record comes into being.
ResourceRequirementBackup::ResourceRequirementBackup(
    const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration,
                                   ResourceRequirementBackupKind::newDBO(configuration))) {}

// Keeps using the given object instead of a new one, so fields it already holds are visible
// through the getters at once.
ResourceRequirementBackup::ResourceRequirementBackup(
    const Controller::RegistryConfiguration& configuration,
    const std::shared_ptr<ResourceRequirementBackupDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

ResourceRequirementBackup::ResourceRequirementBackup(const ResourceRequirementBackup& other) =
    default;

// Rebinds this record to the other's body and copies no fields. Afterwards setBackupID() on either
// record is seen by both. Assigning a record to itself changes nothing.
ResourceRequirementBackup& ResourceRequirementBackup::operator=(
    const ResourceRequirementBackup& other) {
  impl_ = other.impl_;
  return *this;
}

ResourceRequirementBackup::~ResourceRequirementBackup() = default;

// The string getters return references and not copies, so a caller that keeps the text beyond the
// record's life has to copy it.
const std::string& ResourceRequirementBackup::getUID() const { return impl_->dbo->getUID(); }
const std::string& ResourceRequirementBackup::getResourceBackupUID() const {
  return impl_->dbo->getResourceBackupUID();
}
const std::string& ResourceRequirementBackup::getType() const { return impl_->dbo->getType(); }
const std::string& ResourceRequirementBackup::getName() const { return impl_->dbo->getName(); }
const std::string& ResourceRequirementBackup::getBackupID() const {
  return impl_->dbo->getBackupID();
}
// Changes the database object only; call save() to have the new ID stored.
void ResourceRequirementBackup::setBackupID(const std::string& backupID) {
  impl_->dbo->setBackupID(backupID);
}

bool ResourceRequirementBackup::load(const std::string& uid) { return impl_->load(uid); }
// The return value is passed on from the handle body, and so is an exception thrown there.
std::string ResourceRequirementBackup::save() {
  return impl_->save(ResourceRequirementBackupKind::className);
}
void ResourceRequirementBackup::remove() {
  impl_->remove(ResourceRequirementBackupKind::className);
}

// ---- ResourceRequirementBackupBrowser

class ResourceRequirementBackupBrowser::Impl
    : public Pattern::BrowserImpl<ResourceRequirementBackupKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

// Each browser made this way gets a body of its own. Two browsers from the same filter move
// independently, while copies of one browser move together.
ResourceRequirementBackupBrowser::ResourceRequirementBackupBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
ResourceRequirementBackupBrowser::ResourceRequirementBackupBrowser(
    const ResourceRequirementBackupBrowser& other) = default;
ResourceRequirementBackupBrowser& ResourceRequirementBackupBrowser::operator=(
    const ResourceRequirementBackupBrowser& other) = default;
ResourceRequirementBackupBrowser::~ResourceRequirementBackupBrowser() = default;

void ResourceRequirementBackupBrowser::browse() { impl_->browse(); }
bool ResourceRequirementBackupBrowser::hasNext() const { return impl_->hasNext(); }
ResourceRequirementBackup ResourceRequirementBackupBrowser::next() const { return impl_->next(); }
void ResourceRequirementBackupBrowser::reset() const { impl_->reset(); }
// Returned by reference from the shared body, so the list may change when the browser is used
// again.
const std::vector<std::string>& ResourceRequirementBackupBrowser::getUIDs() const {
  return impl_->listedUIDs();
}

}  // namespace Registry
}  // namespace Xib
