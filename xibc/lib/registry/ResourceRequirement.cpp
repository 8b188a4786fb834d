/*
 * Implements the requirement record of a resource, with the filter and browser that find such
 * records. The record passes its fields through to a database object, while saving, removing and
 * loading by UID go through the common handle body. The browser takes its criteria from the filter
 * and its creation and query steps from ResourceRequirementKind. Run browse() first, then test
 * hasNext() before next(). Copies of a record, a filter or a browser share one body.
 */
#include "xib/Registry/ResourceRequirement.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Registry/ResourceRequirementDBO.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Registry {

namespace {

// Stands outside the kind so that the record's constructor and the browser's kind create database
// objects in the same way. It throws when the configuration has no factory, before anything is
// created.
std::shared_ptr<ResourceRequirementDBO> newRequirementDBO(
    const Controller::RegistryConfiguration& configuration) {
  const auto& factory = configuration.getDBOFactory();
  if (!factory) XIB_THROW("The registry configuration has no database parameters.");
  return factory->newResourceRequirementDBO();
}

// Adapts requirements to the browser template. Unlike the kind for logs it declares no uidOf, so
// it adds no rule of its own for identifiers.
struct ResourceRequirementKind : Pattern::KindDefaults {
  using Handle = ResourceRequirement;
  using DBO = ResourceRequirementDBO;
  using Filter = ResourceRequirementBrowser::Filter;
  static constexpr const char* className = "ResourceRequirement";
  static constexpr const char* browserSource = "Registry\\ResourceRequirementBrowser";
  static constexpr int browserNextLine = 116;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return newRequirementDBO(configuration);
  }
  // The filter comes by reference and is handed to the database object unchanged; matching is left
  // to find().
  template <typename List>
  static void query(DBO& dbo, List& found, const ResourceRequirementDBOFilter& filter) {
    dbo.find(found, filter);
  }
};

}  // namespace

class ResourceRequirement::Impl : public Pattern::HandleImpl<ResourceRequirementDBO> {
 public:
  using HandleImpl::HandleImpl;
};

ResourceRequirement::ResourceRequirement(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, newRequirementDBO(configuration))) {}

// Wraps an object that already exists, without asking the factory. Caller and record share it, so
// a change made through one is visible through the other.
ResourceRequirement::ResourceRequirement(const Controller::RegistryConfiguration& configuration,
                                         const std::shared_ptr<ResourceRequirementDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

ResourceRequirement::ResourceRequirement(const ResourceRequirement& other) = default;
ResourceRequirement& ResourceRequirement::operator=(const ResourceRequirement& other) = default;
ResourceRequirement::~ResourceRequirement() = default;

// These getters return references obtained from the database object. Copy the string if it has to
// outlive the record or a later change to the field.
const std::string& ResourceRequirement::getUID() const { return impl_->dbo->getUID(); }
const std::string& ResourceRequirement::getType() const { return impl_->dbo->getType(); }
const std::string& ResourceRequirement::getName() const { return impl_->dbo->getName(); }
const std::string& ResourceRequirement::getBranch() const { return impl_->dbo->getBranch(); }
void ResourceRequirement::setUID(const std::string& uid) { impl_->dbo->setUID(uid); }
void ResourceRequirement::setType(const std::string& type) { impl_->dbo->setType(type); }
void ResourceRequirement::setName(const std::string& name) { impl_->dbo->setName(name); }
void ResourceRequirement::setBranch(const std::string& branch) { impl_->dbo->setBranch(branch); }

bool ResourceRequirement::load(const std::string& uid) { return impl_->load(uid); }
// Goes straight to the database object, whereas the overload for a UID goes through the handle
// body. Work added to the body's load does not reach this one.
bool ResourceRequirement::load(int id) { return impl_->dbo->load(id); }

// The database object refuses every save: this logs, rolls back and rethrows.
std::string ResourceRequirement::save() { return impl_->save(ResourceRequirementKind::className); }

// The class name is passed along so that the shared code can tell which kind of record it is
// working on.
void ResourceRequirement::remove() { impl_->remove(ResourceRequirementKind::className); }

// ---- browser filter

class ResourceRequirementBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<ResourceRequirementDBOFilter> {};

ResourceRequirementBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceRequirementBrowser::Filter::Filter(const Filter& other) = default;
ResourceRequirementBrowser::Filter& ResourceRequirementBrowser::Filter::operator=(
    const Filter& other) = default;
ResourceRequirementBrowser::Filter::~Filter() = default;

// The names are the same as the criteria of ResourceRequirementDBOFilter, which this filter keeps
// in its body.
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBrowser::Filter, resourceUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBrowser::Filter, resourceType, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceRequirementBrowser::Filter, withBranch, bool)

const ResourceRequirementDBOFilter& ResourceRequirementBrowser::Filter::getDBOFilter() const {
  // Returns a reference into the body, valid while this filter or a copy of it exists.
  return impl_->dboFilter;
}

// ---- browser

class ResourceRequirementBrowser::Impl : public Pattern::BrowserImpl<ResourceRequirementKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

// The filter is given once, at construction; browse() takes no criteria.
ResourceRequirementBrowser::ResourceRequirementBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}

ResourceRequirementBrowser::ResourceRequirementBrowser(const ResourceRequirementBrowser& other) =
    default;
ResourceRequirementBrowser& ResourceRequirementBrowser::operator=(
    const ResourceRequirementBrowser& other) = default;
ResourceRequirementBrowser::~ResourceRequirementBrowser() = default;

void ResourceRequirementBrowser::browse() { impl_->browse(); }
bool ResourceRequirementBrowser::hasNext() const { return impl_->hasNext(); }
ResourceRequirement ResourceRequirementBrowser::next() const { return impl_->next(); }
void ResourceRequirementBrowser::reset() const { impl_->reset(); }
// The list belongs to the browser's body and is returned without a copy. Take a copy if it must
// outlive the browser.
const std::vector<std::string>& ResourceRequirementBrowser::getUIDs() const {
  return impl_->listedUIDs();
}

}  // namespace Registry
}  // namespace Xib
