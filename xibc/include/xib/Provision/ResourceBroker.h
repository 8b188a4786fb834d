// A source of provisioning resources. Holds no data. Issue lists are handles: what a broker
// appends to the list it is given is seen by the caller.
#pragma once

#include "xib/Provision/Issue.h"
#include "xib/Provision/Resource.h"
#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Provision/ResourceTemplate.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT ResourceBroker {
 public:
  ResourceBroker();
  ResourceBroker(const ResourceBroker& other);
  ResourceBroker& operator=(const ResourceBroker& other);

  // Whether the broker can supply resources of this configuration at all; the reasons against
  // are appended to `issues`.
  virtual bool isResourceConfigurationCompatible(const ResourceConfiguration& configuration,
                                                 Util::SharedModifiableList<Issue> issues) = 0;
  virtual Util::SharedList<ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) = 0;
  virtual bool isResourceCompatibleWithConfiguration(const Resource& resource,
                                                     const ResourceConfiguration& configuration,
                                                     Util::SharedModifiableList<Issue> issues) = 0;
  // The preferred first.
  virtual Util::SharedList<boost::shared_ptr<Resource>> getResourcesCompatibleWithConfiguration(
      const ResourceConfiguration& configuration) = 0;
  // An empty pointer: the broker cannot make such a resource.
  virtual boost::shared_ptr<Resource> newResource(const ResourceConfiguration& configuration) = 0;
  virtual bool resourceExists(const std::string& resourceId) = 0;
  virtual boost::shared_ptr<Resource> getResource(const std::string& resourceId,
                                                  boost::optional<std::string> consumer) = 0;
  virtual ~ResourceBroker();
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(boost::shared_ptr<Xib::Provision::ResourceBroker>);
