// The provisioning engine: the life-cycle operations of one application resource in one hosting
// context, and the work on its resource references (brokers, planning, provisioning,
// registry links). Holds only the context; made on the spot for each call. Not wrapped for PHP.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Hosting/Code.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Environment.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/ResourceBroker.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT Engine {
 public:
  explicit Engine(Hosting::Context& context);

  // Application resource operations.
  void provisionApplicationResource(const ApplicationResource& resource);
  void deployApplicationResourceImage(const ApplicationResource& resource, bool upgrade);
  void configureApplicationResource(const ApplicationResource& resource,
                                    const ResourceConfiguration& configuration, bool forced);
  void enableApplicationResource(const ApplicationResource& resource);
  void disableApplicationResource(const ApplicationResource& resource);
  void updateApplicationResource(const ApplicationResource& resource,
                                 const Registry::Package& previous);
  // Back on the package it is registered with again after an update that did not finish: the
  // package's image deployed again, the references the update added released.
  void rollbackApplicationResourceUpdate(const ApplicationResource& resource);
  void unprovisionApplicationResource(const ApplicationResource& resource, bool unregisterOnly,
                                      bool forcible);
  void canProvisionApplicationResource(const ApplicationResource& resource);
  void validateApplicationResource(const ApplicationResource& resource);
  void executeCode(const ApplicationResource& resource, const Hosting::Code& code,
                   Hosting::CodeExecutionResult& result);
  void executeCode(const Registry::Package& package, const Hosting::Code& code,
                   Hosting::CodeExecutionResult& result);
  Util::SharedMap<std::string, Controller::Setting> getApplicationResourceOldSettings(
      const ApplicationResource& resource);
  void applicationResourceSettingsToEnvironmentVariables(const ApplicationResource& resource,
                                                         Hosting::Code& request);

  // Backups of the referenced resources, around the package's backup script. A clone never
  // takes over the resources that the backup was made from.
  void backupApplicationResource(const ApplicationResource& resource,
                                 const Registry::ResourceBackup& backup);
  void restoreApplicationResource(const ApplicationResource& resource,
                                  const Registry::ResourceBackup& backup, bool clone);
  void removeApplicationResourceBackup(const Registry::ResourceBackup& backup);

  // Brokers and references.
  Util::SharedList<boost::shared_ptr<ResourceBroker>> getAvailableBrokersForResourceType(
      const std::string& resourceType);
  boost::shared_ptr<ResourceBroker> getBrokerForResourceReference(
      const ResourceReference& reference,
      Util::SharedList<boost::shared_ptr<ResourceBroker>> brokers);
  boost::shared_ptr<Resource> getResourceDecorator(const ResourceReference& reference);
  static boost::shared_ptr<Hosting::Resource> getHostingResource(
      const boost::shared_ptr<Resource>& resource);
  void prepareProvisionResourceReferences(const ApplicationResource& resource, bool raise);
  void prepareResourceReferenceToProvision(const ResourceReference& reference);
  void prepareResourceReferenceToConfigure(const ResourceReference& reference);
  Util::SharedList<ResourceReference> provisionResourceReferences(
      const ApplicationResource& resource, bool late);
  void provisionResourceReference(const ResourceReference& reference);
  void unprovisionResourceReference(const ResourceReference& reference, bool forcible);
  bool unprovisionResourceReferences(const ApplicationResource& resource, bool licensesOnly,
                                     bool pendingOnly, bool forcible);
  void configureResourceReference(const ResourceReference& reference);
  bool configureResourceReferences(const ApplicationResource& resource, bool pendingOnly);
  bool reprovisionResourceReferences(const ApplicationResource& resource);
  bool isResourceReferenceReconfigurationRequired(const ResourceReference& reference,
                                                  const ResourceConfiguration& current,
                                                  const ResourceConfiguration& next);
  bool isResourceReferenceUpdateRequired(const ResourceReference& reference,
                                         const ResourceConfiguration& current,
                                         const ResourceConfiguration& next);

  // Registry links.
  void registerResourceReference(const ResourceReference& reference);
  void unregisterResourceReference(const ResourceReference& reference);
  void unregisterResourceReference(const std::string& applicationResourceUID,
                                   const std::string& resourceUID,
                                   const boost::optional<std::string>& requirementId);

 private:
  Hosting::Context& context_;
};

// The hosting environment serving the resource (up its parents); empty when there is none and
// it is not required, else "resource of type xib.environment not found".
XIB_EXPORT boost::shared_ptr<Resource> findEnvironmentResource(const ApplicationResource& resource,
                                                               bool required);
// The panel's environment behind a provisioning resource; valid while `resource` is held.
XIB_EXPORT Hosting::Environment& asHostingEnvironment(const boost::shared_ptr<Resource>& resource);

}  // namespace Provision
}  // namespace Xib
