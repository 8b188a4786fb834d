// A resource that the panel hands out: the operations of a provisioning resource, implemented by
// the panel, plus the variables it gives a package script. Holds no data; deleting through this
// interface destroys the object by its dynamic type. Every operation may raise
// Xib::Hosting::Exception, which provisioning lets pass unchanged.
#pragma once

#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT Resource {
 public:
  Resource();
  Resource(const Resource& other);
  Resource& operator=(const Resource& other);

  virtual std::string id() const = 0;
  virtual std::string resourceType() const = 0;
  virtual std::string resourceBaseType() const = 0;
  virtual boost::optional<Provision::ResourceDescriptor> resourceDescriptor() const = 0;
  virtual void provision(const Provision::ResourceConfiguration& configuration,
                         const boost::optional<std::string>& consumer) = 0;
  virtual void configure(const Provision::ResourceConfiguration& configuration) = 0;
  virtual void disable() = 0;
  virtual void enable() = 0;
  virtual void unprovision(const boost::optional<std::string>& consumer) = 0;
  virtual std::string createBackup() = 0;
  virtual void restoreBackup(const std::string& backupId) = 0;
  virtual void removeBackup(const std::string& backupId) = 0;
  // `prefix`: the identifier of the requirement the resource satisfies. Returns a new map;
  // by default an empty one.
  virtual Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const;
  virtual ~Resource();
};

}  // namespace Hosting
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(boost::shared_ptr<Xib::Hosting::Resource>);
