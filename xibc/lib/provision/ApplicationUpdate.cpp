// Operations on a whole application: upgrading it to a newer package of its series, applying
// the package configuration's global settings, and reconfiguring it in another hosting context.
#include "provision/ApplicationUpdate.h"

#include "provision/ApplicationOperation.h"
#include "provision/ApplicationResourceImpl.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceConfiguration.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Xib {
namespace Provision {

namespace {

const char kSpecVersion10[] = "1.0";

std::string registryApplicationText(const Registry::Application& application) {
  return "Registry::Application UID=" + application.getUID() +
         " package UID=" + application.getPackageUID();
}

std::string packageText(const Registry::Package& package) {
  return "Registry::Package ID=" + package.getPackageID() + " package Name=" + package.getName();
}

// Refuses an upgrade that would drop a service of which the application has resources.
void checkServicesKept(ApplicationResource::Impl& self, const Meta::PackageInfo& next) {
  const Meta::PackageInfo& current = self.packageInfo();
  if (current.specVersion() == kSpecVersion10) return;
  std::set<std::string> kept;
  for (const Meta::ServiceInfo& service : next.servicesRecursive()) kept.insert(service.id());
  const std::string applicationUID = self.applicationRecord().getUID();
  for (const Meta::ServiceInfo& service : current.servicesRecursive()) {
    if (kept.count(service.id())) continue;
    Registry::ResourceBrowser::Filter filter;
    filter.appUID(applicationUID).serviceId(service.id());
    Registry::ResourceBrowser browser = self.registry().newResourceBrowser(filter);
    browser.browse();
    if (!browser.getUIDs().empty()) {
      XIB_THROW("application with id '" + self.id() +
                "' can not be updated because there is no support for provisioned service with "
                "id '" +
                service.id() + "' in update package");
    }
  }
}

}  // namespace

ResourceConfiguration globalSettingsConfiguration(
    const Registry::PackageConfiguration& packageConfiguration, const std::string& fullVersion) {
  Util::SharedModifiableMap<std::string, Controller::Setting> global;
  packageConfiguration.getGlobalSettingsForPackage(fullVersion, global);
  ResourceConfiguration configuration;
  for (const auto& setting : global) {
    for (unsigned i = 0; i < setting.second.size(); ++i) {
      configuration.properties.emplace(setting.first, setting.second[i]);
    }
  }
  return configuration;
}

std::string Application::applicationDescription() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

Util::SharedList<Registry::Package> Application::updatePackages() const {
  Impl& self = impl();
  const Registry::Application& record = self.applicationRecord();
  Util::logger().info() << " get list of update packages for " << registryApplicationText(record);
  return self.registry().getApplicationUpgrades(record.getUID());
}

namespace {

// Points the handle (and the resources below it, which share its records) at `package`
// without saving: the registry keeps the application's package until the operation is done.
void usePackage(ApplicationResource::Impl& self, const Registry::Package& package) {
  self.applicationRecord().setPackageUID(package.getUID());
  self.packageRecord = package;
  self.packageInfoRecord.reset();
  self.serviceInfoRecord.reset();
  self.resourceTypeValue.reset();
  self.settings.reset();
  self.children.reset();
}

// Saves the application's package, from now on what it reads.
void savePackage(ApplicationResource::Impl& self, const Registry::Package& package) {
  Registry::Application& record = self.applicationRecord();
  record.setPackageUID(package.getUID());
  record.save();
}

// The resource types of the application's resources as `descriptor` names their services.
void fixResourceTypes(ApplicationResource::Impl& self, const Meta::PackageInfo& descriptor) {
  self.fixResourceType(descriptor);
  std::vector<ApplicationResource> descendants;
  for (const ApplicationResource& resource : self.descendants()) descendants.push_back(resource);
  for (ApplicationResource& resource : descendants) resource.impl().fixResourceType(descriptor);
}

}  // namespace

void Application::update(const Registry::Package& package) {
  Impl& self = impl();
  Util::logger().info() << registryApplicationText(self.applicationRecord())
                        << " start updating to " << packageText(package);
  ApplicationOperation operation(self, kOperationUpdate);
  // An update that did not finish: only that update may run again, from the package it left.
  const boost::optional<UnfinishedUpdate> unfinished = operation.unfinishedUpdate();
  if (unfinished) {
    self.reload();
    // A mark of an older library names no target: it had moved the registry there already.
    const std::string target =
        unfinished->to ? *unfinished->to : self.applicationRecord().getPackageUID();
    if (package.getUID() != target) {
      XIB_THROW("upgrade of application with id " + self.applicationRecord().getUID() +
                " to package with id " + package.getUID() +
                " is not possible: its update from package " + unfinished->from + " to package " +
                target + " did not finish; run that update again");
    }
  } else {
    bool offered = false;
    for (const Registry::Package& candidate : updatePackages()) {
      if (candidate.getUID() == package.getUID()) offered = true;
    }
    if (!offered) {
      XIB_THROW("upgrade of application with id " + self.applicationRecord().getUID() +
                " to package with id " + package.getUID() + " is not possible");
    }
  }
  const Meta::PackageInfo next = Registry::getPackageMetaInfo(package.getMetafileURI());
  if (!unfinished) checkServicesKept(self, next);

  const Registry::Package previous =
      unfinished ? self.registry().getPackage(unfinished->from) : self.package();
  operation.beginUpdate(previous.getUID(), package.getUID());
  try {
    // The references as the package it leaves has them, so that those of requirements the new
    // package drops are released once it succeeded, on a first run and on a run again alike.
    if (self.applicationRecord().getPackageUID() == previous.getUID()) {
      usePackage(self, previous);
      fixResourceTypes(self, Registry::getPackageMetaInfo(previous.getMetafileURI()));
      self.provisionScenario.reset();
      provisionScenario().resourceReferences();
    }
    usePackage(self, package);

    if (previous.getSpecVersion() == kSpecVersion10 && next.specVersion() != kSpecVersion10) {
      const auto services = next.services();
      if (services.empty()) XIB_THROW("package " + package.getPackageID() + " declares no service");
      self.registryResource().setServiceID(services.begin()->id());
      self.registryResource().save();
    }

    fixResourceTypes(self, next);
    std::vector<ApplicationResource> descendants;
    for (const ApplicationResource& resource : self.descendants()) descendants.push_back(resource);

    self.addMissingConfiguredSettings();
    // Settings new in the package get their defaults before the upgrade script sees them.
    self.addNewDefaultSettings();
    Engine(*self.context).updateApplicationResource(*this, previous);
    for (ApplicationResource& resource : descendants) {
      resource.impl().addMissingConfiguredSettings();
      resource.impl().addNewDefaultSettings();
    }
    // Done: from now on the application reads the new package.
    savePackage(self, package);
  } catch (...) {
    operation.keepUnfinishedUpdate();
    // The handle reads what the registry holds again: the package it left.
    try {
      self.reload();
      self.provisionScenario.reset();
    } catch (const std::exception& e) {
      Util::logger().error() << "reading application with id " << self.applicationRecord().getUID()
                             << " again after its update failed: " << e.what();
    }
    throw;
  }
  operation.resolveUnfinishedUpdate();
  operation.confirm();

  Util::logger().info() << registryApplicationText(self.applicationRecord())
                        << " successfully updated to " << packageText(package);
}

void Application::rollbackUpdate() {
  Impl& self = impl();
  Util::logger().info() << registryApplicationText(self.applicationRecord())
                        << " start rolling back its update";
  ApplicationOperation operation(self, kOperationRollbackUpdate);
  const boost::optional<UnfinishedUpdate> unfinished = operation.unfinishedUpdate();
  if (!unfinished) {
    XIB_THROW("application with id " + self.applicationRecord().getUID() +
              " has no unfinished update to roll back");
  }
  self.reload();
  const Registry::Package previous = self.registry().getPackage(unfinished->from);
  const Meta::PackageInfo descriptor = Registry::getPackageMetaInfo(previous.getMetafileURI());
  // The references as the package the update went to has them: those the failed update added
  // for its new requirements are released below.
  if (unfinished->to) {
    const Registry::Package target = self.registry().getPackage(*unfinished->to);
    usePackage(self, target);
    fixResourceTypes(self, Registry::getPackageMetaInfo(target.getMetafileURI()));
    self.provisionScenario.reset();
    provisionScenario().resourceReferences();
  }
  usePackage(self, previous);
  fixResourceTypes(self, descriptor);
  Engine(*self.context).rollbackApplicationResourceUpdate(*this);
  savePackage(self, previous);
  // The scenario was read under the other package: read again at its next use.
  self.provisionScenario.reset();
  operation.resolveUnfinishedUpdate();
  operation.confirm();
  Util::logger().info() << registryApplicationText(self.applicationRecord())
                        << " successfully rolled back to " << packageText(previous);
}

void Application::applyPackageConfiguration(bool apply) {
  Impl& self = impl();
  Util::logger().info() << "start apply package configuration for " << *this;
  if (apply) {
    const ApplicationOperation operation(self, "configure");
    const ResourceConfiguration configuration =
        globalSettingsConfiguration(self.packageConfiguration(), self.package().getFullVersion());
    configure(configuration);
    for (ApplicationResource resource : self.descendants()) resource.configure(configuration);
    operation.confirm();
  }
  Util::logger().info() << "successfully apply package configuration for " << *this;
}

void Application::changePackageConfiguration(const Registry::PackageConfiguration&) {}

void Application::changeContext(Hosting::Context& context) {
  Impl& self = impl();
  Util::logger().info() << "start changing context for " << *this;
  const ApplicationOperation operation(self, "configure");
  // Handles made over the given context, so that the references are found again through its
  // brokers and the script runs in its environment; this handle keeps its own context.
  const Application moved(getApplicationResource(self.id(), context));
  Engine engine(context);
  engine.configureApplicationResource(moved, ResourceConfiguration(), true);
  for (const ApplicationResource& resource : moved.impl().descendants()) {
    engine.configureApplicationResource(resource, ResourceConfiguration(), true);
  }
  // What the scripts stored reached the registry through the other handles.
  self.reloadResource();
  self.settings.reset();
  self.children.reset();
  operation.confirm();
  Util::logger().info() << "successfully changed context for " << *this;
}

}  // namespace Provision
}  // namespace Xib
