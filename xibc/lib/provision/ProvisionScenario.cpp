/*
 * Works out which resources an application needs and ties each need to an actual resource.
 * Constructing the record turns the requirements into a plan and makes one reference for each plan
 * entry. For an unregistered application the engine judges whether provisioning is possible; for a
 * registered one the links in the registry are read on first demand and attached to the matching
 * references. The verdict and the loaded mark are cached in the record, which copies of a handle
 * share. The record holds its owner weakly, so most work starts by locking it.
 */
#include "xib/Provision/ProvisionScenario.h"

#include "provision/ApplicationOperation.h"
#include "provision/ProvisionScenarioImpl.h"
#include "provision/RegistryRetry.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Hosting/Exception.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/RequirementChoice.h"
#include "xib/Meta/RequirementGroup.h"
#include "xib/Provision/Engine.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/Exception.h"

#include <map>

namespace Xib {
namespace Provision {

namespace {

bool isEnvironmentType(const std::string& type) {
  return type == Hosting::ENVIRONMENT_RESOURCE_TYPE ||
         type == Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE;
}

// A choice is replaced by the requirements of its first group, at the place where the choice
// stood; other requirements pass through in order. The expansion goes one level deep.
std::vector<Meta::RequirementInfo> collectRequirements(const ApplicationResource& resource) {
  std::vector<Meta::RequirementInfo> result;
  for (const Meta::RequirementInfo& requirement : resource.serviceInfo().requirements()) {
    if (requirement.aspect().ns() == Meta::choiceNS) {
      const auto groups = Meta::RequirementChoice(requirement).requirementGroups();
      if (groups.empty()) XIB_THROW("no options in requirements choice");
      for (const Meta::RequirementInfo& chosen : groups.begin()->requirements()) {
        result.push_back(chosen);
      }
    } else {
      result.push_back(requirement);
    }
  }
  return result;
}

// The resource a registry link names, from the first broker that has it; `tolerant` asks only
// the brokers that can still be had.
void findRegisteredResource(ApplicationResource::Impl& owner,
                            const Registry::ResourceReference& link, bool serviceLink,
                            bool tolerant, boost::shared_ptr<Resource>& found,
                            boost::shared_ptr<ResourceBroker>& owning) {
  // A service link is looked up under the service type, whatever type the link itself records.
  const std::string type = serviceLink ? Hosting::SERVICE_RESOURCE_TYPE : link.getType();
  const std::string uid = link.getUID();
  const auto brokers = tolerant ? reachableBrokersForResourceType(*owner.context, type)
                                : Engine(*owner.context).getAvailableBrokersForResourceType(type);
  if (brokers.empty()) {
    XIB_THROW("no brokers found for resource of type " + type + " with id " + uid);
  }
  // The order of the brokers decides: the first one that knows the id supplies the resource and is
  // returned as its owner. `found` must be null on entry, since the check after the loop relies on
  // it.
  for (const boost::shared_ptr<ResourceBroker>& broker : brokers) {
    if (broker->resourceExists(uid)) {
      found = broker->getResource(uid, owner.id());
      owning = broker;
      break;
    }
  }
  if (!found) XIB_THROW("resource of type " + type + " with id " + uid + " not found by brokers");
}

}  // namespace

std::string requirementResourceTypeOf(const Meta::RequirementInfo& requirement) {
  const std::string& ns = requirement.aspect().ns();
  // These namespaces all map to the one environment type, which lets planConfigurations gather
  // such requirements into a single entry. A new namespace needs a branch here or planning throws.
  if (ns == Meta::Environment::environmentNS || ns == Meta::Hardware::hardwareNS ||
      ns == Meta::Apache::apacheNS || ns == Meta::IIS::iisNS || ns == Meta::PHP::phpNS ||
      ns == Meta::Perl::perlNS || ns == Meta::AspNet::aspnetNS || ns == Meta::CGI::CGINS) {
    return Hosting::ENVIRONMENT_RESOURCE_TYPE;
  }
  if (ns == Meta::Nuvrak::nuvrakNS) return Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE;
  if (ns == Meta::Database::databaseNS) return Hosting::DATABASE_RESOURCE_TYPE;
  if (ns == Meta::DNS::dnsNS) return Hosting::DNS_RECORD_RESOURCE_TYPE;
  if (ns == Meta::Mail::mailNS) return Hosting::MAILBOX_RESOURCE_TYPE;
  if (ns == Meta::License::licenseNS) return Hosting::LICENSE_RESOURCE_TYPE;
  if (ns == Meta::Service::serviceNS) return Hosting::SERVICE_RESOURCE_TYPE;
  XIB_THROW("unknown resource type");
}

ProvisionScenario::Impl::Impl(const std::shared_ptr<ApplicationResource::Impl>& ownerRecord)
    : owner(ownerRecord) {
  addResourceReferences(planConfigurations(ApplicationResource(ownerRecord)));
  // With this flag set, the planned references count as loaded and the registry is not read for
  // links. The flag is used up here, so a scenario made later for the same record does read them.
  if (ownerRecord->linksNeverRead) {
    referencesLoaded = true;
    ownerRecord->linksNeverRead = false;
  }
}

std::shared_ptr<ApplicationResource::Impl> ProvisionScenario::Impl::strongOwner() const {
  std::shared_ptr<ApplicationResource::Impl> strong = owner.lock();
  if (!strong) XIB_THROW("the application resource of the provision scenario no longer exists");
  return strong;
}

// Builds one shared environment entry with an empty requirement id, then one entry for each other
// requirement under its own id. For example, a PHP requirement and a database requirement "main"
// give two entries, "" and "main". A resource with a parent gets no environment entry, so there
// the same requirements give only "main".
Plan ProvisionScenario::Impl::planConfigurations(const ApplicationResource& resource) {
  const std::vector<Meta::RequirementInfo> requirements = collectRequirements(resource);
  Plan plan;
  if (!resource.parentResource() && !resource.parentMasterResource()) {
    std::string type = Hosting::ENVIRONMENT_RESOURCE_TYPE;
    Util::SharedModifiableList<Meta::RequirementInfo> environment;
    for (const Meta::RequirementInfo& requirement : requirements) {
      if (!isEnvironmentType(requirementResourceTypeOf(requirement))) continue;
      // One such requirement is enough to change the type of the whole entry, and later
      // requirements don't change it back. The package's delivery type can have the same effect
      // below.
      if (requirement.aspect().ns() == Meta::Nuvrak::nuvrakNS) {
        type = Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE;
      }
      environment.push_back(requirement);
    }
    const auto delivery = resource.packageInfo().deliveryType();
    if (delivery && delivery->aspect().ns() == Meta::Nuvrak::nuvrakNS) {
      type = Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE;
    }
    // The root URL mapping, when there is one, is added as a further requirement on the
    // environment.
    const Meta::ServiceInfo service = resource.serviceInfo();
    if (!service.URLMapping({}).empty()) environment.push_back(service.URLMappingAsRequirement({}));
    ResourceConfiguration configuration;
    configuration.resourceType = type;
    configuration.requirementsInfo = environment;
    plan.emplace_back(configuration, std::string());
  }
  for (const Meta::RequirementInfo& requirement : requirements) {
    const std::string type = requirementResourceTypeOf(requirement);
    if (isEnvironmentType(type)) continue;
    ResourceConfiguration configuration;
    configuration.resourceType = type;
    Util::SharedModifiableList<Meta::RequirementInfo> only;
    only.push_back(requirement);
    configuration.requirementsInfo = only;
    // Only DNS entries carry the application resource's properties along with the requirement.
    if (type == Hosting::DNS_RECORD_RESOURCE_TYPE) {
      for (const auto& property : resource.properties()) configuration.properties.insert(property);
    }
    plan.emplace_back(configuration, requirement.id());
  }
  return plan;
}

void ProvisionScenario::Impl::addResourceReferences(const Plan& plan) {
  for (const PlanEntry& entry : plan) {
    references.push_back(
        ResourceReference(ResourceReference::Impl::make(owner, entry.first, entry.second)));
  }
}

Util::SharedList<ResourceReference> ProvisionScenario::Impl::resourceReferences() {
  const std::shared_ptr<ApplicationResource::Impl> self = strongOwner();
  // `possible` is tested for being set, not for its value: a remembered "no" does not start
  // another check. The same goes for referencesLoaded, which requestReload() clears to force a new
  // read.
  if (!self->isRegistered() && !possible) isPossible();
  if (self->isRegistered() && !referencesLoaded) loadResourceReferences(self, false);
  return references;
}

void ProvisionScenario::Impl::attachReachableReferences() {
  const std::shared_ptr<ApplicationResource::Impl> self = strongOwner();
  if (self->isRegistered() && !referencesLoaded) loadResourceReferences(self, true);
}

void ProvisionScenario::Impl::loadResourceReferences(
    const std::shared_ptr<ApplicationResource::Impl>& self, bool tolerant) {
  std::map<std::string, int> counts;
  std::vector<std::pair<Registry::ResourceReference, std::string>> unreachable;
  // Joins the reads below on one connection. The record is reloaded inside the batch, so the links
  // come from the registry's present state.
  ReadBatch reads(self->registry());
  self->reloadResource();
  const Registry::Resource record = self->registryResource();
  const std::string parentUID = record.getParentUID();
  for (const Registry::ResourceReference& link : record.getResourceReferences()) {
    // The link to the parent stands for no planned requirement, and skipping it here also keeps it
    // out of the counts.
    if (link.getUID() == parentUID) continue;
    Registry::ResourceBrowser::Filter filter;
    filter.UID(link.getUID());
    Registry::ResourceBrowser browser = self->registry().newResourceBrowser(filter);
    browser.browse();
    // A target that is itself registered with an application id is another application's resource,
    // so the link is treated as a service link.
    const bool serviceLink = browser.hasNext() && !browser.next().getApplicationUID().empty();

    // The resource and its broker.
    boost::shared_ptr<Resource> found;
    boost::shared_ptr<ResourceBroker> owning;
    try {
      findRegisteredResource(*self, link, serviceLink, tolerant, found, owning);
    } catch (const std::exception& e) {
      if (!tolerant) throw;
      unreachable.emplace_back(link, e.what());
      continue;
    } catch (const Hosting::Exception& e) {
      if (!tolerant) throw;
      unreachable.emplace_back(link, e.getErrorMessage());
      continue;
    }

    // The reference it satisfies.
    const int n = ++counts[link.getType()];
    int position = 0;
    for (const ResourceReference& reference : references) {
      ResourceReference::Impl& r = reference.impl();
      if (!serviceLink && link.getType() != r.configuration.resourceType) continue;
      ++position;
      const std::string key = r.requirementId.value_or(std::string());
      if (key != link.getRequirementID()) continue;
      if (key.empty() && position != n) continue;
      // A reference marked for removal and no longer provisioned is not attached again.
      if (r.toUnprovision && !r.provisioned) continue;
      r.setResource(found, true);
      r.setBroker(owning);
      r.setProvisioned(true);
      break;
    }
  }
  // On a throw this line is not reached, and the batch's transaction goes away with `reads`
  // without a commit.
  reads.end();
  // Marked only once every link is attached, so a failed walk is tried again next time.
  referencesLoaded = true;
  unreachableLinks = std::move(unreachable);
}

bool ProvisionScenario::Impl::isPossible() {
  const std::shared_ptr<ApplicationResource::Impl> self = strongOwner();
  ApplicationResource handle(self);
  if (!self->isRegistered()) {
    // The engine's return value is not used; the verdict is read back from `possible`, and counts
    // as false if it is still unset.
    Engine(*self->context).canProvisionApplicationResource(handle);
    return possible.value_or(false);
  }
  bool all = true;
  // The loop goes on after a refusal so that every reference is asked, as provisionIssues()
  // collects issues from all of them. With no references the answer is true.
  for (const ResourceReference& reference : resourceReferences()) {
    if (!reference.isPossible()) all = false;
  }
  possible = all;
  return all;
}

// ---- the handle -------------------------------------------------------------------------

ProvisionScenario::ProvisionScenario(const std::shared_ptr<Impl>& impl) : impl_(impl) {
  if (!impl_) XIB_THROW("provision scenario made without a record");
}
ProvisionScenario::ProvisionScenario(const ProvisionScenario& other) = default;
// Handles share the record: a verdict, a loaded link or a selected option is seen through every
// copy.
ProvisionScenario& ProvisionScenario::operator=(const ProvisionScenario& other) {
  impl_ = other.impl_;
  return *this;
}
ProvisionScenario::~ProvisionScenario() = default;

bool ProvisionScenario::isPossible() const { return impl_->isPossible(); }

Util::SharedList<ResourceReference> ProvisionScenario::resourceReferences() const {
  return impl_->resourceReferences();
}

Util::SharedList<Issue> ProvisionScenario::provisionIssues(
    const boost::optional<std::string>&) const {
  // Ensures that a verdict exists before it is dereferenced below. Issues of the references are
  // reported only when that verdict is negative.
  if (!impl_->possible) impl_->possible = impl_->isPossible();
  Util::SharedModifiableList<Issue> result;
  if (!*impl_->possible) {
    for (const ResourceReference& reference : impl_->references) {
      for (const Issue& issue : reference.impl().issues) result.push_back(issue);
    }
  }
  // An operation on the application that did not finish, with what may go on.
  const std::shared_ptr<ApplicationResource::Impl> owner = impl_->owner.lock();
  // The owner is locked without strongOwner(), so at this point a vanished application only leaves
  // out the unfinished operation instead of throwing.
  if (owner && owner->isRegistered()) {
    if (boost::optional<Issue> unfinished = ApplicationOperation::unfinishedIssue(*owner)) {
      result.push_back(*unfinished);
    }
  }
  return result;
}

Util::SharedList<std::string> ProvisionScenario::possibleRequirementsChoiceOptions() const {
  return Util::SharedList<std::string>();
}

// Stored as given, with no check against the offered options, and replacing any earlier selection.
void ProvisionScenario::selectRequirementsChoiceOptions(
    const Util::SharedList<std::string>& options) {
  impl_->selectedChoiceOptions = options;
}

Util::SharedList<std::string> ProvisionScenario::selectedRequirementsChoiceOptions() const {
  return impl_->selectedChoiceOptions;
}

void ProvisionScenario::setResourcesProvisionOrderConstraints(
    const Util::SharedList<ResourcesProvisionOrderConstraint>& constraints) {
  impl_->orderConstraints = constraints;
}

}  // namespace Provision
}  // namespace Xib
