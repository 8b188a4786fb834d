// One resource that an application resource needs: the requirement it satisfies, the resource
// and broker chosen for it, and the actions pending on it. A value handle over a shared record;
// the provision scenario makes the records, the engine acts on them.
#pragma once

#include "xib/Hosting/Resource.h"
#include "xib/Meta/RequirementInfo.h"
#include "xib/Provision/Issue.h"
#include "xib/Provision/Resource.h"
#include "xib/Provision/ResourceBroker.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT ResourceReference {
 public:
  class Impl;

  explicit ResourceReference(const std::shared_ptr<Impl>& impl);
  ResourceReference(const ResourceReference& other);
  ResourceReference& operator=(const ResourceReference& other);
  ~ResourceReference();

  std::string requirementResourceType() const;
  Util::SharedList<Meta::RequirementInfo> requirementInfo() const;
  boost::optional<std::string> requirementId() const;
  // Only a single optional licensing or service requirement makes a reference optional.
  bool isOptional() const;
  bool isResourceProvisioned() const;
  bool isPossible() const;
  boost::shared_ptr<Resource> resource() const;
  boost::shared_ptr<ResourceBroker> resourceBroker() const;
  // The panel's resource behind the chosen one, or empty.
  boost::shared_ptr<Hosting::Resource> hostingResource() const;
  Util::SharedList<boost::shared_ptr<Resource>> possibleResources() const;
  Util::SharedList<boost::shared_ptr<Hosting::Resource>> possibleHostingResources() const;
  Util::SharedList<Issue> provisionIssues(const boost::optional<std::string>& language) const;

  void setResource(const boost::shared_ptr<Resource>& resource);
  void setHostingResource(const boost::shared_ptr<Hosting::Resource>& resource);
  void setToProvisionResource();
  void setNotToProvisionResource();
  void setToConfigureResource();
  void setToUnprovisionResource();
  void setToReprovisionResource();

  Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::ResourceReference);
