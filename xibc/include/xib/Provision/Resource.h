// A provisioned resource as the provisioning engine handles it: an application resource, a
// hosting resource behind its adapter, a licence decorator, or the panel's own kind. Holds no
// data; deleting through this interface destroys the object by its dynamic type.
#pragma once

#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT Resource {
 public:
  Resource();
  Resource(const Resource& other);
  // Copies nothing: the interface holds no state.
  Resource& operator=(const Resource& other);

  // Stable for the resource's life, across calls and processes.
  virtual std::string id() const = 0;
  virtual std::string resourceType() const = 0;
  virtual std::string resourceBaseType() const = 0;
  virtual boost::optional<ResourceDescriptor> resourceDescriptor() const = 0;
  // `consumer`: the identifier of the application resource that will use the resource.
  virtual void provision(const ResourceConfiguration& configuration,
                         const boost::optional<std::string>& consumer) = 0;
  virtual void configure(const ResourceConfiguration& configuration) = 0;
  virtual void disable() = 0;
  virtual void enable() = 0;
  virtual void unprovision(const boost::optional<std::string>& consumer) = 0;
  // The backup's identifier; empty when there was nothing to back up.
  virtual std::string createBackup() = 0;
  virtual void restoreBackup(const std::string& backupId) = 0;
  virtual void removeBackup(const std::string& backupId) = 0;
  virtual ~Resource();
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(boost::shared_ptr<Xib::Provision::Resource>);
