// A hosting broker seen as a provisioning broker: questions go to the panel's broker, every
// resource it hands out comes back wrapped in a HostingResource, and the issues it reports are
// appended to the caller's list as hosting issues about the configuration's resource type.
#pragma once

#include "xib/Hosting/ResourceBroker.h"
#include "xib/Provision/ResourceBroker.h"
#include "xib/xib_export.h"

#include <boost/shared_ptr.hpp>

namespace Xib {
namespace Provision {

class XIB_EXPORT HostingResourceBroker : public ResourceBroker {
 public:
  // `broker` must not be empty.
  explicit HostingResourceBroker(const boost::shared_ptr<Hosting::ResourceBroker>& broker);
  ~HostingResourceBroker() override;

  bool isResourceConfigurationCompatible(const ResourceConfiguration& configuration,
                                         Util::SharedModifiableList<Issue> issues) override;
  Util::SharedList<ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  // `resource` must be a HostingResource; any other kind raises Xib::Util::Exception.
  bool isResourceCompatibleWithConfiguration(const Resource& resource,
                                             const ResourceConfiguration& configuration,
                                             Util::SharedModifiableList<Issue> issues) override;
  // One entry per hosting resource, in order; an empty hosting pointer stays empty.
  Util::SharedList<boost::shared_ptr<Resource>> getResourcesCompatibleWithConfiguration(
      const ResourceConfiguration& configuration) override;
  boost::shared_ptr<Resource> newResource(const ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Resource> getResource(const std::string& resourceId,
                                          boost::optional<std::string> consumer) override;

 private:
  HostingResourceBroker(const HostingResourceBroker&) = delete;
  HostingResourceBroker& operator=(const HostingResourceBroker&) = delete;

  boost::shared_ptr<Hosting::ResourceBroker> broker_;
};

}  // namespace Provision
}  // namespace Xib
