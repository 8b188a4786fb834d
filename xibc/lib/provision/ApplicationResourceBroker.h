// The broker that an existing application counts as in the engine's broker list. It answers
// with fixed answers and never consults the application: every configuration and resource is
// compatible, it offers no configuration or resource, knows no resource by id and makes none.
// Made only by the engine; not part of the panel's interface.
#pragma once

#include "xib/Provision/ResourceBroker.h"

namespace Xib {
namespace Provision {

class Application;

class ApplicationResourceBroker : public ResourceBroker {
 public:
  ApplicationResourceBroker();
  // Keeps nothing of the application: none of the answers depends on it.
  explicit ApplicationResourceBroker(const Application& application);
  ~ApplicationResourceBroker() override;

  bool isResourceConfigurationCompatible(const ResourceConfiguration& configuration,
                                         Util::SharedModifiableList<Issue> issues) override;
  Util::SharedList<ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  bool isResourceCompatibleWithConfiguration(const Resource& resource,
                                             const ResourceConfiguration& configuration,
                                             Util::SharedModifiableList<Issue> issues) override;
  Util::SharedList<boost::shared_ptr<Resource>> getResourcesCompatibleWithConfiguration(
      const ResourceConfiguration& configuration) override;
  boost::shared_ptr<Resource> newResource(const ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Resource> getResource(const std::string& resourceId,
                                          boost::optional<std::string> consumer) override;
};

}  // namespace Provision
}  // namespace Xib
