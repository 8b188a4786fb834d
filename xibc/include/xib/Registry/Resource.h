// A resource of an application instance in the registry, and the accessor with the
// controller's privileged operations on resources.
//
// Resource is a handle: copies share one database object, so a change made through one copy
// is seen through every copy. Setters change the object in memory; save() stores it inside a
// registry transaction. Not synchronised: copies that share an object are used by one thread
// at a time.
#pragma once

#include "xib/Registry/Property.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Controller {
class RegistryConfiguration;
}
namespace Registry {

class Application;
class ResourceDBO;

class XIB_EXPORT Resource : public RegistryObject {
 public:
  // A new resource, not stored; its UID is empty until the first save.
  explicit Resource(const Controller::RegistryConfiguration& configuration);
  // A new child of `parent`: the parent's application UID and UID, then the service ID.
  Resource(const Controller::RegistryConfiguration& configuration, const Resource& parent,
           const std::string& serviceID);
  // A new top-level resource of `application`.
  Resource(const Controller::RegistryConfiguration& configuration, const Application& application,
           const std::string& serviceID);
  // Wraps a database object (its type is kept).
  Resource(const Controller::RegistryConfiguration& configuration,
           const std::shared_ptr<ResourceDBO>& dbo);
  Resource(const Resource& other);
  Resource& operator=(const Resource& other);
  ~Resource() override;

  const std::string& getUID() const override;
  const std::string& getType() const override;
  // Raise on a resource that is not stored.
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  bool isEnabled() const override;
  void enable();
  void disable();

  const std::string& getApplicationUID() const;
  // Forgets the resource type.
  void setApplicationUID(const std::string& applicationUID);
  // Empty for a top-level resource.
  const std::string& getParentUID() const;
  const std::string& getServiceID() const;
  // Forgets the resource type.
  void setServiceID(const std::string& serviceID);
  // The type set, else the type the application's package declares for the service, else
  // empty.
  std::string getResourceType() const;
  void setResourceType(const std::string& resourceType);
  // Password settings of the service in clear text. Raise on a resource that is not stored.
  PropertySet getProperties() const;
  void setProperties(const PropertySet& properties);
  // Locks the stored resource's row and its settings' rows until the end of the thread's open
  // registry transaction and returns its settings as committed now, password settings in clear
  // text (ResourceDBO::lockStoredProperties). Raise on a resource that is not stored.
  PropertySet lockStoredProperties();
  // Raise on a resource that is not stored.
  ResourceReferences getResourceReferences() const;
  void addResourceReference(const ResourceReference& reference);
  void setResourceReferences(const ResourceReferences& references);

  // Fills this object from the stored resource; false when no resource has that UID.
  bool load(const std::string& uid);
  // Stores the resource inside a registry transaction and returns its UID. On failure the
  // transaction is rolled back and the exception rethrown.
  std::string save();
  void remove();

  struct Impl;

 private:
  friend class ResourceAccessor;
  // Makes handles on bodies made elsewhere (the browser's, side by side).
  friend struct ResourceHandles;
  explicit Resource(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceAccessor {
 public:
  ResourceAccessor() = default;
  ResourceAccessor(const ResourceAccessor&) {}
  ResourceAccessor& operator=(const ResourceAccessor&) { return *this; }

  // Deletes every resource record (joins the thread's registry transaction when one is open).
  void removeAll(const Controller::RegistryConfiguration& configuration);
  // Only GUID text; the UID is stored at the resource's next save.
  void setUID(Resource& resource, const std::string& uid);
};

}  // namespace Registry
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Registry::Resource);
