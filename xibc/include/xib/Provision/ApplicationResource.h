// One provisioned instance of a package service: the root resource of an application, a child
// resource of the same package, or a child of an add-on package. A value handle: copies share
// one implementation record, which caches the registry records and descriptor objects of the
// instance as they are first needed. The hosting context given to a constructor must outlive
// every handle made with it. One thread at a time; no locks.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Hosting/Context.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/EntryPoint.h"
#include "xib/Provision/Resource.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class ProvisionScenario;
class ResourceReference;

class XIB_EXPORT ApplicationResource : public Resource {
 public:
  class Impl;

  // An empty handle: only assignment makes it usable.
  ApplicationResource();
  // A new root resource of the package's service of `resourceType`; nothing is registered
  // until provision.
  ApplicationResource(const Registry::Package& package,
                      const Registry::PackageConfiguration& configuration,
                      const std::string& resourceType, Hosting::Context& context);
  ApplicationResource(const ApplicationResource& other);
  ApplicationResource& operator=(const ApplicationResource& other);
  ~ApplicationResource() override;

  // The registered resource of that UID (the registry's not-found failure otherwise).
  static ApplicationResource getApplicationResource(const std::string& uid,
                                                    Hosting::Context& context);
  static ApplicationResource getApplicationResource(const Registry::Resource& resource,
                                                    Hosting::Context& context);
  // The first service of the descriptor of that resource type.
  static Meta::ServiceInfo serviceInfo(const Meta::PackageInfo& package,
                                       const std::string& resourceType);

  // Provisioning resource operations. `id` and everything needing the registry resource raise
  // "application resource is not provisioned (yet)" before registration.
  std::string id() const override;
  std::string resourceType() const override;
  std::string resourceBaseType() const override;
  // Always empty.
  boost::optional<ResourceDescriptor> resourceDescriptor() const override;
  // Both arguments are ignored: the same as provision().
  void provision(const ResourceConfiguration& configuration,
                 const boost::optional<std::string>& consumer) override;
  void configure(const ResourceConfiguration& configuration) override;
  void disable() override;
  void enable() override;
  // Forcible when `forcibly` holds a value, whatever its text.
  void unprovision(const boost::optional<std::string>& forcibly) override;
  std::string createBackup() override;
  void restoreBackup(const std::string& backupId) override;
  void removeBackup(const std::string& backupId) override;

  // Registers the application (for a root) and the resource with its initial settings and
  // usage report, then hands over to the engine.
  void provision();
  void configure();
  void unprovision();
  void unprovisionForcibly();

  bool isProvisioned() const;
  Hosting::Context& context() const;
  Registry::Resource applicationResource() const;
  Registry::Application application() const;
  Registry::Package package() const;
  Registry::PackageConfiguration packageConfiguration() const;
  Meta::PackageInfo packageInfo() const;
  Meta::ServiceInfo serviceInfo() const;
  boost::optional<ApplicationResource> parentResource() const;
  boost::optional<ApplicationResource> parentMasterResource() const;
  ApplicationResource rootResource() const;

  // Deep copies of the current settings: stored ones once registered, else the initial ones.
  Util::SharedMap<std::string, Controller::Setting> settings() const;
  // Settings that mirror another one are dropped; with `validate` the rest are checked first.
  // A registered resource stores them, an unregistered one only keeps them. Storing is an
  // operation of the application: refused, naming it, while another process runs one.
  void setSettings(const Util::SharedMap<std::string, Controller::Setting>& settings,
                   bool validate);

  Util::SharedList<ApplicationResource> childResources() const;
  Util::SharedList<ApplicationResource> childResources(const std::string& resourceType) const;
  ApplicationResource newChildResource(const std::string& resourceType);
  // A new child of another (add-on) package; provisioning registers it as the root resource of
  // an application of its own whose master is this resource's application.
  ApplicationResource newChildAddonResource(const Registry::Package& package,
                                            const Registry::PackageConfiguration& configuration,
                                            const std::string& resourceType);

  // The resource types of the services of `package`; with `check`, only those whose
  // requirements the context's brokers can meet.
  static Util::SharedList<std::string> possibleResourceTypes(const Meta::PackageInfo& package,
                                                             bool check, Hosting::Context& context);
  // The same for the child services of this resource's service.
  Util::SharedList<std::string> possibleChildResourceTypes(bool check) const;

  // Made on first request and kept for the life of the record.
  ProvisionScenario provisionScenario() const;
  // The provisioned references of the scenario, in its order.
  Util::SharedList<ResourceReference> referencedResources() const;
  // Carries out the scenario's pending unprovisions, configurations, provisions and
  // reprovisions, then configures the resource when any of them did something; for a
  // registered resource an operation of the application, as configure is.
  void applyProvisionScenario();

  // One entry point per entry of the service's presentation, its variables filled from the
  // parameters' values or the settings they name (this resource, its ancestors, the package).
  Util::SharedList<EntryPoint> entryPoints() const;

  // The service's usage counters with the values its resource script reports ("0" for a
  // counter it does not report); empty without a resource script.
  Util::SharedList<Controller::Counter> counters() const;

  // Every value of every property (a registered resource) or setting (an unregistered one).
  std::multimap<std::string, std::string> properties() const;

  // "Provision::ApplicationResource ID=<uid> package UID=<package id>".
  std::string description() const;

  Impl& impl() const;
  explicit ApplicationResource(const std::shared_ptr<Impl>& impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::ApplicationResource);
