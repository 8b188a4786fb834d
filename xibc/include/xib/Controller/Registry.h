// The registry facade: the controller's one entry into the registry. Made from a registry
// configuration, it loads registry objects by UID, makes new ones and their browsers, answers
// the settings engine's sequence and uniqueness queries, keeps resource usage reports, imports
// and removes packages with their files and answers upgrade queries.
//
// A handle: copies share one body, used by one thread at a time. A handle made without
// arguments has no body and may only be assigned to. The storage descriptor that names the
// registry database is nested here (StorageDescriptor.h).
//
// The browsers' headers reach this one through the configuration, so the browser factories
// take their filter as a template argument; the library instantiates each for its own filter
// type (PackageBrowser::Filter for newPackageBrowser, and so on).
#pragma once

#include "xib/Controller/SettingsServices.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Xib {
namespace Meta {
class PackageInfo;
}  // namespace Meta

namespace Registry {
class Application;
class ApplicationBackup;
class ApplicationBackupBrowser;
class ApplicationBrowser;
class Package;
class PackageBrowser;
class PackageConfiguration;
class PackageConfigurationBrowser;
class PackageServiceBrowser;
class Resource;
class ResourceBackup;
class ResourceBackupBrowser;
class ResourceBrowser;
class ResourceLog;
class ResourceLogBrowser;
class ResourceRequirement;
class ResourceRequirementBackup;
class ResourceRequirementBackupBrowser;
class ResourceRequirementBrowser;
class ResourceUsageReport;
class ResourceUsageReportBrowser;
}  // namespace Registry

namespace Controller {

class RegistryConfiguration;
class Counter;

class XIB_EXPORT Registry : public SettingsRegistry {
 public:
  class StorageDescriptor;
  class Impl;

  // Settings of one map, by setting id, as the duplicate queries take them.
  using SettingRange = std::pair<SettingMap::const_iterator, SettingMap::const_iterator>;

  // An empty handle: it may be copied, assigned to and destroyed, and nothing else.
  Registry();
  // Shares the configuration; fixes the storage descriptor from its database parameters now,
  // and sets the process-wide descriptor cache to the configuration's length (the last facade
  // made wins).
  explicit Registry(const RegistryConfiguration& configuration);
  Registry(const Registry& other);
  Registry& operator=(const Registry& other);
  ~Registry() override;

  const RegistryConfiguration& getConfiguration() const;
  const StorageDescriptor& getStorageDescriptor() const;

  // Loaded by UID; each raises "<Kind> with UID '<uid>' not found." when none has it.
  ::Xib::Registry::Application getApplication(const std::string& uid);
  ::Xib::Registry::ApplicationBackup getApplicationBackup(const std::string& uid);
  ::Xib::Registry::Package getPackage(const std::string& uid);
  ::Xib::Registry::PackageConfiguration getPackageConfiguration(const std::string& uid);
  ::Xib::Registry::Resource getResource(const std::string& uid);
  ::Xib::Registry::ResourceBackup getResourceBackup(const std::string& uid);
  ::Xib::Registry::ResourceLog getResourceLog(const std::string& uid) const;
  ::Xib::Registry::ResourceRequirement getResourceRequirement(const std::string& uid);
  ::Xib::Registry::ResourceRequirementBackup getResourceRequirementBackup(const std::string& uid);

  // The stored report of the resource, else a new unsaved one for it.
  ::Xib::Registry::ResourceUsageReport getResourceUsageReport(const std::string& resourceUID) const;
  // Replaces the report's counters by `counters` (a stored counter keeps its limit, a new one
  // gets 0, a second counter of one name is dropped) and saves it. A value that is not a
  // 32-bit whole number is logged and raises boost::bad_lexical_cast; nothing is saved then.
  ::Xib::Registry::ResourceUsageReport updateResourceUsageReport(
      const std::string& resourceUID, const Util::SharedList<Counter>& counters);

  // New objects; nothing is saved.
  ::Xib::Registry::Application newApplication(const ::Xib::Registry::Package& package);
  ::Xib::Registry::Application newAddon(const ::Xib::Registry::Package& package,
                                        const ::Xib::Registry::Application& master);
  ::Xib::Registry::ApplicationBackup newApplicationBackup(
      const ::Xib::Registry::Application& application);
  ::Xib::Registry::Resource newApplicationResource(const ::Xib::Registry::Application& application,
                                                   const std::string& serviceId);
  ::Xib::Registry::Resource newSubResource(const ::Xib::Registry::Resource& parent,
                                           const std::string& serviceId);
  ::Xib::Registry::ResourceBackup newResourceBackup(const ::Xib::Registry::Resource& resource);
  ::Xib::Registry::ResourceLog newResourceLog() const;
  // For the package's UID, with the defaults of the package's descriptor.
  ::Xib::Registry::PackageConfiguration newPackageConfiguration(
      const ::Xib::Registry::Package& package);

  // Browsers on the facade's configuration; they query when browsed.
  template <class Filter>
  ::Xib::Registry::PackageBrowser newPackageBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::PackageServiceBrowser newPackageServiceBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::PackageConfigurationBrowser newPackageConfigurationBrowser(
      const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ApplicationBrowser newApplicationBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ApplicationBackupBrowser newApplicationBackupBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceBrowser newResourceBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceBackupBrowser newResourceBackupBrowser(const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceRequirementBrowser newResourceRequirementBrowser(
      const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceRequirementBackupBrowser newResourceRequirementBackupBrowser(
      const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceUsageReportBrowser newResourceUsageReportBrowser(
      const Filter& filter) const;
  template <class Filter>
  ::Xib::Registry::ResourceLogBrowser getResourceLogBrowser(const Filter& filter) const;

  // The settings engine's services, on a database-object factory of the facade's own.
  std::int32_t getSequence(const std::string& name) override;
  Util::SharedList<Setting> findGlobalScopeSettingDuplicates(const SettingRange& settings,
                                                             const std::string& key);
  Util::SharedList<Setting> findApplicationScopeSettingDuplicates(const SettingRange& settings,
                                                                  const std::string& first,
                                                                  const std::string& second);
  Util::SharedList<Setting> findResourceScopeSettingDuplicates(const SettingRange& settings,
                                                               const std::string& first,
                                                               const std::string& second);
  Util::SharedList<Setting> findOwnerScopeSettingDuplicates(const SettingRange& settings,
                                                            const std::string& first,
                                                            const std::string& second);
  // The same over a whole map.
  Util::SharedList<Setting> findGlobalScopeSettingDuplicates(
      const SettingMap& settings, const std::string& resourceUID) override;
  Util::SharedList<Setting> findApplicationScopeSettingDuplicates(
      const SettingMap& settings, const std::string& packageConfigurationUID,
      const std::string& resourceUID) override;
  Util::SharedList<Setting> findOwnerScopeSettingDuplicates(const SettingMap& settings,
                                                            const std::string& resourceUID,
                                                            const std::string& owner) override;
  Util::SharedList<Setting> findResourceScopeSettingDuplicates(
      const SettingMap& settings, const std::string& applicationUID,
      const std::string& resourceUID) override;

  // Registers the package archive at `path` and lays its files out in the package repository.
  ::Xib::Registry::Package importPackage(const std::string& path);
  // Deletes the registered package's rows, then its content directory and archive when they
  // lie directly in the package repository. Raises "Package with UID '<uid>' not found." for
  // a package that is not registered, before anything changes; a file that cannot be removed
  // raises after the rows are gone.
  void removePackage(::Xib::Registry::Package& package);

  // Upgrade queries over the package series.
  Util::SharedList<::Xib::Registry::Package> getPackageUpgrades(
      const ::Xib::Registry::Package& package);
  Util::SharedList<::Xib::Registry::Package> getApplicationUpgrades(
      const std::string& applicationUID);
  Util::SharedList<::Xib::Registry::Package> getUpgradablePackages(
      const Meta::PackageInfo& descriptor);

 private:
  Impl& body() const;
  std::shared_ptr<Impl> impl_;
};

// Installs the process-wide key of protected values ("AES-128-CBC", exactly 16 bytes). Any
// other count raises "Wrong encryption key size" and keeps the current key.
XIB_EXPORT void setEncryptionKey(const unsigned char* bytes, std::size_t count);

}  // namespace Controller
}  // namespace Xib
