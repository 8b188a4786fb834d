// The shared record behind ResourceReference handles and what the engine and the scenario do
// with it directly.
#pragma once

#include "provision/ApplicationResourceImpl.h"
#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Provision/ResourceReference.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class XIB_NO_EXPORT ResourceReference::Impl {
 public:
  Impl(const std::weak_ptr<ApplicationResource::Impl>& owner,
       const ResourceConfiguration& configuration, const boost::optional<std::string>& id);
  static std::shared_ptr<Impl> make(const std::weak_ptr<ApplicationResource::Impl>& owner,
                                    const ResourceConfiguration& configuration,
                                    const boost::optional<std::string>& id);

  // Weak, so a reference does not keep its owner alive; ownerResource() throws once the owner is
  // gone.
  std::weak_ptr<ApplicationResource::Impl> owner;
  ResourceConfiguration configuration;
  boost::optional<std::string> requirementId;
  boost::shared_ptr<Resource> resource;
  // While provisioned, this is the resource waiting to take over from the current one.
  boost::shared_ptr<Resource> replacementResource;
  boost::shared_ptr<ResourceBroker> broker;
  Util::SharedList<boost::shared_ptr<Resource>> possibleResources;
  bool provisioned = false;
  // The constructor overwrites this default according to the state of the owner.
  bool toProvision = false;
  bool toConfigure = false;
  bool toUnprovision = false;
  bool toReprovision = false;
  // Empty means there is no answer yet; isPossible() returns false if it is still empty at the
  // end.
  boost::optional<bool> possible;
  Util::SharedModifiableList<Issue> issues;
  // Weak because a strong pointer to itself would keep the record alive for ever. Only make()
  // fills it, so create records there if handle() is to work.
  std::weak_ptr<Impl> weakSelf;

  ApplicationResource ownerResource() const;
  ResourceReference handle();
  bool isOptional() const;
  bool isPossible();
  void setResource(const boost::shared_ptr<Resource>& chosen,
                   const boost::optional<bool>& possibility);
  void setBroker(const boost::shared_ptr<ResourceBroker>& value) { broker = value; }
  void setPossibleResources(const Util::SharedList<boost::shared_ptr<Resource>>& list) {
    possibleResources = list;
  }
  void setPossible(bool value) { possible = value; }
  // Clears just the mark that has now been carried out: toProvision for true, toUnprovision for
  // false.
  void setProvisioned(bool value);
  void markToProvision(bool value, bool prepare);
  void markToConfigure(bool value, bool prepare);
  void markToUnprovision(bool value);
  void markToReprovision(bool value);
  // Issues pile up, repeats included, until clearIssues() is called.
  void addIssue(const Issue& issue) { issues.push_back(issue); }
  void clearIssues() { issues.clear(); }
};

}  // namespace Provision
}  // namespace Xib
