// A broker that the panel supplies: the questions of a provisioning broker, asked in hosting
// types. Holds no data. Issue lists are handles: what the broker appends is seen by the caller.
#pragma once

#include "xib/Hosting/Issue.h"
#include "xib/Hosting/Resource.h"
#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Provision/ResourceTemplate.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT ResourceBroker {
 public:
  ResourceBroker();
  ResourceBroker(const ResourceBroker& other);
  ResourceBroker& operator=(const ResourceBroker& other);

  virtual bool isResourceConfigurationCompatible(
      const Provision::ResourceConfiguration& configuration,
      Util::SharedModifiableList<Issue> issues) = 0;
  virtual Util::SharedList<Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) = 0;
  virtual bool isResourceCompatibleWithConfiguration(
      const Resource& resource, const Provision::ResourceConfiguration& configuration,
      Util::SharedModifiableList<Issue> issues) = 0;
  virtual Util::SharedList<boost::shared_ptr<Resource>> getResourcesCompatibleWithConfiguration(
      const Provision::ResourceConfiguration& configuration) = 0;
  virtual boost::shared_ptr<Resource> newResource(
      const Provision::ResourceConfiguration& configuration) = 0;
  virtual bool resourceExists(const std::string& resourceId) = 0;
  virtual boost::shared_ptr<Resource> getResource(const std::string& resourceId,
                                                  boost::optional<std::string> consumer) = 0;
  virtual ~ResourceBroker();
};

}  // namespace Hosting
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(boost::shared_ptr<Xib::Hosting::ResourceBroker>);
