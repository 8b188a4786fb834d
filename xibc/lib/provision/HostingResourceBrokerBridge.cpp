/*
 * Adapts the hosting side's resources and brokers to this library's Resource and ResourceBroker
 * interfaces. Calls on a resource adapter pass through target(), which refuses an empty adapter,
 * and go on unchanged to the hosting object it shares. The broker adapter forwards its questions
 * to the hosting broker, wraps resources on the way out and unwraps them on the way in. Issues
 * travel one way: the hosting broker fills a list of its own type, which is then translated and
 * appended to the caller's list.
 */
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/HostingResourceBroker.h"
#include "xib/Util/Exception.h"

#include <typeinfo>

namespace Xib {
namespace Provision {

// A null resource is accepted here and only noticed when target() is first used, so building an
// adapter never throws for that reason.
HostingResource::HostingResource(const boost::shared_ptr<Hosting::Resource>& resource)
    : resource_(resource) {}
HostingResource::HostingResource(const HostingResource& other) = default;
// Copies share one hosting resource: provisioning or disabling through one adapter acts on the
// same object that the other holds.
HostingResource& HostingResource::operator=(const HostingResource& other) {
  resource_ = other.resource_;
  return *this;
}
HostingResource::~HostingResource() = default;

boost::shared_ptr<Hosting::Resource> HostingResource::hostingResource() const { return resource_; }

// An adapter over nothing answers with an error rather than a null dereference.
Hosting::Resource& HostingResource::target() const {
  if (!resource_) XIB_THROW("hosting resource adapter holds no hosting resource");
  return *resource_;
}

std::string HostingResource::id() const { return target().id(); }
std::string HostingResource::resourceType() const { return target().resourceType(); }
std::string HostingResource::resourceBaseType() const { return target().resourceBaseType(); }
boost::optional<ResourceDescriptor> HostingResource::resourceDescriptor() const {
  return target().resourceDescriptor();
}
void HostingResource::provision(const ResourceConfiguration& configuration,
                                const boost::optional<std::string>& consumer) {
  target().provision(configuration, consumer);
}
void HostingResource::configure(const ResourceConfiguration& configuration) {
  target().configure(configuration);
}
void HostingResource::disable() { target().disable(); }
void HostingResource::enable() { target().enable(); }
void HostingResource::unprovision(const boost::optional<std::string>& consumer) {
  target().unprovision(consumer);
}
std::string HostingResource::createBackup() { return target().createBackup(); }
void HostingResource::restoreBackup(const std::string& backupId) {
  target().restoreBackup(backupId);
}
void HostingResource::removeBackup(const std::string& backupId) { target().removeBackup(backupId); }

namespace {

// Appends to `issues` without clearing it, so entries the caller gathered earlier stay. The
// resource type comes from the configuration asked about, and the hosting flag lets readers tell
// these entries from issues raised on this side.
void appendHostingIssues(const Util::SharedList<Hosting::Issue>& reported,
                         const std::string& resourceType,
                         Util::SharedModifiableList<Issue>& issues) {
  for (const Hosting::Issue& hosting : reported) {
    Issue issue;
    issue.issueCode = hosting.issueCode;
    issue.issueMessage = hosting.issueMessage;
    issue.repairMessage = hosting.repairMessage;
    issue.isHostingIssue = true;
    issue.resourceType = resourceType;
    issues.push_back(issue);
  }
}

boost::shared_ptr<Resource> wrap(const boost::shared_ptr<Hosting::Resource>& resource) {
  // Null stays null, so a caller can test the result for "no such resource". An adapter around
  // null would pass that test and throw only on its first use. Each call makes a new adapter, so
  // compare resources by id and not by pointer.
  if (!resource) return boost::shared_ptr<Resource>();
  return boost::shared_ptr<Resource>(new HostingResource(resource));
}

}  // namespace

HostingResourceBroker::HostingResourceBroker(
    const boost::shared_ptr<Hosting::ResourceBroker>& broker)
    : broker_(broker) {
  // Checked once here, which is why the methods below use broker_ without a test.
  if (!broker_) XIB_THROW("hosting resource broker adapter made without a hosting broker");
}

HostingResourceBroker::~HostingResourceBroker() = default;

bool HostingResourceBroker::isResourceConfigurationCompatible(
    const ResourceConfiguration& configuration, Util::SharedModifiableList<Issue> issues) {
  Util::SharedModifiableList<Hosting::Issue> reported;
  const bool compatible = broker_->isResourceConfigurationCompatible(configuration, reported);
  // Issues are passed on whatever the verdict, so a compatible configuration can still come back
  // with entries in the list.
  appendHostingIssues(reported, configuration.resourceType, issues);
  return compatible;
}

Util::SharedList<ResourceTemplate> HostingResourceBroker::getCompatibleResourceConfigurations(
    const std::string& resourceType) {
  return broker_->getCompatibleResourceConfigurations(resourceType);
}

bool HostingResourceBroker::isResourceCompatibleWithConfiguration(
    const Resource& resource, const ResourceConfiguration& configuration,
    Util::SharedModifiableList<Issue> issues) {
  // Only an adapter made of this class can be unwrapped for the hosting broker. The pointer form
  // of the cast gives null for other kinds, which becomes a readable error instead of
  // std::bad_cast.
  const HostingResource* adapter = dynamic_cast<const HostingResource*>(&resource);
  if (adapter == nullptr) {
    XIB_THROW(std::string("passed object of type ") + typeid(const Resource*).name() +
              " is not of hosting resource type");
  }
  // The local pointer keeps the hosting resource alive during the broker call. It bypasses
  // target(), so the empty adapter has to be tested here again.
  boost::shared_ptr<Hosting::Resource> hosting = adapter->hostingResource();
  if (!hosting) XIB_THROW("hosting resource adapter holds no hosting resource");
  Util::SharedModifiableList<Hosting::Issue> reported;
  const bool compatible =
      broker_->isResourceCompatibleWithConfiguration(*hosting, configuration, reported);
  appendHostingIssues(reported, configuration.resourceType, issues);
  return compatible;
}

Util::SharedList<boost::shared_ptr<Resource>>
HostingResourceBroker::getResourcesCompatibleWithConfiguration(
    const ResourceConfiguration& configuration) {
  Util::SharedModifiableList<boost::shared_ptr<Resource>> resources;
  for (const boost::shared_ptr<Hosting::Resource>& hosting :
       broker_->getResourcesCompatibleWithConfiguration(configuration)) {
    // A null entry from the hosting broker stays in the list as null, so the number and order of
    // the results are kept.
    resources.push_back(wrap(hosting));
  }
  return resources;
}

boost::shared_ptr<Resource> HostingResourceBroker::newResource(
    const ResourceConfiguration& configuration) {
  return wrap(broker_->newResource(configuration));
}

bool HostingResourceBroker::resourceExists(const std::string& resourceId) {
  return broker_->resourceExists(resourceId);
}

boost::shared_ptr<Resource> HostingResourceBroker::getResource(
    const std::string& resourceId, boost::optional<std::string> consumer) {
  return wrap(broker_->getResource(resourceId, consumer));
}

}  // namespace Provision
}  // namespace Xib
