/*
 * Implements backup records of resources, together with the filter and browser used to find them.
 * Criteria set on the browser's filter end up in a database-level filter, which the query hook
 * hands to the database object's find. One traits struct ties the handle, database object and
 * filter types together, so the shared templates can serve browsing and bulk removal alike. The
 * public classes hold little more than a pointer to an implementation, and copies share it.
 */
#include "xib/Registry/ResourceBackup.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/Resource.h"

#include <utility>

namespace Xib {
namespace Registry {

// ---- ResourceBackupDBOFilter

struct ResourceBackupDBOFilter::Impl {
  Pattern::Criterion<std::string> UID;
  Pattern::Criterion<std::string> resourceUID;
  Pattern::Criterion<std::string> applicationBackupUID;
};

ResourceBackupDBOFilter::ResourceBackupDBOFilter() : impl_(std::make_shared<Impl>()) {}
// Copying shares the Impl, so a criterion set through a copy also appears in the original. Start
// from a default-constructed filter when an independent set of criteria is needed.
ResourceBackupDBOFilter::ResourceBackupDBOFilter(const ResourceBackupDBOFilter& other) = default;
ResourceBackupDBOFilter& ResourceBackupDBOFilter::operator=(const ResourceBackupDBOFilter& other) =
    default;
ResourceBackupDBOFilter::~ResourceBackupDBOFilter() = default;

XIB_DBO_FILTER_CRITERION(ResourceBackupDBOFilter, UID, UID, const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceBackupDBOFilter, resourceUID, ResourceUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceBackupDBOFilter, applicationBackupUID, ApplicationBackupUID,
                         const std::string&)

// ---- ResourceBackupBrowser::Filter

class ResourceBackupBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<ResourceBackupDBOFilter> {};

ResourceBackupBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceBackupBrowser::Filter::Filter(const Filter& other) = default;
ResourceBackupBrowser::Filter& ResourceBackupBrowser::Filter::operator=(const Filter& other) =
    default;
ResourceBackupBrowser::Filter::~Filter() = default;

// The reference points into the shared Impl, so it stays valid only as long as some copy of this
// Filter is alive.
const ResourceBackupDBOFilter& ResourceBackupBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

XIB_BROWSER_FILTER_CRITERION(ResourceBackupBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceBackupBrowser::Filter, resourceUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceBackupBrowser::Filter, applicationBackupUID,
                             const std::string&)

namespace {

// Compile-time description of this kind of object, passed as a template argument to
// Pattern::removeAll and Pattern::BrowserImpl. It inherits KindDefaults and states only what is
// particular to backups: the types, the names, how to create a database object and how to query
// it.
struct ResourceBackupKind : Pattern::KindDefaults {
  using Handle = ResourceBackup;
  using DBO = ResourceBackupDBO;
  using Filter = ResourceBackupBrowser::Filter;
  static constexpr const char* className = "ResourceBackup";
  // The doubled backslash is an escape, so the string holds a single one:
  // Registry\ResourceBackupBrowser.
  static constexpr const char* browserSource = "Registry\\ResourceBackupBrowser";
  static constexpr int browserNextLine = 114;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    const auto& factory = configuration.getDBOFactory();
    // The factory is tested before it is dereferenced, so a configuration without database
    // parameters ends in a readable error instead of a null access. The handle constructors that
    // create their own database object rely on this check.
    if (!factory) XIB_THROW("The registry configuration has no database parameters.");
    return factory->newResourceBackupDBO();
  }
  // The list type is left open, so the calling template picks the container; it must be one that
  // the database object's find accepts.
  template <typename List>
  static void query(DBO& dbo, List& found, const ResourceBackupDBOFilter& filter) {
    dbo.find(found, filter);
  }
};

}  // namespace

// ---- ResourceBackup

class ResourceBackup::Impl : public Pattern::HandleImpl<ResourceBackupDBO> {
 public:
  using HandleImpl::HandleImpl;
};

// The database object is created while the arguments of make_shared are evaluated, so if newDBO
// throws, no Impl has been built.
ResourceBackup::ResourceBackup(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, ResourceBackupKind::newDBO(configuration))) {}

// Links the backup to the resource by UID alone. Nothing else, such as the service ID or
// properties, is taken from the resource here.
ResourceBackup::ResourceBackup(const Controller::RegistryConfiguration& configuration,
                               const Resource& resource)
    : ResourceBackup(configuration) {
  impl_->dbo->setResourceUID(resource.getUID());
}

// Wraps a database object that already exists, so the factory is not consulted and its check does
// not apply. The pointer is taken by value and moved on, which avoids an extra reference count
// update.
ResourceBackup::ResourceBackup(const Controller::RegistryConfiguration& configuration,
                               std::shared_ptr<ResourceBackupDBO> dbo)
    : impl_(std::make_shared<Impl>(configuration, std::move(dbo))) {}

ResourceBackup::ResourceBackup(const ResourceBackup& other) = default;

// Both handles refer to the same Impl afterwards, so a change of tags or backup ID through one is
// visible through the other.
ResourceBackup& ResourceBackup::operator=(const ResourceBackup& other) {
  impl_ = other.impl_;
  return *this;
}

ResourceBackup::~ResourceBackup() = default;

const std::string& ResourceBackup::getUID() const { return impl_->dbo->getUID(); }
const std::string& ResourceBackup::getType() const { return impl_->dbo->getType(); }
RegistryObject::Tags ResourceBackup::getTags() const { return impl_->getTags(); }
void ResourceBackup::addTags(const Tags& tags) { impl_->addTags(tags); }
void ResourceBackup::setTags(const Tags& tags) { impl_->setTags(tags); }
void ResourceBackup::clearTags() { impl_->clearTags(); }
bool ResourceBackup::isEnabled() const { return impl_->dbo->isEnabled(); }

const std::string& ResourceBackup::getResourceUID() const { return impl_->dbo->getResourceUID(); }
const std::string& ResourceBackup::getApplicationBackupUID() const {
  return impl_->dbo->getApplicationBackupUID();
}
const std::string& ResourceBackup::getBackupID() const { return impl_->dbo->getBackupID(); }
// The backup ID is the only one of these backup attributes with a setter on the handle. The
// resource UID is given through the constructor, and the others can only be read here.
void ResourceBackup::setBackupID(const std::string& backupID) { impl_->dbo->setBackupID(backupID); }
std::string ResourceBackup::getParentBackupUID() const { return impl_->dbo->getParentBackupUID(); }
std::string ResourceBackup::getParentResourceUID() const {
  return impl_->dbo->getParentResourceUID();
}
std::string ResourceBackup::getServiceID() const { return impl_->dbo->getServiceID(); }
PropertySet ResourceBackup::getProperties() const { return impl_->dbo->getProperties(); }

bool ResourceBackup::load(const std::string& uid) { return impl_->load(uid); }
std::string ResourceBackup::save() { return impl_->save(ResourceBackupKind::className); }
void ResourceBackup::remove() { impl_->remove(ResourceBackupKind::className); }

// ---- ResourceBackupAccessor

void ResourceBackupAccessor::removeAll(const Controller::RegistryConfiguration& configuration) {
  // No handle is needed: the traits struct tells the template which database object to create.
  Pattern::removeAll<ResourceBackupKind>(configuration);
}

// ---- ResourceBackupBrowser

class ResourceBackupBrowser::Impl : public Pattern::BrowserImpl<ResourceBackupKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

ResourceBackupBrowser::ResourceBackupBrowser(const Controller::RegistryConfiguration& configuration,
                                             const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
// A copied browser shares its Impl with the original, so the two do not iterate independently:
// calling next() on one also moves the other. Construct a second browser to walk the results
// separately.
ResourceBackupBrowser::ResourceBackupBrowser(const ResourceBackupBrowser& other) = default;
ResourceBackupBrowser& ResourceBackupBrowser::operator=(const ResourceBackupBrowser& other) =
    default;
ResourceBackupBrowser::~ResourceBackupBrowser() = default;

// Call browse() first to run the search, then loop on hasNext() and next(); reset() returns to the
// listing already made. next() and reset() can be const because they change only the object behind
// the pointer, not the pointer itself.
void ResourceBackupBrowser::browse() { impl_->browse(); }
bool ResourceBackupBrowser::hasNext() const { return impl_->hasNext(); }
ResourceBackup ResourceBackupBrowser::next() const { return impl_->next(); }
void ResourceBackupBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& ResourceBackupBrowser::getUIDs() const {
  return impl_->listedUIDs();
}

}  // namespace Registry
}  // namespace Xib
