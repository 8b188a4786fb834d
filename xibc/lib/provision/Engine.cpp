/*
 * Plans, provisions, configures, upgrades and removes the resources that an application resource
 * refers to, and keeps their links in the registry in step. Planning picks a broker and a resource
 * for a reference and stores them on its shared record; the provisioning pass then reads that
 * record, creates the resource and writes the link. Application-level operations combine these
 * passes with image deployment and configuration scripts, in an order that keeps the environment
 * present while scripts run. Licenses are handled in a pass of their own: late when provisioning,
 * first when removing. Links changed in the registry mark the cached records stale, so that they
 * are read again later.
 */
#include "xib/Provision/Engine.h"

#include "provision/ApplicationResourceBroker.h"
#include "provision/ProvisionScenarioImpl.h"
#include "provision/RegistryRetry.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/ServiceRequirementInfo.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/CodeExecution.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/HostingResourceBroker.h"
#include "xib/Provision/LicenseResourceDecorator.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Registry/ResourceRequirement.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Xib {
namespace Provision {

namespace {

using Brokers = Util::SharedList<boost::shared_ptr<ResourceBroker>>;
using Deferred = std::vector<std::pair<std::string, Util::SharedList<Issue>>>;

// Reports the issues of one reference during planning: raised, or recorded on the reference.
class Planning {
 public:
  explicit Planning(bool raise) : raise_(raise) {}

  // Must run before any report for a reference: current_ starts as null and report() dereferences
  // it. Clearing both lists keeps issues of an earlier planning, and broker refusals noted for the
  // previous reference, out of this one.
  void begin(ResourceReference::Impl& reference) {
    current_ = &reference;
    reference.clearIssues();
    deferred_.clear();
  }

  void report(const std::string& text, const Util::SharedList<Issue>& issues) {
    ResourceReference::Impl& reference = *current_;
    // With raise_ set, an optional reference without a resource still only gets its issue
    // recorded, because provisioning can go on without it. Once an optional reference has a
    // resource, a problem with it throws like that of a required one.
    const bool tolerated = !raise_ || (reference.isOptional() && !reference.resource);
    if (!tolerated) {
      // The thrown text chains the issues: text "T" with an issue "A" whose repair message is "B"
      // gives "T : A (B)"; with an empty repair message it ends at "T : A".
      std::string message = text;
      for (const Issue& issue : issues) {
        message += " : " + issue.issueMessage;
        if (!issue.repairMessage.empty()) message += " (" + issue.repairMessage + ")";
      }
      XIB_THROW(message);
    }
    // The summary is added before the detailed issues, so it comes first in the record. Setting
    // the reference to not possible is what makes provisionResourceReferences skip it afterwards.
    Issue own;
    own.issueMessage = text;
    own.resourceType = reference.configuration.resourceType;
    reference.addIssue(own);
    for (const Issue& issue : issues) reference.addIssue(issue);
    reference.setPossible(false);
  }

  // A refusal by one broker is no failure while another may still fit, so it is held back here.
  // chooseResource turns the held entries into reports when no broker at all is compatible;
  // otherwise the next begin() discards them.
  void defer(const std::string& text, const Util::SharedList<Issue>& issues) {
    deferred_.emplace_back(text, issues);
  }

  // Reached when the issues are tolerated, so report() records every entry instead of throwing at
  // the first.
  void reportDeferred() {
    for (const auto& entry : deferred_) report(entry.first, entry.second);
  }

  // `text`, followed by the deferred reports; raised, the message carries the deferred issues
  // (the brokers' own reasons).
  void reportWithDeferred(const std::string& text) {
    // The same test as in report(), made here because the two outcomes need different shapes: one
    // exception has to carry all deferred issues at once, while recording keeps each refusal as
    // its own entry. When not tolerated, the report() call below throws, so the lines after the
    // block are not reached.
    const bool tolerated = !raise_ || (current_->isOptional() && !current_->resource);
    if (!tolerated) {
      Util::SharedModifiableList<Issue> issues;
      for (const auto& entry : deferred_) {
        for (const Issue& issue : entry.second) issues.push_back(issue);
      }
      report(text, issues);
    }
    report(text, Util::SharedList<Issue>());
    reportDeferred();
  }

 private:
  // True when provisioning is about to follow and a problem must stop it, false when a caller only
  // asks whether provisioning would be possible.
  bool raise_;
  ResourceReference::Impl* current_ = nullptr;
  Deferred deferred_;
};

// Chooses a resource for a reference that has none: the first one a compatible broker offers,
// else a new one from the first compatible broker that makes one; every offered resource is
// recorded as a possible choice. False when there is none (reported, or an optional reference
// dropped from the provisioning): the planning goes on with the next reference.
bool chooseResource(ResourceReference::Impl& record, const Brokers& brokers, Planning& planning) {
  const ResourceConfiguration& configuration = record.configuration;
  const std::string& type = configuration.resourceType;
  std::vector<boost::shared_ptr<ResourceBroker>> compatible;
  boost::shared_ptr<Resource> chosen;
  boost::shared_ptr<ResourceBroker> chosenBroker;
  Util::SharedModifiableList<boost::shared_ptr<Resource>> possibleResources;
  // The loop goes through all brokers even after a resource is chosen, since the list of possible
  // choices needs every offer. Example: broker A is incompatible, B offers r1 and r2, C offers r3;
  // r1 is chosen with broker B, and the possible resources are r1, r2 and r3.
  for (const boost::shared_ptr<ResourceBroker>& broker : brokers) {
    Util::SharedModifiableList<Issue> issues;
    if (broker->isResourceConfigurationCompatible(configuration, issues)) {
      compatible.push_back(broker);
      for (const boost::shared_ptr<Resource>& offered :
           broker->getResourcesCompatibleWithConfiguration(configuration)) {
        if (!chosen) {
          chosen = offered;
          chosenBroker = broker;
        }
        possibleResources.push_back(offered);
      }
    } else {
      planning.defer("resource broker is not compatible with required configuration for resource",
                     issues);
    }
  }
  // Here the held refusals become the explanation. If at least one broker was compatible they are
  // left unreported, because they did not decide the outcome.
  if (compatible.empty()) {
    planning.reportWithDeferred(
        "brokers compatible with required configuration for resource of type " + type +
        " not found ");
    return false;
  }
  // Making a new resource is the fallback when nothing existing was offered. A null from
  // newResource means that this broker makes none, and the next compatible one is asked.
  if (!chosen) {
    for (const boost::shared_ptr<ResourceBroker>& broker : compatible) {
      chosen = broker->newResource(configuration);
      if (chosen) {
        chosenBroker = broker;
        break;
      }
    }
  }
  if (!chosen) {
    // An optional reference that nobody can supply is taken out of provisioning without an issue,
    // so the possible flag set at the start of planning stays true and it does not spoil the
    // scenario's verdict.
    if (record.isOptional()) {
      record.markToProvision(false, false);
    } else {
      planning.report("resource of type " + type + " can not be instantiated by available brokers",
                      Util::SharedList<Issue>());
    }
    return false;
  }
  // The broker is stored with the resource, so getBrokerForResourceReference can return it at once
  // instead of asking brokers whether they know the id. For a newly made resource there were no
  // offers, and the list of possible resources is left as it was.
  record.setResource(chosen, true);
  record.setBroker(chosenBroker);
  if (!possibleResources.empty()) record.setPossibleResources(possibleResources);
  return true;
}

Util::SharedList<ResourceReference> scenarioReferencesAsTheyAre(
    const ApplicationResource& resource) {
  return resource.provisionScenario().impl().currentReferences();
}

// Read again at their next use: the scenario's walk reads the record anyway.
void reloadAfterLinksChanged(const ApplicationResource& resource) {
  // Both the resource's record and its scenario hold references derived from the links, so both
  // are flagged. This is for removed links; provisioning, which only adds links, marks just
  // linksStale.
  resource.impl().resourceStale = true;
  resource.provisionScenario().impl().requestReload();
}

// The links whose resource no broker could give any more (gone from the hosting behind the
// panel's back): nothing is left to unprovision, the registry only forgets them.
void dropUnreachableLinks(Engine& engine, const ApplicationResource& resource) {
  ProvisionScenario::Impl& scenario = resource.provisionScenario().impl();
  // The list is taken out of the scenario before any link is dropped, so the loop works on its own
  // copy. A moved-from container has no guaranteed content, hence the explicit clear().
  const auto unreachable = std::move(scenario.unreachableLinks);
  scenario.unreachableLinks.clear();
  for (const auto& entry : unreachable) {
    const Registry::ResourceReference& link = entry.first;
    Util::logger().warning() << "forcible unprovision of " << resource
                             << " drops its link to resource " << link.getUID() << ": "
                             << entry.second;
    // The overload taking ids is used because these links have no resource object from which the
    // other overload could read the id.
    engine.unregisterResourceReference(resource.id(), link.getUID(), link.getRequirementID());
  }
}

bool isLicense(const ResourceReference& reference) {
  return reference.requirementResourceType() == Hosting::LICENSE_RESOURCE_TYPE;
}

}  // namespace

Engine::Engine(Hosting::Context& context) : context_(context) {}

// ---- brokers ------------------------------------------------------------------------------

namespace {

// The hosting's brokers of the type, then one broker per application the context lists; with
// `skipGone` an application that can no longer be loaded is left out instead of failing.
Util::SharedList<boost::shared_ptr<ResourceBroker>> brokersFor(Hosting::Context& context,
                                                               const std::string& resourceType,
                                                               bool skipGone) {
  // The order of the result matters: chooseResource takes the first offer, so resources from the
  // hosting's own brokers are preferred to those from broker applications, and applications are
  // tried in the order the context lists them.
  Util::SharedModifiableList<boost::shared_ptr<ResourceBroker>> brokers;
  for (const boost::shared_ptr<Hosting::ResourceBroker>& hosting :
       context.resourceBrokerFactory().getResourceBrokers(resourceType)) {
    if (hosting)
      brokers.push_back(boost::shared_ptr<ResourceBroker>(new HostingResourceBroker(hosting)));
  }
  for (const std::string& uid : context.resourceBrokerApplications()) {
    // Declared outside the try so that the handler covers just the loading. An exception from
    // building the broker below passes to the caller even with skipGone set.
    boost::optional<Application> application;
    try {
      application = Application::getApplication(uid, context);
    } catch (const std::exception& e) {
      if (!skipGone) throw;
      Util::logger().warning() << "broker application " << uid << " left out: " << e.what();
      continue;
    }
    brokers.push_back(
        boost::shared_ptr<ResourceBroker>(new ApplicationResourceBroker(*application)));
  }
  return brokers;
}

}  // namespace

// The strict variant, used for planning: one listed application that fails to load makes the whole
// call throw, rather than quietly narrowing the choice of resources.
Util::SharedList<boost::shared_ptr<ResourceBroker>> Engine::getAvailableBrokersForResourceType(
    const std::string& resourceType) {
  return brokersFor(context_, resourceType, false);
}

// The tolerant variant, for callers that must get on with whatever brokers remain. It returns the
// same order as the strict one, minus the applications that could not be loaded.
Util::SharedList<boost::shared_ptr<ResourceBroker>> reachableBrokersForResourceType(
    Hosting::Context& context, const std::string& resourceType) {
  return brokersFor(context, resourceType, true);
}

boost::shared_ptr<ResourceBroker> Engine::getBrokerForResourceReference(
    const ResourceReference& reference,
    Util::SharedList<boost::shared_ptr<ResourceBroker>> brokers) {
  // A broker already on the record wins and the passed list is then ignored. Otherwise the first
  // broker that knows the resource's id is stored for later calls. An empty list therefore means
  // "accept only a broker already known", which is how findEnvironmentResource uses it; with none
  // set, the call throws.
  ResourceReference::Impl& record = reference.impl();
  if (!record.broker && !brokers.empty() && record.resource) {
    const std::string id = record.resource->id();
    for (const boost::shared_ptr<ResourceBroker>& broker : brokers) {
      if (broker->resourceExists(id)) {
        record.setBroker(broker);
        break;
      }
    }
  }
  if (!record.broker) XIB_THROW("broker not found for resource");
  return record.broker;
}

// Callers go through this instead of using the resource directly, so that a license is handled
// with its owner and reference at hand. For other types the result is the reference's own
// resource, which is null when none is set; unprovisionResourceReference checks for that.
boost::shared_ptr<Resource> Engine::getResourceDecorator(const ResourceReference& reference) {
  if (isLicense(reference)) {
    return boost::shared_ptr<Resource>(
        new LicenseResourceDecorator(reference.impl().ownerResource(), reference));
  }
  return reference.resource();
}

boost::shared_ptr<Hosting::Resource> Engine::getHostingResource(
    const boost::shared_ptr<Resource>& resource) {
  // The cast gives null both for a null resource and for one that is not backed by the hosting,
  // such as a resource of another application, so callers must test the result.
  const auto adapter = boost::dynamic_pointer_cast<HostingResource>(resource);
  return adapter ? adapter->hostingResource() : boost::shared_ptr<Hosting::Resource>();
}

// ---- planning -----------------------------------------------------------------------------

void Engine::prepareProvisionResourceReferences(const ApplicationResource& resource, bool raise) {
  // Works in two passes: the first finds and checks a resource for the references still to be
  // provisioned, the second derives the scenario's verdict from their flags. With raise set, an
  // untolerated issue throws out of the first pass, and the scenario's verdict is then not
  // updated.
  ReadBatch reads(context_.registry());
  const Util::SharedList<ResourceReference> references = scenarioReferencesAsTheyAre(resource);
  Planning planning(raise);
  for (const ResourceReference& reference : references) {
    ResourceReference::Impl& record = reference.impl();
    // Set before the skip below, so references that need no planning, being provisioned already or
    // not wanted, count as possible. Later reports can only turn the flag off.
    record.setPossible(true);
    if (!record.toProvision || record.provisioned) continue;
    planning.begin(record);
    const ResourceConfiguration configuration = record.configuration;
    const std::string type = configuration.resourceType;
    const Brokers brokers = getAvailableBrokersForResourceType(type);
    if (brokers.empty()) {
      planning.report("no brokers for resource of type " + type, Util::SharedList<Issue>());
      continue;
    }
    // A reference that already has a resource, for example a replacement set by reprovisioning,
    // skips the choice and goes straight to the compatibility check. A false result has already
    // been dealt with inside chooseResource.
    if (!record.resource && !chooseResource(record, brokers, planning)) continue;
    if (record.resource) {
      const boost::shared_ptr<ResourceBroker> broker =
          getBrokerForResourceReference(reference, brokers);
      Util::SharedModifiableList<Issue> issues;
      // Applies to a freshly chosen resource as well as to one set earlier: the broker-level check
      // in chooseResource looked at the configuration, this one looks at the resource itself.
      if (!broker->isResourceCompatibleWithConfiguration(*record.resource, configuration, issues)) {
        planning.report(
            "resource of type " + type + " is not compatible with required configuration", issues);
      }
    }
  }
  // An impossible optional reference blocks the scenario only when the owner is already
  // provisioned. Example: an optional reference with possible false leaves the verdict true for a
  // new owner but makes it false for a provisioned one. References already provisioned are not
  // considered.
  const bool ownerProvisioned = resource.isProvisioned();
  bool possible = true;
  for (const ResourceReference& reference : references) {
    const ResourceReference::Impl& record = reference.impl();
    if (!record.provisioned && (!record.isOptional() || ownerProvisioned) &&
        !record.possible.value_or(false)) {
      possible = false;
      break;
    }
  }
  resource.provisionScenario().impl().setPossible(possible);
  reads.end();
}

// Only licenses have a preparation step, done by a temporary decorator built from the owner and
// the reference; for other references the call does nothing.
void Engine::prepareResourceReferenceToProvision(const ResourceReference& reference) {
  if (isLicense(reference))
    LicenseResourceDecorator(reference.impl().ownerResource(), reference).prepareToProvision();
}

void Engine::prepareResourceReferenceToConfigure(const ResourceReference& reference) {
  if (isLicense(reference))
    LicenseResourceDecorator(reference.impl().ownerResource(), reference).prepareToConfigure();
}

// ---- provisioning references --------------------------------------------------------------

Util::SharedList<ResourceReference> Engine::provisionResourceReferences(
    const ApplicationResource& resource, bool late) {
  // Planning runs first and with raise set, so an unsolvable required reference throws before this
  // call has created anything. The loop below relies on the resources and flags that planning left
  // on the records.
  prepareProvisionResourceReferences(resource, true);
  Util::SharedModifiableList<ResourceReference> provisioned;
  for (const ResourceReference& reference : resource.provisionScenario().resourceReferences()) {
    ResourceReference::Impl& record = reference.impl();
    if (!record.toProvision || record.provisioned || !reference.isPossible()) continue;
    if (!record.resource && record.isOptional()) continue;
    // An early pass (late false) leaves licenses alone and a late pass takes them. Since
    // provisioned references are skipped above, the late pass picks up exactly what is still open
    // and can safely be run after the early one.
    if (!late && isLicense(reference)) continue;
    provisionResourceReference(reference);
    provisioned.push_back(reference);
  }
  // Each reference holds the resource its new link names, marked provisioned: the scenario is
  // as a walk over the links would make it again. Only the links were written: the record's
  // references are read again when they are next asked for, the rest of it stays.
  if (!provisioned.empty()) resource.impl().linksStale = true;
  return provisioned;
}

// Creates first, records second: the resource is provisioned for the owner, then the link is
// written, and the flag is set once both have worked. A resource must have been selected
// beforehand, normally by planning.
void Engine::provisionResourceReference(const ResourceReference& reference) {
  ResourceReference::Impl& record = reference.impl();
  if (!record.resource) XIB_THROW("resource to reference not selected");
  const ApplicationResource owner = record.ownerResource();
  getResourceDecorator(reference)->provision(record.configuration, owner.id());
  try {
    registerResourceReference(reference);
  } catch (...) {
    // What was made for the reference goes again when it cannot be recorded.
    try {
      // A failure of this clean-up is swallowed, because the caller needs to see why the link
      // could not be recorded, not why the undo failed.
      getResourceDecorator(reference)->unprovision(owner.id());
    } catch (...) {
    }
    // Passes on the registration error: the inner handler has ended by now, so the exception being
    // handled is again the outer one.
    throw;
  }
  record.setProvisioned(true);
}

// With forcible set, an error from the resource itself is ignored and the link is removed all the
// same. Without it the error stops the call before the registry is touched, so the link remains
// and the removal can be tried again.
void Engine::unprovisionResourceReference(const ResourceReference& reference, bool forcible) {
  ResourceReference::Impl& record = reference.impl();
  const ApplicationResource owner = record.ownerResource();
  try {
    const boost::shared_ptr<Resource> target = getResourceDecorator(reference);
    if (target) target->unprovision(owner.id());
  } catch (...) {
    if (!forcible) throw;
  }
  // Must come before the resource is cleared below: the link is found by the resource's id, and
  // unregisterResourceReference throws when the record has no resource.
  unregisterResourceReference(reference);
  record.setProvisioned(false);
  record.setResource(boost::shared_ptr<Resource>(), boost::none);
}

bool Engine::unprovisionResourceReferences(const ApplicationResource& resource, bool licensesOnly,
                                           bool pendingOnly, bool forcible) {
  bool any = false;
  for (const ResourceReference& reference : resource.referencedResources()) {
    // pendingOnly takes precedence over licensesOnly. So (licensesOnly, pendingOnly) = (true,
    // false) selects licenses, (false, true) those marked toUnprovision, and (false, false) every
    // reference; with both true the marks decide.
    const bool selected = pendingOnly    ? reference.impl().toUnprovision
                          : licensesOnly ? isLicense(reference)
                                         : true;
    if (!selected) continue;
    unprovisionResourceReference(reference, forcible);
    any = true;
  }
  // Only the pending variant asks for a reload, since the resource lives on after it. The other
  // callers are removing the whole application resource.
  if (any && pendingOnly) reloadAfterLinksChanged(resource);
  return any;
}

void Engine::configureResourceReference(const ResourceReference& reference) {
  ResourceReference::Impl& record = reference.impl();
  getResourceDecorator(reference)->configure(record.configuration);
  // The mark is cleared after configure() has returned. If that throws, the reference stays marked
  // and a later run with pendingOnly takes it again.
  record.markToConfigure(false, false);
}

bool Engine::configureResourceReferences(const ApplicationResource& resource, bool pendingOnly) {
  bool any = false;
  for (const ResourceReference& reference : resource.referencedResources()) {
    if (pendingOnly && !reference.impl().toConfigure) continue;
    configureResourceReference(reference);
    any = true;
  }
  return any;
}

bool Engine::reprovisionResourceReferences(const ApplicationResource& resource) {
  // Fetched once and used for all phases below, because the marks and the replacement are kept on
  // these records while the links behind them are removed and written anew.
  const Util::SharedList<ResourceReference> references = resource.referencedResources();
  bool marked = false;
  for (const ResourceReference& reference : references) {
    ResourceReference::Impl& record = reference.impl();
    // A marked reference that is not provisioned has nothing to release and is not counted here.
    // If no reference qualifies, the method returns false and changes nothing.
    if (record.toReprovision && record.provisioned) {
      record.markToUnprovision(true);
      marked = true;
    }
  }
  if (!marked) return false;
  unprovisionResourceReferences(resource, false, true, false);
  for (const ResourceReference& reference : references) {
    ResourceReference::Impl& record = reference.impl();
    if (record.toReprovision && !record.provisioned) {
      // The old resource was cleared by the unprovisioning, so the replacement can take its place.
      // If there is no replacement, the record stays without a resource and planning chooses one
      // as for a new reference.
      record.setResource(record.replacementResource, boost::none);
      record.markToProvision(true, true);
    }
  }
  // Run as a late pass so that licenses are included; no script runs between the phases here that
  // would call for two passes. The toReprovision marks are cleared afterwards, so they survive an
  // exception.
  provisionResourceReferences(resource, true);
  for (const ResourceReference& reference : references) {
    if (reference.impl().toReprovision) reference.impl().markToReprovision(false);
  }
  return true;
}

// The current configuration is not compared, as its unnamed parameter shows. A DNS record with at
// least one property in `next` is reconfigured even when the values are unchanged; empty
// properties or another type give false.
bool Engine::isResourceReferenceReconfigurationRequired(const ResourceReference& reference,
                                                        const ResourceConfiguration&,
                                                        const ResourceConfiguration& next) {
  return !next.properties.empty() &&
         reference.requirementResourceType() == Hosting::DNS_RECORD_RESOURCE_TYPE;
}

bool Engine::isResourceReferenceUpdateRequired(const ResourceReference& reference,
                                               const ResourceConfiguration& current,
                                               const ResourceConfiguration& next) {
  return isResourceReferenceReconfigurationRequired(reference, current, next);
}

// ---- registry links -----------------------------------------------------------------------

void Engine::registerResourceReference(const ResourceReference& reference) {
  ResourceReference::Impl& record = reference.impl();
  const ApplicationResource owner = record.ownerResource();
  const std::string ownerId = owner.id();
  Registry::ResourceReference link(record.resource->id(), record.resource->resourceType());
  if (record.requirementId) link.setRequirementID(*record.requirementId);
  const auto& requirements = record.configuration.requirementsInfo;
  // A single service requirement decides the link's uniqueness. If it is unique, scope "parent"
  // uses the UID of the owner's parent, no scope uses the namespace the requirement names, and a
  // different scope throws before the link is written. A service that is not unique leaves the
  // link's setting untouched.
  if (requirements.size() == 1 && requirements.begin()->aspect().ns() == Meta::Service::serviceNS) {
    const Meta::Service::RequirementInfo service(*requirements.begin());
    if (service.unique()) {
      const std::string scope = service.uniquenessScope();
      if (!scope.empty()) {
        if (scope != "parent") XIB_THROW("unknown uniqueness scope");
        // The parent never changes: the stored record names it.
        link.setUnique(context_.registry().getResource(ownerId).getParentUID());
      } else {
        link.setUnique(service.uniquenessNamespace());
      }
    }
  } else {
    link.setUnique(std::string());
  }
  // Only the new link is written (with a placeholder of the resource when the registry has
  // none), in one transaction with the read that finds it missing; run again when a deadlock
  // rolled it back.
  const std::shared_ptr<Registry::ResourceLinkDBO> links =
      context_.registry().getConfiguration().getDBOFactory()->newResourceLinkDBO();
  // The lambda may run more than once, so it does nothing but write the link; ownerId and link are
  // complete before the first attempt and are not changed between attempts.
  retryingDeadlocks(
      context_.registry(), [&] { links->addReference(ownerId, link); }, true);
}

void Engine::unregisterResourceReference(const ResourceReference& reference) {
  ResourceReference::Impl& record = reference.impl();
  if (!record.resource) XIB_THROW("no resource referenced");
  unregisterResourceReference(record.ownerResource().id(), record.resource->id(),
                              record.requirementId);
}

void Engine::unregisterResourceReference(const std::string& applicationResourceUID,
                                         const std::string& resourceUID,
                                         const boost::optional<std::string>& requirementId) {
  Controller::Registry registry = context_.registry();
  // A reference without a requirement id is matched by an empty requirement name, so both kinds of
  // link go through the same comparison below.
  const std::string name = requirementId.value_or(std::string());
  Registry::ResourceRequirementBrowser::Filter filter;
  filter.resourceUID(applicationResourceUID);
  Registry::ResourceRequirementBrowser browser = registry.newResourceRequirementBrowser(filter);
  browser.browse();
  while (browser.hasNext()) {
    Registry::ResourceRequirement requirement = browser.next();
    // UID and name must both match, because one resource may serve several requirements of the
    // same owner. Example: with links db1/"main" and db1/"log", removing "main" leaves "log" in
    // place, and db1's record then stays because it is still required.
    if (requirement.getUID() == resourceUID && requirement.getName() == name) requirement.remove();
  }
  Registry::Resource referenced = registry.getResource(resourceUID);
  // A record with an application UID is an application resource in its own right, so losing a link
  // does not remove it.
  if (!referenced.getApplicationUID().empty()) return;
  Registry::ResourceBrowser::Filter required;
  required.requirementUID(resourceUID);
  // Queried after the link has been removed, as that link would otherwise count as a remaining
  // user and the record would be kept. The record goes when no resource requires it any longer.
  Registry::ResourceBrowser requiring = registry.newResourceBrowser(required);
  requiring.browse();
  if (!requiring.hasNext()) referenced.remove();
}

// ---- application resource operations ------------------------------------------------------

void Engine::provisionApplicationResource(const ApplicationResource& resource) {
  // The order matters: the first pass supplies the environment that image deployment and the
  // install script need, and the last pass adds the licenses, which the first one left out. An
  // exception at one step prevents the later ones.
  provisionResourceReferences(resource, false);
  deployApplicationResourceImage(resource, false);
  ConfigurationScript(resource, "install").run(false);
  provisionResourceReferences(resource, true);
}

void Engine::deployApplicationResourceImage(const ApplicationResource& resource, bool) {
  // Images are deployed for the root application resource alone; a child returns here and works in
  // the environment of its root.
  if (resource.parentResource()) return;
  const boost::shared_ptr<Resource> found = findEnvironmentResource(resource.rootResource(), true);
  // `found` has to stay in scope while `environment` is used: the reference points into the object
  // held by that adapter.
  Hosting::Environment& environment = asHostingEnvironment(found);
  environment.deployImage(resource.package().getArchiveURI(), "ZIP");
  const auto delivery = resource.packageInfo().deliveryType();
  // The package archive is deployed in every case; templates come on top of it only when the
  // package declares a delivery type in this namespace.
  if (delivery && delivery->aspect().ns() == Meta::Nuvrak::nuvrakNS) {
    for (const Meta::Nuvrak::NuvrakTemplate& image :
         Meta::Nuvrak::ContentDeliveryInfo(*delivery).templates()) {
      environment.deployImage(image.location(), "nuvrak");
    }
  }
}

void Engine::configureApplicationResource(const ApplicationResource& resource,
                                          const ResourceConfiguration& configuration, bool forced) {
  for (const ResourceReference& reference : resource.referencedResources()) {
    if (forced) {
      configureResourceReference(reference);
      continue;
    }
    ResourceConfiguration merged = reference.impl().configuration;
    // The given properties replace the reference's own as a whole, not key by key. Empty
    // properties mean no change from the caller, and the check below then sees the reference's
    // present ones.
    if (!configuration.properties.empty()) merged.properties = configuration.properties;
    if (isResourceReferenceReconfigurationRequired(reference, reference.impl().configuration,
                                                   merged)) {
      configureResourceReference(reference);
    }
  }
  // Runs after the references in both the forced and the normal case, even when none of them
  // needed configuring, so the script finds them already configured.
  ConfigurationScript(resource, "configure").run(false);
}

void Engine::enableApplicationResource(const ApplicationResource& resource) {
  // Resources are enabled before the script so that it can use them; disableApplicationResource
  // does the reverse and runs its script while they are still enabled. References without a
  // resource are skipped in both.
  for (const ResourceReference& reference : resource.referencedResources()) {
    if (reference.resource()) reference.resource()->enable();
  }
  ConfigurationScript(resource, "enable").run(false);
}

void Engine::disableApplicationResource(const ApplicationResource& resource) {
  ConfigurationScript(resource, "disable").run(false);
  for (const ResourceReference& reference : resource.referencedResources()) {
    if (reference.resource()) reference.resource()->disable();
  }
}

namespace {

// Pairs each provisioned reference of `resource` with the first configuration of `plan` that it
// serves (same resource type and requirement id) and no other reference serves yet; `served`
// marks those configurations. Returns the references that serve none.
std::vector<ResourceReference> matchReferencesToPlan(
    const ApplicationResource& resource, const Plan& plan, std::vector<bool>& served,
    std::vector<std::pair<ResourceReference, std::size_t>>& matched) {
  served.assign(plan.size(), false);
  std::vector<ResourceReference> unmatched;
  for (const ResourceReference& reference : resource.referencedResources()) {
    const boost::optional<std::string> id = reference.requirementId();
    // plan.size() stands for "no match". A reference without a requirement id keeps that value and
    // ends up unmatched.
    std::size_t match = plan.size();
    if (id) {
      for (std::size_t i = 0; i < plan.size(); ++i) {
        // The served test handles duplicates. If the plan holds the same type and id at indexes 0
        // and 1, two such references are matched to 0 and 1 in turn, and a third one is returned
        // as unmatched.
        if (!served[i] && plan[i].first.resourceType == reference.requirementResourceType() &&
            plan[i].second == *id) {
          match = i;
          break;
        }
      }
    }
    if (match == plan.size()) {
      unmatched.push_back(reference);
      continue;
    }
    served[match] = true;
    matched.emplace_back(reference, match);
  }
  return unmatched;
}

// Takes `dropped` out of the scenario of `resource`, so that they are not provisioned again.
void leaveScenario(const ApplicationResource& resource,
                   const std::vector<ResourceReference>& dropped) {
  // Identity is the address of the shared record, not a resource id, so a reference is taken out
  // only if the scenario holds the very same record.
  std::set<const ResourceReference::Impl*> gone;
  for (const ResourceReference& reference : dropped) gone.insert(&reference.impl());
  ProvisionScenario scenario = resource.provisionScenario();
  Util::SharedModifiableList<ResourceReference> kept;
  for (const ResourceReference& reference : scenario.impl().currentReferences()) {
    if (!gone.count(&reference.impl())) kept.push_back(reference);
  }
  scenario.impl().currentReferences() = kept;
}

}  // namespace

// Matches the existing references against the new plan, adds what is missing, then provisions,
// deploys the image, runs the upgrade script and provisions licenses, and finally releases what
// the new plan no longer contains. The plan comes from the resource, so its package must already
// be the new one; `previous` only supplies the old version and release for the script.
void Engine::updateApplicationResource(const ApplicationResource& resource,
                                       const Registry::Package& previous) {
  const Plan plan = ProvisionScenario::Impl::planConfigurations(resource);
  // A configuration that an existing reference already serves gets no second reference:
  // adding one for every planned configuration would provision every kept database and
  // environment again.
  std::vector<bool> served;
  std::vector<std::pair<ResourceReference, std::size_t>> matched;
  const std::vector<ResourceReference> dropped =
      matchReferencesToPlan(resource, plan, served, matched);
  for (const auto& entry : matched) {
    if (isResourceReferenceUpdateRequired(entry.first, entry.first.impl().configuration,
                                          plan[entry.second].first)) {
      configureResourceReference(entry.first);
    }
  }
  // Collects the configurations that no existing reference serves: with three planned and indexes
  // 0 and 2 served, only plan[1] is added.
  Plan added;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (!served[i]) added.push_back(plan[i]);
  }
  // A reference of a requirement the new package no longer has leaves the scenario, so it is
  // not provisioned again below; its resource is released only once the upgrade succeeded, so
  // a failing upgrade script loses nothing (its data stays for a retry or a rollback).
  leaveScenario(resource, dropped);
  ProvisionScenario scenario = resource.provisionScenario();
  scenario.impl().addResourceReferences(added);
  // A run of this update that did not finish may have provisioned some of them already: their
  // links serve the added references instead of new resources.
  if (!added.empty()) scenario.impl().requestReload();
  // Required references without a provisioned resource are marked, so the passes below take them.
  // Optional ones keep whatever mark they have, leaving that choice as it was.
  for (const ResourceReference& reference : scenario.resourceReferences()) {
    if (!reference.isResourceProvisioned() && !reference.isOptional()) {
      reference.impl().markToProvision(true, true);
    }
  }
  provisionResourceReferences(resource, false);
  deployApplicationResourceImage(resource, true);
  const Meta::PackageInfo old = Registry::getPackageMetaInfo(previous.getMetafileURI());
  ConfigurationScript(resource, "upgrade", {old.version(), old.release()}).run(false);
  provisionResourceReferences(resource, true);
  // `dropped` holds its own handles, so the records are still usable although the scenario no
  // longer lists them. The removal is not forcible: an error stops here with the remaining links
  // kept.
  for (const ResourceReference& reference : dropped) unprovisionResourceReference(reference, false);
  if (!dropped.empty()) reloadAfterLinksChanged(resource);
}

// Needs the resource to have its earlier package back, because the plan is computed from it.
// Example: that plan holds a database and the references are a database and a cache; the database
// stays untouched and the cache is released. The image is deployed again before that, and no
// script is run.
void Engine::rollbackApplicationResourceUpdate(const ApplicationResource& resource) {
  // The references the failed update added are those the package's own plan has no place for.
  const Plan plan = ProvisionScenario::Impl::planConfigurations(resource);
  std::vector<bool> served;
  std::vector<std::pair<ResourceReference, std::size_t>> matched;
  const std::vector<ResourceReference> added =
      matchReferencesToPlan(resource, plan, served, matched);
  leaveScenario(resource, added);
  deployApplicationResourceImage(resource, true);
  for (const ResourceReference& reference : added) unprovisionResourceReference(reference, false);
  if (!added.empty()) reloadAfterLinksChanged(resource);
}

void Engine::unprovisionApplicationResource(const ApplicationResource& resource,
                                            bool unregisterOnly, bool forcible) {
  // Only the registry record is given up here: no script runs and no resource is released.
  if (unregisterOnly) {
    resource.impl().unregister();
    return;
  }
  // Done before the loops below, which walk the referenced resources and should see whatever can
  // still be reached. Links that cannot be reached are dropped at the very end.
  if (forcible) resource.provisionScenario().impl().attachReachableReferences();
  unprovisionResourceReferences(resource, true, false, forcible);
  // The remove script needs the environment, so it is skipped when there is none, and it runs
  // before the next pass releases the environment along with the other references. Licenses have
  // already gone by then.
  if (findEnvironmentResource(resource, false)) {
    ConfigurationScript(resource, "remove").run(forcible);
  }
  unprovisionResourceReferences(resource, false, false, forcible);
  if (forcible) dropUnreachableLinks(*this, resource);
}

void Engine::canProvisionApplicationResource(const ApplicationResource& resource) {
  // With raise false, issues are recorded on the references and the verdict on the scenario, where
  // callers read them. Exceptions raised by the broker lookup itself still reach the caller.
  prepareProvisionResourceReferences(resource, false);
}

void Engine::validateApplicationResource(const ApplicationResource&) {}

void Engine::executeCode(const ApplicationResource& resource, const Hosting::Code& code,
                         Hosting::CodeExecutionResult& result) {
  executeCodeForResource(resource, code, result);
}

void Engine::executeCode(const Registry::Package&, const Hosting::Code&,
                         Hosting::CodeExecutionResult&) {}

Util::SharedMap<std::string, Controller::Setting> Engine::getApplicationResourceOldSettings(
    const ApplicationResource& resource) {
  return resource.impl().oldSettings();
}

// ---- environments -------------------------------------------------------------------------

boost::shared_ptr<Resource> findEnvironmentResource(const ApplicationResource& resource,
                                                    bool required) {
  // The root through the resource's own parents: the records already read for them serve (a
  // forcible unprovision has attached there what could still be found of their links).
  ApplicationResource current = resource;
  // Climbs to the topmost parent, since the environment is looked up among the references of the
  // root.
  while (const boost::optional<ApplicationResource> parent = current.parentResource()) {
    current = *parent;
  }
  for (;;) {
    for (const ResourceReference& reference : current.referencedResources()) {
      const boost::shared_ptr<Resource> found = reference.resource();
      // The base type is checked too, so a more specific resource type derived from the
      // environment type is accepted. The first match in the order of the references is used.
      if (!found || (found->resourceType() != Hosting::ENVIRONMENT_RESOURCE_TYPE &&
                     found->resourceBaseType() != Hosting::ENVIRONMENT_RESOURCE_TYPE)) {
        continue;
      }
      Engine engine(resource.context());
      const boost::shared_ptr<ResourceBroker> broker = engine.getBrokerForResourceReference(
          reference, Util::SharedList<boost::shared_ptr<ResourceBroker>>());
      boost::shared_ptr<Resource> environment = found;
      // A child does not use the root's object directly: the broker is asked for the same
      // environment on behalf of the child's own id. The root uses the one it found.
      if (resource.id() != current.id()) {
        environment = broker->getResource(found->id(), resource.id());
      }
      // Called for its check alone: it throws if the object is not a hosting environment, so a
      // non-null result can be passed to asHostingEnvironment by the caller.
      asHostingEnvironment(environment);
      return environment;
    }
    const boost::optional<ApplicationResource> parent = current.parentResource();
    if (!parent) break;
    current = *parent;
  }
  // With required false a missing environment is a normal answer and gives null, which
  // unprovisionApplicationResource uses to decide whether to run the remove script.
  if (required) XIB_THROW("resource of type " + Hosting::ENVIRONMENT_RESOURCE_TYPE + " not found");
  return boost::shared_ptr<Resource>();
}

Hosting::Environment& asHostingEnvironment(const boost::shared_ptr<Resource>& resource) {
  const auto adapter = boost::dynamic_pointer_cast<HostingResource>(resource);
  // Read before the checks because both messages use it. A null resource gets an empty id and then
  // fails the adapter test, so it ends in the first exception and not in a null dereference.
  const std::string id = resource ? resource->id() : std::string();
  if (!adapter) {
    XIB_THROW("resource with id " + id + " of type " + Hosting::ENVIRONMENT_RESOURCE_TYPE +
              " is not a hosting resource");
  }
  // dynamic_cast on a null pointer gives null, so an adapter without a hosting resource is
  // reported the same way as one that lacks the interface. The returned reference does not own the
  // object; the caller must keep the resource alive.
  Hosting::Environment* environment =
      dynamic_cast<Hosting::Environment*>(adapter->hostingResource().get());
  if (!environment) {
    XIB_THROW("resource with id " + id + " of type " + Hosting::ENVIRONMENT_RESOURCE_TYPE +
              " does not implement Environment interface");
  }
  return *environment;
}

}  // namespace Provision
}  // namespace Xib
