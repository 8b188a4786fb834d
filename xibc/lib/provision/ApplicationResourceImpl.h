// The shared object behind ApplicationResource handles: what it keeps is its record
// (ApplicationResourceRecord.h); here are the operations the engine, the provision scenario and
// the script runner call on it directly.
#pragma once

#include "provision/ApplicationResourceRecord.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/Setting.h"
#include "xib/Hosting/Context.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/RestoredApplicationResource.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Provision {

class ApplicationOperation;

// The resource backups of one application backup by (lower-case) resource UID.
using ResourceBackupIndex = std::map<std::string, Registry::ResourceBackup>;

class XIB_NO_EXPORT ApplicationResource::Impl : public ApplicationResourceRecord {
 public:
  explicit Impl(Hosting::Context& context) : ApplicationResourceRecord(context) {}
  ~Impl();

  static std::shared_ptr<Impl> make(Hosting::Context& context);
  ApplicationResource handle();
  Controller::Registry registry() const { return context->registry(); }

  // Accessors: each fills its member on first use.
  Registry::Resource& registryResource();
  // The record, read again first when its links changed since: what callers outside this
  // library get, as they may list its references.
  Registry::Resource& recordWithLinks();
  bool isRegistered() const { return resource.is_initialized(); }
  std::string id();
  // The UID of the record's application, as held (it never changes).
  std::string applicationUID();
  Registry::Application& applicationRecord();
  Registry::Package& package();
  Registry::PackageConfiguration& packageConfiguration();
  Meta::PackageInfo& packageInfo();
  const std::string& resourceType();
  Meta::ServiceInfo& serviceInfo();

  bool hasParent() const;
  std::shared_ptr<Impl> parent();
  void setParent(const std::shared_ptr<Impl>& parent);
  boost::optional<ApplicationResource> parentMasterResource();
  ApplicationResource rootResource();
  static ApplicationResource rootResourceOfApplication(const Registry::Application& application,
                                                       Hosting::Context& context);

  void setProvisioned(bool value) { provisioned = value; }
  bool isProvisionComplete() const { return isRegistered() && (!provisioned || *provisioned); }

  void registerInRegistry(const boost::optional<std::string>& applicationUID,
                          const boost::optional<std::string>& resourceUID,
                          const boost::optional<Registry::PropertySet>& properties);
  // The current settings (filled when first needed), not copied.
  SettingsMap& currentSettings();
  void storeSettings(const SettingsMap& changes);
  // Reads the record again and takes its settings in place of those held: another handle or
  // process may have stored settings since they were read (the caller holds the application's
  // mark, so none can until it ends). Settings not read yet stay so: their first use reads them.
  // The usage counters this handle saved stay known when the stored settings are still those it
  // held, their limits being what those settings give.
  void refreshStoredSettings();
  // What an operation starts from once it holds the application's mark: the record as stored
  // now (another process may have changed it since this handle read it), its settings, and for
  // a root its application's package and descriptor (another process may have updated it); the
  // child list is read again at its next use.
  void refreshUnderMark();
  // The usage report's counters as the settings give them, written in the caller's registry
  // transaction with the settings they come from (`fresh`: the resource was registered by
  // this call and has no report yet).
  void writeUsageCounters(bool fresh);
  SettingsMap oldSettings();
  SettingsMap preChangeSettings();
  void reloadResource();
  void reload();
  // Removes the registry resource, and the application of a root.
  void unregister();
  std::vector<ApplicationResource> selfAndDescendants();
  Util::SharedList<ApplicationResource> descendants();
  Util::SharedModifiableList<ApplicationResource>& loadedChildren();
  std::string ownerTag();
  // Upgrade support: the resource type the descriptor gives the stored service id, stored when
  // it differs; the package configuration's settings for this service the resource lacks.
  void fixResourceType(const Meta::PackageInfo& descriptor);
  void addMissingConfiguredSettings();
  // The settings of this resource's service that it lacks (new in an upgraded package), with
  // their default or generated values, stored.
  void addNewDefaultSettings();

  // Whole-application backups (ApplicationBackups.cpp); a root resource only. A backup is
  // saved unfinished (disabled) and enabled only once its last step is done. With `restoring`
  // (a restore's own backup of the state it replaces) it stays unlisted, and its last step
  // tags it "xib.before-restore-of" (the UID of `restoring`) and "xib.before-restore-at"
  // (when, UTC).
  Registry::ApplicationBackup createApplicationBackup(
      const Registry::ApplicationBackup* restoring = nullptr);
  // Deals with the application's unfinished backups: only an ended operation can have left
  // one, since backups, restores and removals hold the application's mark while they run. A
  // complete backup of the state before a restore is the user's: it is listed from now on.
  // Any other (not made to its end, or whose removal began) is removed: copies, files and
  // records. Failures are logged: those backups stay unlisted and unusable.
  void removeUnfinishedBackups();
  void removeApplicationBackup(Registry::ApplicationBackup& backup);
  Util::SharedList<RestoredApplicationResource> restoreApplicationBackup(
      const Registry::ApplicationBackup& backup, bool clone);

 private:
  void registerResourceRecord(const boost::optional<std::string>& resourceUID);
  // Saves the new application record of this resource (an add-on's when `master` is given).
  void registerApplication(const boost::optional<std::string>& applicationUID,
                           const Registry::Application* master = nullptr);
  SettingsMap initialSettings();

  // Removes the referenced resources' backups and the record, whichever application it is of;
  // first marks it unfinished (disabled, without the tags of a state before a restore), so
  // that a removal stopped half-way is never listed and is finished by the next operation.
  void forgetApplicationBackup(Registry::ApplicationBackup& backup);
  void restoreIntoExisting(const ResourceBackupIndex& index, const Registry::Package& package,
                           const Meta::PackageInfo& descriptor, bool clone,
                           Util::SharedModifiableList<RestoredApplicationResource>& result);
  void restoreIntoNew(const Registry::ApplicationBackup& backup,
                      const std::vector<Registry::ResourceBackup>& parentFirst, bool clone,
                      Util::SharedModifiableList<RestoredApplicationResource>& result);
  void restoreIntoNewUnderMark(const Registry::ApplicationBackup& backup,
                               const std::vector<Registry::ResourceBackup>& parentFirst, bool clone,
                               Util::SharedModifiableList<RestoredApplicationResource>& result,
                               std::unique_ptr<ApplicationOperation>& operation);
  void restoreMissing(const std::vector<Registry::ResourceBackup>& missing,
                      const std::vector<ApplicationResource>& existing, bool clone,
                      Util::SharedModifiableList<RestoredApplicationResource>& result);
  void undoClone();
};

// Every setting cloned into a new map.
SettingsMap cloneSettings(const Util::SharedMap<std::string, Controller::Setting>& settings);

// The stored settings of a service: per declared setting id with at least one property value,
// a setting holding those values in order.
SettingsMap settingsFromProperties(const Meta::ServiceInfo& service,
                                   const Registry::PropertySet& properties);

}  // namespace Provision
}  // namespace Xib
