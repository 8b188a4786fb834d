// Package configurations: the settings kept for a package series, global ones and per
// service, with the accessor, the browser and its filter.
//
// PackageConfiguration is a handle: copies share one record, and a change made through one
// copy is seen through every copy. Settings are passed as typed settings
// (Xib::Controller::Setting) and kept by name; the values of password-type settings are
// stored as protected text made with the process-wide current key (in clear, with one
// warning per process, while no key is installed) and come back clear. Setters change the
// record in memory only; save writes it in one registry transaction.
//
// Not synchronised: a record and its copies are used by one thread at a time. Failures are
// Xib::Util::Exception, the database library's errors, and the protected-value exceptions of
// xib/Util/SymmetricEncryption.h when a stored password cannot be decrypted.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Setting.h"
#include "xib/Registry/PackageConfigurationDBO.h"
#include "xib/Registry/PackageConfigurationDBOFilter.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class Package;

class XIB_EXPORT PackageConfiguration {
 public:
  using Settings = Util::SharedMap<std::string, Controller::Setting>;
  using SettingsOut = Util::SharedModifiableMap<std::string, Controller::Setting>;

  // A new, empty configuration.
  explicit PackageConfiguration(const Controller::RegistryConfiguration& configuration);
  // A new configuration of the series of the package with that UID.
  PackageConfiguration(const Controller::RegistryConfiguration& configuration,
                       const std::string& packageUID);
  PackageConfiguration(const Controller::RegistryConfiguration& configuration,
                       const std::shared_ptr<PackageConfigurationDBO>& dbo);
  PackageConfiguration(const PackageConfiguration& other);
  PackageConfiguration& operator=(const PackageConfiguration& other);
  ~PackageConfiguration();

  const std::string& getUID() const;
  // The series ID as decimal text.
  std::string getSeries() const;
  bool load(const std::string& uid);
  // The default configuration of the application with that UID, read with its global settings
  // in one statement; false when there is no such application.
  bool loadOfApplication(const std::string& applicationUID);
  // Stores the record in one transaction (joining the thread's open one); returns the UID.
  std::string save();
  void remove();
  void preloadAllSettings();
  // Adds the other configuration's stored settings that this one lacks, globally and for each
  // service this one has; values are copied as stored.
  void mergeSettings(const PackageConfiguration& other);
  // Replace the stored settings by these, keyed by each setting's metadata ID. Raises "Setting
  // name could not be empty" for a setting whose metadata has no ID.
  void setGlobalSettings(const Settings& settings);
  void setResourceSettings(const std::string& serviceID, const Settings& settings);
  // Add the stored settings to `settings`, typed with the descriptors of the series' packages
  // (or of its package of that full version); keys already present are left alone, and stored
  // settings no descriptor declares are left out.
  void getGlobalSettings(SettingsOut& settings) const;
  void getGlobalSettingsForPackage(const std::string& fullVersion, SettingsOut& settings) const;
  // As getGlobalSettingsForPackage with the full version of `package`, which the caller holds:
  // typed with its descriptor, without looking the package up again; a package of another
  // series adds nothing.
  void getGlobalSettingsForPackage(const Package& package, SettingsOut& settings) const;
  void getResourceSettings(const std::string& serviceID, SettingsOut& settings) const;
  void getResourceSettingsForPackage(const std::string& fullVersion, const std::string& serviceID,
                                     SettingsOut& settings) const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT PackageConfigurationAccessor {
 public:
  PackageConfigurationAccessor() = default;
  PackageConfigurationAccessor(const PackageConfigurationAccessor&) = default;
  PackageConfigurationAccessor& operator=(const PackageConfigurationAccessor&) { return *this; }

  // Deletes every package configuration; joins the thread's open transaction, if any.
  static void removeAll(const Controller::RegistryConfiguration& configuration);
};

class XIB_EXPORT PackageConfigurationBrowser {
 public:
  // Criteria of the browse; copies share them, and so does the browser made with the filter.
  class XIB_EXPORT Filter {
   public:
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& series(std::int32_t seriesID);

    const PackageConfigurationDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  PackageConfigurationBrowser(const Controller::RegistryConfiguration& configuration,
                              const Filter& filter);
  PackageConfigurationBrowser(const PackageConfigurationBrowser& other);
  PackageConfigurationBrowser& operator=(const PackageConfigurationBrowser& other);
  ~PackageConfigurationBrowser();

  // Appends every configuration that meets the criteria and starts at the first.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the last one.
  PackageConfiguration next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
