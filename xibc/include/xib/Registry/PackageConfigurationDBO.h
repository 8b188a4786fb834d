// The database object of one package configuration: the settings kept for a package series,
// global ones and per service of the series, in "xib_package_configuration" and its three
// child tables.
//
// Settings are kept as given: password values arrive already protected from the
// PackageConfiguration handle and leave as stored. A setting without values has no row and
// is gone after the next load. Settings sets are ordered by name; output sets are added to,
// never cleared, and a name already in an output set keeps its element.
//
// Made by DBOAbstractFactory::newPackageConfigurationDBO and owned through a shared_ptr; used
// by one thread at a time. Each operation runs on the calling thread's registry session
// (inside a registry transaction) or on a one-use session. Failures: Xib::Util::Exception for
// the object's own errors, the database library's errors for database failures; save and
// remove log them, roll the session back and rethrow.
#pragma once

#include "xib/Registry/PackageConfigurationDBOFilter.h"
#include "xib/Registry/Setting.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class PackageDBO;

class XIB_EXPORT PackageConfigurationDBO {
 public:
  using SettingSet = std::set<Setting>;

  PackageConfigurationDBO() = default;
  PackageConfigurationDBO(const PackageConfigurationDBO&) = delete;
  PackageConfigurationDBO& operator=(const PackageConfigurationDBO&) = delete;

  virtual const std::string& getUID() const = 0;
  // Binds a new configuration to the series of the package with that UID.
  virtual void setPackageUID(const std::string& packageUID) = 0;
  // The package given to setPackageUID, loaded when it exists.
  virtual std::shared_ptr<PackageDBO> getPackage() = 0;
  // Every package of the configuration's series; the configuration must be stored.
  virtual std::vector<std::shared_ptr<PackageDBO>> getPackages() = 0;
  // The services with a resource configuration, in byte order, and their resource types.
  virtual std::vector<std::string> getServiceIDs() const = 0;
  virtual std::vector<std::string> getResourceTypes() const = 0;
  virtual void getGlobalSettings(SettingSet& settings) = 0;
  virtual void setGlobalSettings(const SettingSet& settings) = 0;
  // Nothing for a service without resource configuration.
  virtual void getResourceSettings(const std::string& serviceID, SettingSet& settings) = 0;
  // Creates the service's resource configuration when it is missing.
  virtual void setResourceSettings(const std::string& serviceID, const SettingSet& settings) = 0;
  // Adds the settings whose names are missing; present ones keep their values.
  virtual void mergeGlobalSettings(const SettingSet& settings) = 0;
  virtual void preloadAllSettings() = 0;
  // As mergeGlobalSettings; nothing for a service without resource configuration.
  virtual void mergeResourceSettings(const std::string& serviceID, const SettingSet& settings) = 0;
  // Inserts or updates the configuration; returns its id.
  virtual std::int32_t save() = 0;
  virtual bool load(const std::string& uid) = 0;
  // Loads the configuration the application with that UID names as its default, together with
  // its global settings, in one statement; false when there is no such application.
  virtual bool loadOfApplication(const std::string& applicationUID) = 0;
  // Appends one loaded object per matching configuration.
  virtual void query(std::vector<std::shared_ptr<PackageConfigurationDBO>>& result,
                     const PackageConfigurationDBOFilter& filter) = 0;
  virtual void remove() = 0;
  virtual void removeAll() = 0;
  // The series ID, 0 for none.
  virtual std::int32_t getSeries() = 0;
  virtual ~PackageConfigurationDBO();
};

}  // namespace Registry
}  // namespace Xib
