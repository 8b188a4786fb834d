// The life of an application resource after registration: provision through the engine (undone
// when a step fails), configure, enable, disable, unprovision, and its provision scenario.
#include "provision/ApplicationOperation.h"
#include "provision/ApplicationSettings.h"
#include "provision/ProvisionScenarioImpl.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Controller/GUID.h"
#include "xib/Hosting/Exception.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <exception>
#include <memory>

namespace Xib {
namespace Provision {

namespace {

// Takes back what a failed provisioning made: the provisioned references (their resources,
// such as databases and accounts, and their registry links), then the resource's own rows.
// Failures on the way are logged; the caller raises the original failure.
void undoProvision(ApplicationResource& resource) {
  ApplicationResource::Impl& self = resource.impl();
  if (self.provisionScenario) {
    Engine engine(*self.context);
    for (const ResourceReference& reference : self.provisionScenario->impl().currentReferences()) {
      if (!reference.impl().provisioned) continue;
      try {
        engine.unprovisionResourceReference(reference, true);
      } catch (const std::exception& e) {
        Util::logger().error() << "undoing a failed provision: " << e.what();
      } catch (const Hosting::Exception& e) {
        // The panel's code failed too: the rest is undone all the same.
        Util::logger().error() << "undoing a failed provision: " << e.getErrorMessage();
      }
    }
  }
  if (!self.isRegistered()) {
    // Registration stopped between the application and its resource.
    if (self.application && !self.parentImpl && !self.application->getUID().empty()) {
      try {
        Registry::DBAccess::OperationWitness::removesApplication(self.application->getUID());
        self.application->remove();
      } catch (const std::exception& e) {
        Util::logger().error() << "undoing a failed provision: " << e.what();
      }
      self.application.reset();
    }
    return;
  }
  try {
    const std::string uid = self.id();
    try {
      self.context->onUnprovisionApplicationResource(uid);
    } catch (const Hosting::Exception& e) {
      Util::logger().error() << "undoing a failed provision: " << e.getErrorMessage();
    }
    const std::shared_ptr<ApplicationResource::Impl> parent = self.parentImpl;
    self.unregister();
    if (parent && parent->children) {
      Util::SharedModifiableList<ApplicationResource> kept;
      for (const ApplicationResource& child : *parent->children) {
        if (&child.impl() != &self) kept.push_back(child);
      }
      parent->children = kept;
    }
  } catch (const std::exception& e) {
    Util::logger().error() << "undoing a failed provision: " << e.what();
  } catch (const Hosting::Exception& e) {
    Util::logger().error() << "undoing a failed provision: " << e.getErrorMessage();
  }
  self.settings.reset();
  self.provisionScenario.reset();
}

// Reads the reference links that an unprovision of `resource` needs before it changes anything:
// those of the resource, of its descendants and of its root (where a child's environment is
// found; a forcible one takes every ancestor's, which a child's scripts read). A link whose
// resource cannot be found fails a plain unprovision while everything is as it was; a forcible
// one attaches what can still be found and drops the rest with the resource's own links.
void readLinksOfTree(ApplicationResource& resource, bool forcible) {
  const auto read = [forcible](const ApplicationResource& at) {
    ProvisionScenario::Impl& scenario = at.provisionScenario().impl();
    if (forcible) {
      scenario.attachReachableReferences();
      return;
    }
    scenario.resourceReferences();
    // Left by an earlier forcible attempt through this handle.
    if (!scenario.unreachableLinks.empty()) XIB_THROW(scenario.unreachableLinks.front().second);
  };
  read(resource);
  for (boost::optional<ApplicationResource> at = resource.parentResource(); at;) {
    boost::optional<ApplicationResource> next = at->parentResource();
    if (forcible || !next) read(*at);
    at = next;
  }
  for (const ApplicationResource& descendant : resource.impl().descendants()) read(descendant);
}

void unprovisionResource(ApplicationResource& resource, bool forcible, bool outermost) {
  ApplicationResource::Impl& self = resource.impl();
  Util::logger().info() << "begin unprovision of " << resource;
  const std::string uid = self.id();
  // Until it ends, the resource (and what is under it) reads as not provisioned, and only
  // unprovisioning it again may go on.
  const ApplicationOperation operation(self,
                                       ApplicationOperation::markOf(kOperationUnprovision, uid));
  self.context->onUnprovisionApplicationResource(uid);
  Registry::ResourceBrowser::Filter filter;
  filter.requirementUID(uid);
  Registry::ResourceBrowser requiring = self.registry().newResourceBrowser(filter);
  requiring.browse();
  if (!requiring.getUIDs().empty()) {
    XIB_THROW("application resource with id " + uid +
              " can not be unprovisioned because it is referenced by application resource with "
              "id " +
              requiring.getUIDs().front());
  }
  if (outermost) readLinksOfTree(resource, forcible);
  for (ApplicationResource child : resource.childResources()) {
    unprovisionResource(child, forcible, false);
  }
  Engine(*self.context).unprovisionApplicationResource(resource, false, forcible);
  const std::shared_ptr<ApplicationResource::Impl> parent = self.parent();
  if (parent && parent->children) {
    Util::SharedModifiableList<ApplicationResource> kept;
    for (const ApplicationResource& child : *parent->children) {
      if (child.id() != uid) kept.push_back(child);
    }
    parent->children = kept;
  }
  self.unregister();
  operation.confirm();
  Util::logger().info() << "finish unprovision of " << resource;
}

}  // namespace

void provisionWithEngine(ApplicationResource& resource) {
  Engine(resource.context()).provisionApplicationResource(resource);
}

void ApplicationResource::provision() {
  Impl& self = impl();
  // A new application is saved with its provisioning's mark, so that one killed on the way is
  // never read as provisioned; a resource added to an existing application waits its turn.
  // A resource added to an existing application waits its turn, then marks the application
  // with the UID it is about to be registered under: one killed on the way reads as not
  // provisioned, and only its removal may go on.
  std::unique_ptr<ApplicationOperation> operation;
  const std::shared_ptr<Impl> parent = self.isRegistered() ? nullptr : self.parent();
  const bool ownApplication = !parent || parent->packageInfo().id() != self.packageInfo().id();
  boost::optional<std::string> childUID;
  if (ownApplication) {
    self.initialOperation = ApplicationOperation::ownMark(kOperationProvision);
  } else {
    operation = std::make_unique<ApplicationOperation>(self, kOperationProvisionChild);
    childUID = createGUID();
    operation->retarget(ApplicationOperation::markOf(kOperationProvisionChild, *childUID));
  }
  try {
    self.registerInRegistry(boost::none, childUID, boost::none);
    if (!operation)
      operation = std::make_unique<ApplicationOperation>(self, *self.initialOperation);
    self.initialOperation.reset();
    self.initialWitness.reset();
    Util::logger().info() << "begin provision for" << *this;
    self.provisioned = false;
    self.settingsBeforeChange = SettingsMap();
    provisionWithEngine(*this);
  } catch (...) {
    self.initialOperation.reset();
    self.initialWitness.reset();
    undoProvision(*this);
    throw;
  }
  operation->confirm();
  self.provisioned = true;
  // From now on a change records the settings it changes (the install script saw none).
  self.settingsBeforeChange.reset();
  Util::logger().info() << "finish provision for" << *this;
}

void configureWithEngine(ApplicationResource& resource, const ResourceConfiguration& given) {
  ApplicationResource::Impl& self = resource.impl();
  Util::logger().info() << "begin configure for " << resource;
  const ApplicationOperation operation(self, "configure");
  ResourceConfiguration configuration = given;
  if (self.settingsBeforeChange) {
    configuration.properties.clear();
    for (const auto& setting : *self.settingsBeforeChange) {
      for (unsigned i = 0; i < setting.second.size(); ++i) {
        configuration.properties.emplace(setting.first, setting.second[i]);
      }
    }
  }
  Engine(*self.context).configureApplicationResource(resource, configuration, false);
  self.settingsBeforeChange.reset();
  for (ApplicationResource child : resource.childResources()) {
    if (child.impl().settingsBeforeChange) child.configure(configuration);
  }
  operation.confirm();
  Util::logger().info() << "finish configure " << resource;
}

void enableWithEngine(ApplicationResource& resource) {
  ApplicationResource::Impl& self = resource.impl();
  Util::logger().info() << "begin enable " << resource;
  const ApplicationOperation operation(self, "enable");
  if (self.registryResource().isEnabled()) return;
  Engine(*self.context).enableApplicationResource(resource);
  self.registryResource().enable();
  self.registryResource().save();
  self.reloadResource();
  operation.confirm();
  Util::logger().info() << "finish enable " << resource;
}

void disableWithEngine(ApplicationResource& resource) {
  ApplicationResource::Impl& self = resource.impl();
  Util::logger().info() << "begin disable " << resource;
  const ApplicationOperation operation(self, "disable");
  if (!self.registryResource().isEnabled()) return;
  self.registryResource().disable();
  self.registryResource().save();
  self.reloadResource();
  Engine(*self.context).disableApplicationResource(resource);
  operation.confirm();
  Util::logger().info() << "finish disable " << resource;
}

void unprovisionWithEngine(ApplicationResource& resource, bool forcibly) {
  unprovisionResource(resource, forcibly, true);
}

ProvisionScenario ApplicationResource::provisionScenario() const {
  Impl& self = impl();
  if (!self.provisionScenario) {
    self.provisionScenario = std::make_shared<ProvisionScenario>(
        std::make_shared<ProvisionScenario::Impl>(self.weakSelf.lock()));
  }
  return *self.provisionScenario;
}

Util::SharedList<ResourceReference> ApplicationResource::referencedResources() const {
  Util::SharedModifiableList<ResourceReference> provisioned;
  for (const ResourceReference& reference : provisionScenario().resourceReferences()) {
    if (reference.isResourceProvisioned()) provisioned.push_back(reference);
  }
  return provisioned;
}

void ApplicationResource::applyProvisionScenario() {
  Impl& self = impl();
  Util::logger().info() << "begin apply provision scenario for " << *this;
  if (self.isRegistered()) {
    // It provisions, configures and releases the application's references: an operation.
    const ApplicationOperation operation(self, "applying the provision scenario");
    Engine engine(*self.context);
    const bool a = engine.unprovisionResourceReferences(*this, true, true, false);
    const bool b = engine.configureResourceReferences(*this, true);
    const bool c = !engine.provisionResourceReferences(*this, true).empty();
    const bool d = engine.reprovisionResourceReferences(*this);
    if (a || b || c || d) configure();
    operation.confirm();
  }
  Util::logger().info() << "finish apply provision scenario for " << *this;
}

}  // namespace Provision
}  // namespace Xib
