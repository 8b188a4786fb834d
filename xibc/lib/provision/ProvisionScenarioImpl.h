// The shared record behind ProvisionScenario handles.
#pragma once

#include "provision/ApplicationResourceImpl.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Registry/ResourceReference.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Provision {

// One entry of a requirement plan: what to ask for, and for which requirement.
using PlanEntry = std::pair<ResourceConfiguration, std::string>;
using Plan = std::vector<PlanEntry>;

class XIB_NO_EXPORT ProvisionScenario::Impl {
 public:
  explicit Impl(const std::shared_ptr<ApplicationResource::Impl>& owner);

  static Plan planConfigurations(const ApplicationResource& resource);
  void addResourceReferences(const Plan& plan);
  void requestReload() { referencesLoaded.reset(); }
  void setPossible(bool value) { possible = value; }

  bool isPossible();
  Util::SharedList<ResourceReference> resourceReferences();
  // For a forcible unprovision: attaches the links whose resource can still be found and keeps
  // the others in `unreachableLinks` instead of failing. Does nothing once the links are loaded.
  void attachReachableReferences();
  // The list as it stands, neither loaded nor planned.
  Util::SharedModifiableList<ResourceReference>& currentReferences() { return references; }

  std::weak_ptr<ApplicationResource::Impl> owner;
  boost::optional<bool> referencesLoaded;
  boost::optional<bool> possible;
  Util::SharedModifiableList<ResourceReference> references;
  Util::SharedList<std::string> selectedChoiceOptions;
  Util::SharedList<ResourcesProvisionOrderConstraint> orderConstraints;
  // Links of the last tolerant load whose resource no broker could give, each with the reason.
  std::vector<std::pair<Registry::ResourceReference, std::string>> unreachableLinks;

 private:
  std::shared_ptr<ApplicationResource::Impl> strongOwner() const;
  void loadResourceReferences(const std::shared_ptr<ApplicationResource::Impl>& self,
                              bool tolerant);
};

// The engine's brokers of a resource type, less the applications listed by the context that can
// no longer be loaded: what a forcible unprovision still asks (Engine.cpp).
Util::SharedList<boost::shared_ptr<ResourceBroker>> reachableBrokersForResourceType(
    Hosting::Context& context, const std::string& resourceType);

// The resource type a requirement asks for; "unknown resource type" for a foreign namespace.
std::string requirementResourceTypeOf(const Meta::RequirementInfo& requirement);

}  // namespace Provision
}  // namespace Xib
