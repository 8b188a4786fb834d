// Whole-application backups through the root resource: taking one, removing one, restoring one
// into the application it was taken from, into a new application with the recorded UIDs, or
// into a clone with new ones.
#include "provision/ApplicationOperation.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionScenarioImpl.h"
#include "xib/Controller/GUID.h"
#include "xib/Hosting/Exception.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/RestoredApplicationResource.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ObjectPrinters.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Provision {

namespace {

const char* const kChildBackups =
    "individual backups are not supported for child resources of application";
const char* const kNoResourceBackup =
    "backup for application resource not found in application backup";
const char* const kOtherApplication = "not a backup of this application";
// The tags of the backup a restore makes of the state it replaces, set once that backup is
// complete, before the restore changes anything: the UID of the backup being restored and
// that time (UTC).
const char* const kBeforeRestoreOf = "xib.before-restore-of";
const char* const kBeforeRestoreAt = "xib.before-restore-at";

using BackupIndex = ResourceBackupIndex;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool sameUID(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

BackupIndex indexResourceBackups(Controller::Registry registry,
                                 const Registry::ApplicationBackup& backup) {
  Registry::ResourceBackupBrowser::Filter filter;
  filter.applicationBackupUID(backup.getUID());
  Registry::ResourceBackupBrowser browser = registry.newResourceBackupBrowser(filter);
  browser.browse();
  BackupIndex index;
  while (browser.hasNext()) {
    Registry::ResourceBackup next = browser.next();
    index.emplace(lowered(next.getResourceUID()), next);
  }
  return index;
}

const Registry::ResourceBackup& findResourceBackup(const BackupIndex& index,
                                                   const std::string& resourceUID) {
  const auto found = index.find(lowered(resourceUID));
  if (found == index.end()) XIB_THROW(kNoResourceBackup);
  return found->second;
}

// Roots first, then the children of each listed backup in turn, each parent's in UID order.
// A backup whose parent is not in the index is left out.
std::vector<Registry::ResourceBackup> orderBackupsParentFirst(const BackupIndex& index) {
  std::vector<Registry::ResourceBackup> ordered;
  for (const auto& entry : index) {
    if (entry.second.getParentResourceUID().empty()) ordered.push_back(entry.second);
  }
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const std::string parent = lowered(ordered[i].getResourceUID());
    for (const auto& entry : index) {
      if (lowered(entry.second.getParentResourceUID()) == parent) ordered.push_back(entry.second);
    }
    if (ordered.size() > index.size()) XIB_THROW("application backup holds a resource loop");
  }
  return ordered;
}

std::string tagOf(const Registry::ApplicationBackup& backup, const std::string& name) {
  for (const auto& tag : backup.getTags()) {
    if (tag.first == name) return tag.second;
  }
  return std::string();
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string notComplete(const std::string& uid) {
  return "application backup " + uid +
         " is not complete (it was not made to its end, or its removal began) and cannot be "
         "restored";
}

// The text of the failure being handled, for a message that wraps it.
std::string currentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const Hosting::Exception& e) {
    return e.getErrorMessage();
  } catch (...) {
    return "unknown failure";
  }
}

// Whether the failure being handled is one of libxib's or the panel's. Anything else (the PHP
// engine ending the request) passes on untouched: nothing may call into the panel then.
bool ordinaryFailure() {
  try {
    throw;
  } catch (const std::exception&) {
    return true;
  } catch (const Hosting::Exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- backup -------------------------------------------------------------------------------

Registry::ApplicationBackup ApplicationResource::Impl::createApplicationBackup(
    const Registry::ApplicationBackup* restoring) {
  Util::logger().info() << "start application backup for " << handle();
  registryResource();
  if (hasParent()) XIB_THROW(kChildBackups);
  const ApplicationOperation operation(*this, "backup");
  // Holding the mark, any unfinished backup of the application is one nobody takes any more
  // (one whose removal failed when it failed): it goes now.
  if (!restoring) removeUnfinishedBackups();
  Registry::ApplicationBackup backup = registry().newApplicationBackup(applicationRecord());
  // Unfinished until its last step: never listed nor restored before.
  backup.disable();
  backup.save();
  try {
    const BackupIndex index = indexResourceBackups(registry(), backup);
    Engine engine(*context);
    for (const ApplicationResource& resource : selfAndDescendants()) {
      engine.backupApplicationResource(resource, findResourceBackup(index, resource.id()));
    }
    if (!restoring) {
      backup.enable();
    } else {
      // Complete, and what the application was before the restore: should the restore end
      // without putting it back or removing it, this is the user's data, never removed unasked.
      backup.addTags({{kBeforeRestoreOf, restoring->getUID()}, {kBeforeRestoreAt, utcNow()}});
    }
    backup.save();
  } catch (...) {
    if (!ordinaryFailure()) throw;
    // A half-made backup would restore half the data: it goes, with the referenced
    // resources' backups already taken.
    try {
      forgetApplicationBackup(backup);
    } catch (const std::exception& e) {
      Util::logger().error() << "removing a failed application backup: " << e.what();
    } catch (...) {
      Util::logger().error() << "removing a failed application backup failed";
    }
    throw;
  }
  operation.confirm();
  Util::logger().info() << "finish " << backup << " for " << handle();
  return backup;
}

void ApplicationResource::Impl::removeUnfinishedBackups() {
  std::vector<Registry::ApplicationBackup> left;
  try {
    Registry::ApplicationBackupBrowser::Filter filter;
    filter.applicationUID(applicationRecord().getUID()).enabled(false);
    Registry::ApplicationBackupBrowser browser = registry().newApplicationBackupBrowser(filter);
    browser.browse();
    while (browser.hasNext()) left.push_back(browser.next());
  } catch (...) {
    if (!ordinaryFailure()) throw;
    Util::logger().error() << "listing the unfinished backups of application with id "
                           << applicationRecord().getUID() << ": " << currentFailure();
  }
  for (Registry::ApplicationBackup& backup : left) {
    try {
      const std::string restored = tagOf(backup, kBeforeRestoreOf);
      if (!restored.empty()) {
        // The complete backup of what the application was before a restore that ended on
        // the way: kept, and listed from now on.
        Util::logger().warning() << "keeping " << backup << " (application backup "
                                 << backup.getUID()
                                 << "), the state of the application before a restore of "
                                    "application backup "
                                 << restored << " from " << tagOf(backup, kBeforeRestoreAt)
                                 << " that did not finish: listed from now on";
        backup.enable();
        backup.save();
        continue;
      }
      // Not made to its end, or its removal began: it goes.
      Util::logger().warning() << "removing " << backup
                               << ", left unfinished by an operation that ended";
      forgetApplicationBackup(backup);
    } catch (...) {
      if (!ordinaryFailure()) throw;
      Util::logger().error() << "dealing with unfinished application backup " << backup.getUID()
                             << " of application with id " << applicationRecord().getUID() << ": "
                             << currentFailure();
    }
  }
}

void ApplicationResource::Impl::forgetApplicationBackup(Registry::ApplicationBackup& backup) {
  // Unfinished before any of its parts goes: a removal that stops half-way leaves a backup
  // that is never listed nor restored, and that the next operation removes.
  if (backup.isEnabled() || !tagOf(backup, kBeforeRestoreOf).empty()) {
    Registry::RegistryObject::Tags kept;
    for (const auto& tag : backup.getTags()) {
      if (tag.first != kBeforeRestoreOf && tag.first != kBeforeRestoreAt) kept.push_back(tag);
    }
    backup.setTags(kept);
    backup.disable();
    backup.save();
  }
  Engine engine(*context);
  for (const auto& entry : indexResourceBackups(registry(), backup)) {
    engine.removeApplicationResourceBackup(entry.second);
  }
  backup.remove();
}

// ---- removal ------------------------------------------------------------------------------

void ApplicationResource::Impl::removeApplicationBackup(Registry::ApplicationBackup& backup) {
  Util::logger().info() << "begin remove " << backup << " for " << handle();
  if (hasParent()) XIB_THROW(kChildBackups);
  // Only this application's backups: another's would lose its data through the wrong handle.
  if (!sameUID(backup.getApplicationUID(), applicationRecord().getUID())) {
    XIB_THROW(kOtherApplication);
  }
  // An operation like the others: a restore of the backup, or any other operation on the
  // application, runs alone.
  const ApplicationOperation operation(*this, "removal of backup " + backup.getUID());
  // As the registry holds it now: another process may have removed it since it was read.
  backup = registry().getApplicationBackup(backup.getUID());
  forgetApplicationBackup(backup);
  operation.confirm();
  Util::logger().info() << "finish remove " << backup << " for " << handle();
}

// ---- restore ------------------------------------------------------------------------------

namespace {

// Everything a restore needs that can be checked before anything changes.
struct RestorePlan {
  BackupIndex index;
  std::vector<Registry::ResourceBackup> parentFirst;
  boost::optional<Registry::Package> package;
  boost::optional<Meta::PackageInfo> descriptor;
};

}  // namespace

Util::SharedList<RestoredApplicationResource> ApplicationResource::Impl::restoreApplicationBackup(
    const Registry::ApplicationBackup& backup, bool clone) {
  Util::logger().info() << "begin restore " << backup << " for " << handle();
  if (hasParent()) XIB_THROW(kChildBackups);
  if (!backup.isEnabled()) XIB_THROW(notComplete(backup.getUID()));
  const bool registered = isRegistered();
  std::unique_ptr<ApplicationOperation> operation;

  RestorePlan plan;
  if (registered) {
    if (!sameUID(backup.getApplicationUID(), applicationRecord().getUID())) {
      XIB_THROW(kOtherApplication);
    }
    operation = std::make_unique<ApplicationOperation>(*this, "restore");
    // As the registry holds it now, under the mark: a removal may have begun or ended since
    // the caller read it.
    if (!registry().getApplicationBackup(backup.getUID()).isEnabled()) {
      XIB_THROW(notComplete(backup.getUID()));
    }
    plan.index = indexResourceBackups(registry(), backup);
    findResourceBackup(plan.index, id());
    plan.package = registry().getPackage(backup.getPackageUID());
    plan.descriptor = Registry::getPackageMetaInfo(plan.package->getMetafileURI());
  } else {
    // As the registry holds it now: a removal (under its own application's mark) may have
    // begun since the caller read it.
    if (!registry().getApplicationBackup(backup.getUID()).isEnabled()) {
      XIB_THROW(notComplete(backup.getUID()));
    }
    plan.index = indexResourceBackups(registry(), backup);
    plan.descriptor = packageInfo();
    if (!clone) {
      // The recorded UIDs can only be taken again once their application is gone.
      bool taken = true;
      try {
        registry().getApplication(backup.getApplicationUID());
      } catch (const Util::Exception&) {
        taken = false;
      }
      if (taken) {
        XIB_THROW("application with UID '" + backup.getApplicationUID() +
                  "' still exists: restore the backup into it or clone it");
      }
    }
  }
  plan.parentFirst = orderBackupsParentFirst(plan.index);
  if (plan.parentFirst.size() != plan.index.size()) {
    XIB_THROW("parent application resource not found in application backup");
  }
  std::size_t roots = 0;
  for (const Registry::ResourceBackup& resourceBackup : plan.parentFirst) {
    if (resourceBackup.getParentResourceUID().empty()) ++roots;
    findServiceResourceType(*plan.descriptor, resourceBackup.getServiceID());
  }
  if (roots != 1) XIB_THROW(kNoResourceBackup);

  Util::SharedModifiableList<RestoredApplicationResource> result;
  if (registered) {
    // The current state is kept in a backup of its own until the restore has succeeded: a
    // failure half-way puts it back, or, when even that fails, leaves it in that backup.
    // Unlisted while the restore runs. When the restore ends on the way (killed), the next
    // operation taking over its mark removes it if it was not made to its end, and lists it
    // (tagged with the backup being restored) if it was: it holds what the restore replaced.
    Registry::ApplicationBackup kept = createApplicationBackup(&backup);
    try {
      restoreIntoExisting(plan.index, *plan.package, *plan.descriptor, clone, result);
    } catch (...) {
      if (!ordinaryFailure()) throw;
      const std::string failure = currentFailure();
      Util::logger().error() << "restore of " << backup << " failed: " << failure;
      std::string outcome;
      try {
        Util::SharedModifiableList<RestoredApplicationResource> ignored;
        const Registry::Package before = registry().getPackage(kept.getPackageUID());
        restoreIntoExisting(indexResourceBackups(registry(), kept), before,
                            Registry::getPackageMetaInfo(before.getMetafileURI()), false, ignored);
        outcome = "; the application was put back as it was before";
      } catch (...) {
        if (!ordinaryFailure()) throw;
        // Kept for the administrator: listed and restorable from now on.
        try {
          kept.enable();
          kept.save();
        } catch (...) {
          if (!ordinaryFailure()) throw;
          Util::logger().error() << "application backup " << kept.getUID()
                                 << " made before a restore could not be completed: "
                                 << currentFailure();
        }
        XIB_THROW("restore of application backup " + backup.getUID() + " failed: " + failure +
                  "; putting the application back failed too (" + currentFailure() +
                  "); its state before the restore is kept in application backup " + kept.getUID());
      }
      try {
        forgetApplicationBackup(kept);
      } catch (...) {
        Util::logger().error() << "application backup " << kept.getUID()
                               << " made before a restore could not be removed: "
                               << currentFailure();
      }
      XIB_THROW("restore of application backup " + backup.getUID() + " failed: " + failure +
                outcome);
    }
    try {
      forgetApplicationBackup(kept);
    } catch (...) {
      Util::logger().error() << "application backup " << kept.getUID()
                             << " made before a restore could not be removed: " << currentFailure();
    }
  } else {
    restoreIntoNew(backup, plan.parentFirst, clone, result);
  }
  if (operation) operation->confirm();
  Util::logger().info() << "finish restore " << backup << " for " << handle();
  return result;
}

// Removes what a failed clone made: it shares nothing with its source, so nothing of the
// source goes with it.
void ApplicationResource::Impl::undoClone() {
  if (!isRegistered()) return;
  try {
    handle().unprovisionForcibly();
  } catch (...) {
    Util::logger().error() << "removing a failed clone: " << currentFailure();
  }
  if (isRegistered()) {
    try {
      unregister();
    } catch (...) {
      Util::logger().error() << "removing a failed clone: " << currentFailure();
    }
  }
}

void ApplicationResource::Impl::restoreIntoExisting(
    const ResourceBackupIndex& index, const Registry::Package& package,
    const Meta::PackageInfo& descriptor, bool clone,
    Util::SharedModifiableList<RestoredApplicationResource>& result) {
  // The application goes back to the package of the backup.
  applicationRecord().setPackageUID(package.getUID());
  applicationRecord().save();
  packageRecord = package;
  packageInfoRecord = descriptor;

  // Registry records first: service, type and settings as they were.
  const std::vector<ApplicationResource> current = selfAndDescendants();
  std::vector<ApplicationResource> absent;
  std::set<std::string> restored;
  for (auto it = current.rbegin(); it != current.rend(); ++it) {
    Impl& target = it->impl();
    const auto found = index.find(lowered(target.id()));
    if (found == index.end()) {
      absent.push_back(*it);
      continue;
    }
    const Registry::ResourceBackup& saved = found->second;
    Registry::Resource& record = target.registryResource();
    if (record.getParentUID().empty() && saved.getServiceID() != record.getServiceID()) {
      record.setServiceID(saved.getServiceID());
    }
    target.fixResourceType(descriptor);
    record.setProperties(saved.getProperties());
    record.save();
    target.packageRecord = package;
    target.packageInfoRecord = descriptor;
    target.resourceTypeValue.reset();
    target.serviceInfoRecord.reset();
    target.settings.reset();
    target.reloadResource();
    restored.insert(lowered(target.id()));
  }
  children.reset();

  // Then the data: the engine restores every resource the backup holds.
  Engine engine(*context);
  std::vector<ApplicationResource> listed;
  for (const ApplicationResource& resource : selfAndDescendants()) {
    if (restored.count(lowered(resource.id())) == 0) continue;
    const Registry::ResourceBackup& saved = findResourceBackup(index, resource.id());
    engine.restoreApplicationResource(resource, saved, clone);
    result.push_back(RestoredApplicationResource(resource, saved));
    listed.push_back(resource);
  }

  // Resources of the backup that no longer exist are made again under their parents.
  std::vector<Registry::ResourceBackup> missing;
  for (const Registry::ResourceBackup& saved : orderBackupsParentFirst(index)) {
    if (restored.count(lowered(saved.getResourceUID())) == 0) missing.push_back(saved);
  }
  restoreMissing(missing, listed, clone, result);

  // Only now, with the backup's state in place, do the resources it does not hold go.
  for (ApplicationResource& resource : absent) {
    if (resource.isProvisioned()) resource.unprovisionForcibly();
  }
  children.reset();
}

void ApplicationResource::Impl::restoreIntoNew(
    const Registry::ApplicationBackup& backup, const std::vector<Registry::ResourceBackup>& ordered,
    bool clone, Util::SharedModifiableList<RestoredApplicationResource>& result) {
  // The new application is registered with the mark of its provisioning, as a provision
  // registers one: killed on the way, it reads as not provisioned and only unprovisioning may
  // touch it; failed, what was made goes.
  std::unique_ptr<ApplicationOperation> operation;
  initialOperation = ApplicationOperation::ownMark(kOperationProvision);
  try {
    restoreIntoNewUnderMark(backup, ordered, clone, result, operation);
  } catch (...) {
    initialOperation.reset();
    initialWitness.reset();
    if (ordinaryFailure()) undoClone();
    throw;
  }
}

void ApplicationResource::Impl::restoreIntoNewUnderMark(
    const Registry::ApplicationBackup& backup, const std::vector<Registry::ResourceBackup>& ordered,
    bool clone, Util::SharedModifiableList<RestoredApplicationResource>& result,
    std::unique_ptr<ApplicationOperation>& operation) {
  std::map<std::string, ApplicationResource> made;
  std::vector<std::pair<ApplicationResource, Registry::ResourceBackup>> targets;
  for (const Registry::ResourceBackup& saved : ordered) {
    ApplicationResource target = handle();
    const std::string parentUID = lowered(saved.getParentResourceUID());
    if (!parentUID.empty()) {
      const auto parent = made.find(parentUID);
      if (parent == made.end()) {
        XIB_THROW("parent application resource not found in application backup");
      }
      target = parent->second.newChildResource(
          findServiceResourceType(packageInfo(), saved.getServiceID()));
    }
    const boost::optional<std::string> applicationUID =
        clone ? boost::none : boost::optional<std::string>(backup.getApplicationUID());
    const boost::optional<std::string> resourceUID =
        clone ? boost::none : boost::optional<std::string>(saved.getResourceUID());
    target.impl().registerInRegistry(applicationUID, resourceUID, saved.getProperties());
    if (!operation) {
      operation = std::make_unique<ApplicationOperation>(*this, *initialOperation);
      initialOperation.reset();
      initialWitness.reset();
    }
    // Until the engine has restored it, the resource is registered but not provisioned.
    target.impl().setProvisioned(false);
    made.emplace(lowered(saved.getResourceUID()), target);
    targets.emplace_back(target, saved);
  }
  children.reset();

  Engine engine(*context);
  for (auto& entry : targets) {
    engine.restoreApplicationResource(entry.first, entry.second, clone);
    entry.first.impl().setProvisioned(true);
    result.push_back(RestoredApplicationResource(entry.first, entry.second));
  }
}

void ApplicationResource::Impl::restoreMissing(
    const std::vector<Registry::ResourceBackup>& missing,
    const std::vector<ApplicationResource>& existing, bool clone,
    Util::SharedModifiableList<RestoredApplicationResource>& result) {
  std::map<std::string, ApplicationResource> byUID;
  for (const ApplicationResource& resource : existing)
    byUID.emplace(lowered(resource.id()), resource);
  std::map<std::string, std::string> renamed;
  Engine engine(*context);
  for (const Registry::ResourceBackup& saved : missing) {
    std::string parentUID = lowered(saved.getParentResourceUID());
    const auto mapped = renamed.find(parentUID);
    if (mapped != renamed.end()) parentUID = mapped->second;
    const auto parent = byUID.find(parentUID);
    if (parent == byUID.end()) XIB_THROW("application resource from backup not found");
    ApplicationResource child = parent->second.newChildResource(
        findServiceResourceType(packageInfo(), saved.getServiceID()));
    if (!child.provisionScenario().isPossible()) {
      XIB_THROW("application resource from application backup can not be provisioned");
    }
    child.setSettings(settingsFromProperties(child.serviceInfo(), saved.getProperties()), false);
    child.impl().registerInRegistry(
        boost::none, clone ? boost::none : boost::optional<std::string>(saved.getResourceUID()),
        boost::none);
    child.impl().setProvisioned(false);
    engine.restoreApplicationResource(child, saved, clone);
    child.impl().setProvisioned(true);
    result.push_back(RestoredApplicationResource(child, saved));
    byUID.emplace(lowered(child.id()), child);
    renamed[lowered(saved.getResourceUID())] = lowered(child.id());
  }
}

// ---- the handles --------------------------------------------------------------------------

std::string ApplicationResource::createBackup() {
  return impl().createApplicationBackup().getUID();
}

void ApplicationResource::restoreBackup(const std::string& backupId) {
  impl().restoreApplicationBackup(impl().registry().getApplicationBackup(backupId), false);
}

void ApplicationResource::removeBackup(const std::string& backupId) {
  Registry::ApplicationBackup backup = impl().registry().getApplicationBackup(backupId);
  impl().removeApplicationBackup(backup);
}

Registry::ApplicationBackup Application::createApplicationBackup() {
  return impl().createApplicationBackup();
}

Util::SharedList<RestoredApplicationResource> Application::restoreApplicationBackup(
    const Registry::ApplicationBackup& backup) {
  return impl().restoreApplicationBackup(backup, false);
}

Util::SharedList<RestoredApplicationResource> Application::cloneApplicationBackup(
    const Registry::ApplicationBackup& backup) {
  return impl().restoreApplicationBackup(backup, true);
}

void Application::removeApplicationBackup(Registry::ApplicationBackup& backup) {
  impl().removeApplicationBackup(backup);
}

}  // namespace Provision
}  // namespace Xib
