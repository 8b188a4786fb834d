// The engine's part of application backups: backing up, restoring and forgetting the backups of
// one application resource's referenced resources, around the package's backup script.
#include "provision/ProvisionScenarioImpl.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/CodeExecution.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Registry/ResourceRequirementBackup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <vector>

namespace Xib {
namespace Provision {

namespace {

// The requirement backups of one resource backup, read once per operation on first need.
class BackupLookup {
 public:
  BackupLookup(Hosting::Context& context, const Registry::ResourceBackup& backup)
      : context_(context), backup_(backup) {}

  const std::vector<Registry::ResourceRequirementBackup>& all() {
    if (!loaded_) {
      Registry::ResourceRequirementBackupBrowser::Filter filter;
      filter.resourceBackupUID(backup_.getUID());
      Registry::ResourceRequirementBackupBrowser browser =
          context_.registry().newResourceRequirementBackupBrowser(filter);
      browser.browse();
      while (browser.hasNext()) links_.push_back(browser.next());
      loaded_ = true;
    }
    return links_;
  }

  // The first requirement backup of the reference's type and, when it names one, its
  // requirement id.
  Registry::ResourceRequirementBackup* of(const ResourceReference& reference) {
    const std::string type = reference.requirementResourceType();
    const std::string id = reference.requirementId().value_or(std::string());
    all();
    for (Registry::ResourceRequirementBackup& link : links_) {
      if (link.getType() == type && (id.empty() || link.getName() == id)) return &link;
    }
    return nullptr;
  }

 private:
  Hosting::Context& context_;
  Registry::ResourceBackup backup_;
  bool loaded_ = false;
  std::vector<Registry::ResourceRequirementBackup> links_;
};

bool scriptSaysAll(BackupScript& script) {
  if (!script.exists()) return false;
  const boost::optional<Meta::ScriptInfo> info = script.scriptInfo();
  return info && info->isSufficient();
}

// The resource a broker still holds under `uid`, or null.
boost::shared_ptr<Resource> heldResource(Engine& engine, const std::string& type,
                                         const std::string& uid,
                                         const boost::optional<std::string>& consumer) {
  for (const boost::shared_ptr<ResourceBroker>& broker :
       engine.getAvailableBrokersForResourceType(type)) {
    if (broker->resourceExists(uid)) return broker->getResource(uid, consumer);
  }
  return boost::shared_ptr<Resource>();
}

}  // namespace

void Engine::backupApplicationResource(const ApplicationResource& resource,
                                       const Registry::ResourceBackup& backup) {
  BackupLookup lookup(context_, backup);
  BackupScript script(resource, "backup");
  if (!scriptSaysAll(script)) {
    for (const ResourceReference& reference : resource.referencedResources()) {
      const boost::shared_ptr<Resource> target = reference.resource();
      if (!target) continue;
      const std::string id = target->createBackup();
      if (id.empty()) continue;
      Registry::ResourceRequirementBackup* link = lookup.of(reference);
      if (link == nullptr) {
        XIB_THROW("no backup for resource referenced in application resource backup");
      }
      link->setBackupID(id);
      link->save();
    }
  }
  if (script.exists()) script.run(false);
}

namespace {

// Marks the references of one pass that the restore provisions: those with a recorded backup
// and, for a resource that is being recreated, every other required one (it needs them all).
// With `lookUp`, a reference takes the backed-up resource when a broker still has it.
bool markToRestore(Engine& engine, const ApplicationResource& resource, BackupLookup& lookup,
                   bool late, bool lookUp, bool recreated) {
  bool marked = false;
  for (const ResourceReference& reference : resource.provisionScenario().resourceReferences()) {
    ResourceReference::Impl& record = reference.impl();
    if (record.provisioned) continue;
    if (!late && reference.requirementResourceType() == Hosting::LICENSE_RESOURCE_TYPE) continue;
    const Registry::ResourceRequirementBackup* link = lookup.of(reference);
    const bool saved = link != nullptr && !link->getBackupID().empty();
    if (!saved && !(recreated && !record.isOptional())) continue;
    if (saved && lookUp) {
      const boost::shared_ptr<Resource> found =
          heldResource(engine, link->getType(), link->getUID(), boost::none);
      if (found) reference.impl().setResource(found, boost::none);
    }
    record.markToProvision(true, true);
    marked = true;
  }
  return marked;
}

void restoreReferenceBackups(Engine& engine, const Util::SharedList<ResourceReference>& references,
                             BackupLookup& lookup) {
  for (const ResourceReference& reference : references) {
    if (!reference.resource()) continue;
    const Registry::ResourceRequirementBackup* link = lookup.of(reference);
    if (link == nullptr || link->getBackupID().empty()) continue;
    engine.getResourceDecorator(reference)->restoreBackup(link->getBackupID());
  }
}

}  // namespace

void Engine::restoreApplicationResource(const ApplicationResource& resource,
                                        const Registry::ResourceBackup& backup, bool clone) {
  BackupLookup lookup(context_, backup);
  ApplicationResource::Impl& self = resource.impl();
  const bool recreated = self.provisioned && !*self.provisioned;

  // 1. Links that the backup does not know go first.
  const Registry::Resource stored = resource.applicationResource();
  const std::string parentUID = stored.getParentUID();
  bool released = false;
  for (const Registry::ResourceReference& link : stored.getResourceReferences()) {
    if (link.getUID() == parentUID) continue;
    bool known = false;
    for (const Registry::ResourceRequirementBackup& saved : lookup.all()) {
      if (saved.getUID() == link.getUID() && saved.getType() == link.getType() &&
          (link.getRequirementID().empty() || saved.getName() == link.getRequirementID())) {
        known = true;
        break;
      }
    }
    if (known) continue;
    const boost::shared_ptr<Resource> found =
        heldResource(*this, link.getType(), link.getUID(), resource.id());
    if (!found) XIB_THROW("referenced resource with id '" + link.getUID() + "' not found");
    found->unprovision(resource.id());
    const std::string requirement = link.getRequirementID();
    unregisterResourceReference(
        resource.id(), found->id(),
        requirement.empty() ? boost::none : boost::optional<std::string>(requirement));
    released = true;
  }
  if (released) {
    self.reloadResource();
    resource.provisionScenario().impl().requestReload();
  }

  // 2. Early references. A clone never takes over the backed-up resources: they still belong
  // to the application it was cloned from.
  if (markToRestore(*this, resource, lookup, false, !clone, recreated)) {
    provisionResourceReferences(resource, false);
  }

  // 3.-5. The references' own backups unless the script saves everything, then the script.
  BackupScript script(resource, "restore");
  if (!scriptSaysAll(script))
    restoreReferenceBackups(*this, resource.referencedResources(), lookup);
  if (script.exists()) {
    deployApplicationResourceImage(resource, false);
    script.run(false);
  }

  // 6. Late references, with the backups of those provisioned now.
  if (markToRestore(*this, resource, lookup, true, !clone, recreated)) {
    restoreReferenceBackups(*this, provisionResourceReferences(resource, true), lookup);
  }
}

void Engine::removeApplicationResourceBackup(const Registry::ResourceBackup& backup) {
  BackupLookup lookup(context_, backup);
  for (const Registry::ResourceRequirementBackup& link : lookup.all()) {
    if (link.getBackupID().empty()) continue;
    const boost::shared_ptr<Resource> found =
        heldResource(*this, link.getType(), link.getUID(), boost::none);
    if (found) {
      found->removeBackup(link.getBackupID());
    } else {
      // No broker holds the resource any more: its backup stays with the hosting.
      Util::logger().error() << "backup " << link.getBackupID() << " of resource " << link.getUID()
                             << " of type " << link.getType()
                             << " left behind: no broker holds the resource any more";
    }
  }
}

}  // namespace Provision
}  // namespace Xib
