// Further operations of an application resource: add-on children, the resource types a package
// or a resource can offer, usage counters from the resource script, and the two steps an
// application's upgrade takes on each of its resources.
#include "provision/ApplicationResourceImpl.h"
#include "xib/Controller/ResourceUsageScriptOutput.h"
#include "xib/Hosting/Code.h"
#include "xib/Provision/CodeExecution.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/Utils.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <functional>

namespace Xib {
namespace Provision {

namespace {

// Every service of the descriptor, nested ones included, goes through `passes`, then its resource
// type is looked up, and with `check` a trial plan decides whether it stays. Types come in the
// order servicesRecursive() gives the services. Nothing removes repeats, and the list is empty
// when no service gets through.
Util::SharedList<std::string> offeredTypes(
    const Meta::PackageInfo& descriptor, bool check, Hosting::Context& context,
    const std::function<bool(const Meta::ServiceInfo&)>& passes) {
  Util::logger().info() << "begin possibleResourceTypes for Meta::PackageInfo Application ID="
                        << descriptor.id() << " Package Name=" << descriptor.name();
  Util::SharedModifiableList<std::string> types;
  for (const Meta::ServiceInfo& service : descriptor.servicesRecursive()) {
    if (!passes(service)) continue;
    const std::string type = findServiceResourceType(descriptor, service.id());
    if (check) {
      // A throw-away resource of that service, planned against the context's brokers.
      ApplicationResource probe(ApplicationResource::Impl::make(context));
      // The probe has no registry record to read these from, so they are put in place before the
      // planning asks for them.
      probe.impl().packageInfoRecord = descriptor;
      probe.impl().resourceTypeValue = type;
      probe.impl().serviceInfoRecord = service;
      // The verdict is read from the probe's scenario, so this call has to come before the test
      // below.
      Engine(context).canProvisionApplicationResource(probe);
      if (!probe.provisionScenario().isPossible()) continue;
    }
    types.push_back(type);
  }
  Util::logger().info() << "finish possibleResourceTypes count of possible resource types is "
                        << types.size();
  return types;
}

}  // namespace

// The child exists in memory only: nothing is saved here, and it isn't added to this handle's
// `children`. It gets the add-on's own package and configuration instead of taking its parent's.
ApplicationResource ApplicationResource::newChildAddonResource(
    const Registry::Package& package, const Registry::PackageConfiguration& configuration,
    const std::string& resourceType) {
  Impl& self = impl();
  ApplicationResource child(Impl::make(*self.context));
  child.impl().packageRecord = package;
  child.impl().packageConfigurationRecord = configuration;
  child.impl().resourceTypeValue = resourceType;
  // The child shares ownership of its parent, which stays alive as long as the child does. The
  // parent's link to itself is weak, so it doesn't keep itself alive.
  child.impl().parentImpl = self.weakSelf.lock();
  Util::logger().info() << "newChildAddonResource for Registry::Package ID="
                        << package.getPackageID() << " package Name=" << package.getName()
                        << " Registry::PackageConfiguration UID=" << configuration.getUID()
                        << " addon resource type=" << resourceType << " get new child addon "
                        << child;
  return child;
}

Util::SharedList<std::string> ApplicationResource::possibleResourceTypes(
    const Meta::PackageInfo& package, bool check, Hosting::Context& context) {
  return offeredTypes(package, check, context, [](const Meta::ServiceInfo&) { return true; });
}

// Offers direct children only. With services a > b > c, a resource of a is offered the type of b
// but not that of c, whose parent is b.
Util::SharedList<std::string> ApplicationResource::possibleChildResourceTypes(bool check) const {
  Impl& self = impl();
  const std::string own = self.serviceInfo().id();
  return offeredTypes(self.packageInfo(), check, *self.context,
                      [&own](const Meta::ServiceInfo& service) {
                        // A top-level service has no parent and is left out.
                        const boost::optional<Meta::ServiceInfo> parent = service.parent();
                        return parent && parent->id() == own;
                      });
}

Util::SharedList<Controller::Counter> ApplicationResource::counters() const {
  Impl& self = impl();
  self.registryResource();
  Util::SharedModifiableList<Controller::Counter> result;
  ResourceScript script(*this);
  const boost::optional<Hosting::Code> code = script.code();
  // Without a resource script the list is empty, even when the service declares counters.
  if (!code) return result;
  Hosting::CodeExecutionResult outcome;
  Engine(*self.context).executeCode(*this, *code, outcome);
  if (!outcome.successful) {
    std::string message = "Non-zero exit status returned by resource script.";
    if (!outcome.errorStream.empty()) {
      message += " Error: '" + maskSecrets(outcome.errorStream, *code) + "'.";
    }
    XIB_THROW(message);
  }
  const Controller::ResourceUsageScriptOutput output(outcome.outputStream);
  const auto reported = output.counters();
  // The descriptor decides which counters are returned and in what order. If it declares disk and
  // mail and the script reports disk=5 and web=7, the result is disk=5 and mail=0, and web is
  // dropped.
  for (const Meta::Counter& declared : self.serviceInfo().counters()) {
    Controller::Counter counter(declared);
    const auto found = reported.find(declared.id());
    counter.setValue(found != reported.end() ? found->second.value() : std::string("0"));
    result.push_back(counter);
  }
  return result;
}

// Application::update and rollbackUpdate call this after switching packages, as the same service
// can have another resource type there. The service id stays and the type follows from it. An
// unchanged type costs no registry write.
void ApplicationResource::Impl::fixResourceType(const Meta::PackageInfo& descriptor) {
  Registry::Resource& record = registryResource();
  const std::string type = findServiceResourceType(descriptor, record.getServiceID());
  if (type == record.getResourceType()) return;
  record.setResourceType(type);
  record.save();
  resourceTypeValue = type;
  // The kept service description was read under the old type, so it is read again at its next use.
  serviceInfoRecord.reset();
}

// Only adds settings: one the resource already has keeps its value, even where the configuration
// gives another. With a=1 and b=2 configured and a=9 current, only b=2 is stored.
void ApplicationResource::Impl::addMissingConfiguredSettings() {
  Util::SharedModifiableMap<std::string, Controller::Setting> configured;
  packageConfiguration().getResourceSettingsForPackage(package().getFullVersion(),
                                                       serviceInfo().id(), configured);
  const SettingsMap& current = currentSettings();
  SettingsMap missing;
  for (const auto& entry : configured) {
    if (current.find(entry.first) == current.end()) missing.insert(entry.first, entry.second);
  }
  if (!missing.empty()) storeSettings(missing);
}

}  // namespace Provision
}  // namespace Xib
