/*
 * Implements the resource handle as a thin front over a shared implementation object, which in
 * turn holds the database object. Plain attributes are read and written straight on that database
 * object, while tags, loading, saving and removal go through the implementation. The constructors
 * differ in where the database object comes from and which links to an application or parent are
 * filled in. Setters change only what the handle holds; save() is the separate step that follows
 * them.
 */
#include "xib/Registry/Resource.h"

#include "registry/ResourceImpl.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/Util/Exception.h"

#include <utility>

XIB_INSTANTIATE_SHARED_LIST(Xib::Registry::Resource);

namespace Xib {
namespace Registry {

namespace {

const char kClassName[] = "Resource";

std::shared_ptr<ResourceDBO> newDBO(const Controller::RegistryConfiguration& configuration) {
  return configuration.getDBOFactory()->newResourceDBO();
}

}  // namespace

// Every constructor that starts a new resource delegates here, so this is the one place that sets
// the type. The constructors taking a ready database object or Impl leave the type as they find
// it.
Resource::Resource(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, newDBO(configuration))) {
  impl_->dbo->setType("xib.resource");
}

// A child takes its application UID from the parent, so both belong to the same application. Both
// UIDs are read once, at construction, so the parent needs its final values by then.
Resource::Resource(const Controller::RegistryConfiguration& configuration, const Resource& parent,
                   const std::string& serviceID)
    : Resource(configuration) {
  impl_->dbo->setApplicationUID(parent.getApplicationUID());
  impl_->dbo->setParentUID(parent.getUID());
  impl_->dbo->setServiceID(serviceID);
}

// Makes a resource directly under an application: the parent UID is left unset, unlike in the
// constructor above.
Resource::Resource(const Controller::RegistryConfiguration& configuration,
                   const Application& application, const std::string& serviceID)
    : Resource(configuration) {
  impl_->dbo->setApplicationUID(application.getUID());
  impl_->dbo->setServiceID(serviceID);
}

Resource::Resource(const Controller::RegistryConfiguration& configuration,
                   const std::shared_ptr<ResourceDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

Resource::Resource(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Resource::Resource(const Resource& other) = default;

// Assignment shares the Impl instead of copying its contents. After a = b, a setter called on a
// also changes what b returns, and the Impl that a held before lives on only if another handle
// still uses it.
Resource& Resource::operator=(const Resource& other) {
  impl_ = other.impl_;
  return *this;
}

Resource::~Resource() = default;

const std::string& Resource::getUID() const { return impl_->dbo->getUID(); }
const std::string& Resource::getType() const { return impl_->dbo->getType(); }
bool Resource::isEnabled() const { return impl_->dbo->isEnabled(); }
void Resource::enable() { impl_->dbo->enable(); }
void Resource::disable() { impl_->dbo->disable(); }

Resource::Tags Resource::getTags() const { return impl_->getTags(); }
void Resource::addTags(const Tags& tags) { impl_->addTags(tags); }
void Resource::setTags(const Tags& tags) { impl_->setTags(tags); }
void Resource::clearTags() { impl_->clearTags(); }

const std::string& Resource::getApplicationUID() const { return impl_->dbo->getApplicationUID(); }

void Resource::setApplicationUID(const std::string& applicationUID) {
  impl_->dbo->setApplicationUID(applicationUID);
}

const std::string& Resource::getParentUID() const { return impl_->dbo->getParentUID(); }
const std::string& Resource::getServiceID() const { return impl_->dbo->getServiceID(); }
void Resource::setServiceID(const std::string& serviceID) { impl_->dbo->setServiceID(serviceID); }
std::string Resource::getResourceType() const { return impl_->dbo->getResourceType(); }

void Resource::setResourceType(const std::string& resourceType) {
  impl_->dbo->setResourceType(resourceType);
}

PropertySet Resource::getProperties() const { return impl_->dbo->getProperties(); }

void Resource::setProperties(const PropertySet& properties) {
  impl_->dbo->setProperties(properties);
}

PropertySet Resource::lockStoredProperties() { return impl_->dbo->lockStoredProperties(); }

ResourceReferences Resource::getResourceReferences() const {
  return impl_->dbo->getResourceReferences();
}

void Resource::addResourceReference(const ResourceReference& reference) {
  impl_->dbo->addResourceReference(reference);
}

void Resource::setResourceReferences(const ResourceReferences& references) {
  impl_->dbo->setResourceReferences(references);
}

bool Resource::load(const std::string& uid) { return impl_->load(uid); }
std::string Resource::save() { return impl_->save(kClassName); }
void Resource::remove() { impl_->remove(kClassName); }

// The temporary resource exists only to get a database object from the configuration's factory.
// The call goes directly to that object and bypasses Impl::remove, which handles a single
// resource.
void ResourceAccessor::removeAll(const Controller::RegistryConfiguration& configuration) {
  Resource(configuration).impl_->dbo->removeAll();
}

// Resource itself defines no UID setter here, so code that must impose a UID goes through this
// accessor. All handles sharing the Impl see the new UID.
void ResourceAccessor::setUID(Resource& resource, const std::string& uid) {
  resource.impl_->dbo->setUID(uid);
}

}  // namespace Registry
}  // namespace Xib
