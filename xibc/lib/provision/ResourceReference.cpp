/*
 * Tracks one requirement of an application resource: which resource is chosen for it, whether that
 * can be provisioned, and what is to happen to it next. ResourceReference is a thin handle whose
 * copies share one Impl. Its setters check that a step is allowed and then set marks on the Impl,
 * while Engine does the preparing. Asking for possibility or issues may start an Engine run first,
 * so even const getters can change the shared record.
 */
#include "xib/Provision/ResourceReference.h"

#include "provision/ProvisionScenarioImpl.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Meta/LicenseRequirementInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/ServiceRequirementInfo.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Util/Exception.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ResourceReference);

namespace Xib {
namespace Provision {

// A new reference starts marked for provisioning unless its owner is alive and already complete;
// an expired owner counts as not complete.
ResourceReference::Impl::Impl(const std::weak_ptr<ApplicationResource::Impl>& owner,
                              const ResourceConfiguration& configuration,
                              const boost::optional<std::string>& id)
    : owner(owner), configuration(configuration), requirementId(id) {
  const std::shared_ptr<ApplicationResource::Impl> strong = owner.lock();
  toProvision = !(strong && strong->isProvisionComplete());
}

std::shared_ptr<ResourceReference::Impl> ResourceReference::Impl::make(
    const std::weak_ptr<ApplicationResource::Impl>& owner,
    const ResourceConfiguration& configuration, const boost::optional<std::string>& id) {
  auto impl = std::make_shared<Impl>(owner, configuration, id);
  // No shared_ptr to the record exists while its constructor runs, so this has to wait until now.
  // Without it handle() would lock an empty pointer and the ResourceReference constructor would
  // throw.
  impl->weakSelf = impl;
  return impl;
}

ApplicationResource ResourceReference::Impl::ownerResource() const {
  const std::shared_ptr<ApplicationResource::Impl> strong = owner.lock();
  if (!strong) XIB_THROW("the application resource of the reference no longer exists");
  return ApplicationResource(strong);
}

ResourceReference ResourceReference::Impl::handle() { return ResourceReference(weakSelf.lock()); }

// Only a lone requirement in the license or service namespace can be optional. With none, or with
// two or more, the answer is false.
bool ResourceReference::Impl::isOptional() const {
  const auto& requirements = configuration.requirementsInfo;
  if (requirements.size() != 1) return false;
  const Meta::RequirementInfo& requirement = *requirements.begin();
  const std::string& ns = requirement.aspect().ns();
  if (ns == Meta::License::licenseNS) return Meta::License::RequirementInfo(requirement).optional();
  if (ns == Meta::Service::serviceNS) return Meta::Service::RequirementInfo(requirement).optional();
  return false;
}

// Before provisioning, the choice is stored and null clears it. Once provisioned, null asks for
// unprovisioning, another id asks for reprovisioning and the same id changes nothing: with "a" in
// place, choosing "b" keeps resource at "a" and puts "b" in replacementResource.
void ResourceReference::Impl::setResource(const boost::shared_ptr<Resource>& chosen,
                                          const boost::optional<bool>& possibility) {
  if (!provisioned) {
    if (chosen) {
      // Tested before resource is overwritten below. Only a first choice turns the mark on, so
      // swapping one choice for another keeps an earlier decision not to provision.
      if (!resource) markToProvision(true, false);
      replacementResource = chosen;
    }
    resource = chosen;
  } else if (!chosen) {
    markToUnprovision(true);
  } else if (resource && resource->id() != chosen->id()) {
    markToReprovision(true);
    replacementResource = chosen;
  }
  if (possibility) possible = *possibility;
}

void ResourceReference::Impl::setProvisioned(bool value) {
  provisioned = value;
  if (value) {
    toProvision = false;
  } else {
    toUnprovision = false;
  }
}

void ResourceReference::Impl::markToProvision(bool value, bool prepare) {
  toProvision = value;
  if (value && prepare) {
    // Run for its effect on the record; the answer is dropped. With no resource set, isPossible()
    // does not call markToProvision() itself, so the two do not chase each other.
    if (!resource) isPossible();
    ApplicationResource owner = ownerResource();
    Engine(owner.context()).prepareResourceReferenceToProvision(handle());
  }
}

void ResourceReference::Impl::markToConfigure(bool value, bool prepare) {
  toConfigure = value;
  if (value && prepare) {
    ApplicationResource owner = ownerResource();
    Engine(owner.context()).prepareResourceReferenceToConfigure(handle());
  }
}

void ResourceReference::Impl::markToUnprovision(bool value) {
  // Thrown when value is false as well, unlike in markToReprovision().
  if (!provisioned) XIB_THROW("resource is not provisioned or was already unprovisioned");
  toUnprovision = value;
}

// Taking the mark back needs no provisioned resource and also drops the waiting replacement.
void ResourceReference::Impl::markToReprovision(bool value) {
  if (value && !provisioned) XIB_THROW("resource is not provisioned or was already unprovisioned");
  toReprovision = value;
  if (!value) replacementResource.reset();
}

bool ResourceReference::Impl::isPossible() {
  if (provisioned) {
    if (toReprovision) return possible.value_or(false);
    possible = true;
    return true;
  }
  ApplicationResource owner = ownerResource();
  // The stored answer is reused only while the owner is incomplete; with a complete owner, each
  // call for an unprovisioned reference runs Engine again.
  if (possible && !owner.impl().isProvisionComplete()) return *possible;
  // A chosen but unmarked resource carries the mark for the length of the Engine run, so that it
  // is treated as one to provision. The mark comes off afterwards, also when the run throws, so
  // that asking does not turn into a decision.
  const bool markForRun = resource && !toProvision;
  if (markForRun) markToProvision(true, true);
  try {
    Engine(owner.context()).prepareProvisionResourceReferences(owner, false);
  } catch (...) {
    if (markForRun) toProvision = false;
    throw;
  }
  if (markForRun) toProvision = false;
  return possible.value_or(false);
}

// ---- the handle -------------------------------------------------------------------------

ResourceReference::ResourceReference(const std::shared_ptr<Impl>& impl) : impl_(impl) {
  // Refusing null here lets the methods below use impl_ unchecked.
  if (!impl_) XIB_THROW("resource reference made without a record");
}
ResourceReference::ResourceReference(const ResourceReference& other) = default;
ResourceReference& ResourceReference::operator=(const ResourceReference& other) {
  impl_ = other.impl_;
  return *this;
}
ResourceReference::~ResourceReference() = default;

std::string ResourceReference::requirementResourceType() const {
  return impl_->configuration.resourceType;
}
Util::SharedList<Meta::RequirementInfo> ResourceReference::requirementInfo() const {
  return impl_->configuration.requirementsInfo;
}
boost::optional<std::string> ResourceReference::requirementId() const {
  return impl_->requirementId;
}
bool ResourceReference::isOptional() const { return impl_->isOptional(); }
bool ResourceReference::isResourceProvisioned() const { return impl_->provisioned; }
bool ResourceReference::isPossible() const { return impl_->isPossible(); }
boost::shared_ptr<Resource> ResourceReference::resource() const { return impl_->resource; }
boost::shared_ptr<ResourceBroker> ResourceReference::resourceBroker() const {
  return impl_->broker;
}
boost::shared_ptr<Hosting::Resource> ResourceReference::hostingResource() const {
  return Engine::getHostingResource(impl_->resource);
}

Util::SharedList<boost::shared_ptr<Resource>> ResourceReference::possibleResources() const {
  ApplicationResource owner = impl_->ownerResource();
  // Called before the list is read and only for its effect; the answer is dropped.
  if (owner.isProvisioned()) owner.provisionScenario().isPossible();
  return impl_->possibleResources;
}

// Resources without a hosting resource are left out, so positions need not match those in
// possibleResources().
Util::SharedList<boost::shared_ptr<Hosting::Resource>> ResourceReference::possibleHostingResources()
    const {
  Util::SharedModifiableList<boost::shared_ptr<Hosting::Resource>> result;
  for (const boost::shared_ptr<Resource>& resource : possibleResources()) {
    const boost::shared_ptr<Hosting::Resource> hosting = Engine::getHostingResource(resource);
    if (hosting) result.push_back(hosting);
  }
  return result;
}

Util::SharedList<Issue> ResourceReference::provisionIssues(
    const boost::optional<std::string>&) const {
  // Comes first so that any Engine run is over before the issues are read.
  impl_->isPossible();
  return impl_->issues;
}

void ResourceReference::setResource(const boost::shared_ptr<Resource>& resource) {
  impl_->setResource(resource, boost::none);
}

// Null is passed on unwrapped, so it means the same as in setResource().
void ResourceReference::setHostingResource(const boost::shared_ptr<Hosting::Resource>& resource) {
  boost::shared_ptr<Resource> wrapped;
  if (resource) wrapped.reset(new HostingResource(resource));
  impl_->setResource(wrapped, boost::none);
}

void ResourceReference::setToProvisionResource() {
  if (impl_->provisioned) XIB_THROW("resource is already provisioned");
  impl_->markToProvision(true, true);
}

void ResourceReference::setNotToProvisionResource() {
  if (!impl_->isOptional()) XIB_THROW("impossible not to provision non-optional resource");
  impl_->markToProvision(false, false);
}

void ResourceReference::setToConfigureResource() {
  if (!impl_->provisioned) XIB_THROW("resource is not provisioned");
  if (impl_->toUnprovision) XIB_THROW("resource is set to be unprovisioned");
  impl_->markToConfigure(true, true);
}

void ResourceReference::setToUnprovisionResource() {
  if (!impl_->isOptional()) {
    XIB_THROW("non-optional resource can not be unprovisioned for application resource");
  }
  impl_->markToUnprovision(true);
}

void ResourceReference::setToReprovisionResource() { impl_->markToReprovision(true); }

}  // namespace Provision
}  // namespace Xib
