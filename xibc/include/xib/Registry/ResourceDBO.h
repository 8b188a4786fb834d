// The database object of one resource: its registry-object part (UID, type "xib.resource",
// enabled flag, tags, properties) and its row of "xib_resource" (application, parent
// resource, service ID, resource type), with its references to other resources.
//
// Made transient by the factory (DBOAbstractFactory::newResourceDBO); used by one thread at a
// time. Every operation takes the calling thread's registry session, so inside a registry
// transaction its work commits with the transaction. Properties are held in clear text; the
// values of the service's password settings are stored encrypted.
#pragma once

#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class ResourceDBOFilter;

class XIB_EXPORT ResourceDBO : public RegistryObjectDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceDBO>>;

  // Only GUID text ("Invalid UUID '...'." otherwise); the UID is stored at the first save.
  virtual void setUID(const std::string& uid) = 0;
  virtual const std::string& getServiceID() const = 0;
  // Forgets a known resource type.
  virtual void setServiceID(const std::string& serviceID) = 0;
  // The known type; when none is known and both application UID and service ID are set, the
  // type that the application's package declares for the service, looked up once; else empty.
  virtual std::string getResourceType() = 0;
  virtual void setResourceType(const std::string& resourceType) = 0;
  virtual const std::string& getParentUID() const = 0;
  virtual void setParentUID(const std::string& parentUID) = 0;
  // Loaded from the stored links on first use (the parent link included); raise on a
  // resource that is not stored.
  virtual ResourceReferences getResourceReferences() = 0;
  virtual void addResourceReference(const ResourceReference& reference) = 0;
  // Locks the stored resource's row and its settings' rows until the end of the thread's open
  // registry transaction and returns its settings as committed now (whatever the transaction
  // read before), password settings in clear text as getProperties gives them: a save of the
  // resource's tags or settings elsewhere waits for that transaction. The object's own
  // properties stay as they are. Raises on a resource that is not stored, and, saying so, when
  // another transaction holds the rows for longer than the registry's lock wait.
  virtual PropertySet lockStoredProperties() = 0;
  // Written at the next save: exactly these references stay linked, besides the parent.
  virtual void setResourceReferences(const ResourceReferences& references) = 0;
  virtual const std::string& getApplicationUID() const = 0;
  // Forgets a known resource type.
  virtual void setApplicationUID(const std::string& applicationUID) = 0;
  // Inserts or updates and commits; returns the id of the resource row. A failure is logged,
  // rolled back and rethrown.
  virtual int save() = 0;
  // False, and nothing changes, when no resource has that UID.
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded object per matching resource; `out` keeps what it held.
  virtual void query(List& out, const ResourceDBOFilter& filter) = 0;
  // Deletes the resource, its links to other resources and its registry object. Refused while
  // other resources are its children or refer to it.
  virtual void remove() = 0;
  // Deletes every resource record.
  virtual void removeAll() = 0;
};

}  // namespace Registry
}  // namespace Xib
