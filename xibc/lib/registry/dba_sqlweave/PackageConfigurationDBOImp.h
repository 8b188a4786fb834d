// The package configuration database object over "xib_package_configuration",
// "xib_package_global_setting", "xib_package_resource_configuration" and
// "xib_package_resource_setting".
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/PackageConfigurationDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

class PackageConfigurationDBOImp
    : public PlainRows<PackageConfigurationDBO, PackageConfigurationTable> {
 public:
  explicit PackageConfigurationDBOImp(const RdbmsContext& context);
  ~PackageConfigurationDBOImp() override;

  const std::string& getUID() const override { return uid_; }
  void setPackageUID(const std::string& packageUID) override;
  std::shared_ptr<PackageDBO> getPackage() override;
  std::vector<std::shared_ptr<PackageDBO>> getPackages() override;
  std::vector<std::string> getServiceIDs() const override;
  std::vector<std::string> getResourceTypes() const override;
  void getGlobalSettings(SettingSet& settings) override;
  void setGlobalSettings(const SettingSet& settings) override;
  void getResourceSettings(const std::string& serviceID, SettingSet& settings) override;
  void setResourceSettings(const std::string& serviceID, const SettingSet& settings) override;
  void mergeGlobalSettings(const SettingSet& settings) override;
  void preloadAllSettings() override;
  void mergeResourceSettings(const std::string& serviceID, const SettingSet& settings) override;
  std::int32_t save() override;
  bool load(const std::string& uid) override;
  bool loadOfApplication(const std::string& applicationUID) override;
  void query(std::vector<std::shared_ptr<PackageConfigurationDBO>>& result,
             const PackageConfigurationDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;
  std::int32_t getSeries() override;

  using Settings = dbo_collection<Setting, SettingSet>;

  struct resource_config_t {
    std::int32_t id = 0;
    std::string serviceID;
    std::string resourceType;
    Settings settings;
  };

  struct package_service_t {
    std::string serviceID;
    std::string resourceType;
  };

  // The series row the configuration belongs to, read on first use.
  struct Series {
    std::int32_t id = 0;
    std::string packageID;
    std::string xib10Name;
    bool loaded = false;
  };

 private:
  std::int32_t lookUpSeries(Controller::RdbmsSession& session) const;
  void loadSeries();
  // Read unless read or set already (on a session of their own, or on `session`).
  void readGlobalSettings();
  void readGlobalSettings(Controller::RdbmsSession& session);
  void readResourceSettings(resource_config_t& config);
  // Reads the settings of every resource configuration that has some, in one statement.
  void loadAllResourceSettings(Controller::RdbmsSession& session);
  void loadPackageServices(Controller::RdbmsSession& session);
  // Inserts the resource configurations not stored yet with their settings, and rewrites the
  // changed settings of the stored ones.
  void saveResourceConfigs(Controller::RdbmsSession& session);
  // Refuses, before anything is written, a setting whose name or value does not fit its column.
  void checkSettingsFit() const;
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  // Takes the configuration's own columns, as a load reads them; nothing read for a
  // configuration loaded earlier into this object is kept (a save would write it over this
  // configuration's settings, or over the earlier one's rows).
  void takeConfiguration(std::int32_t id, const std::string& uid, std::int32_t seriesID,
                         bool isPrimary);
  // Reads the configurations that meet `condition(row)` (over the configuration's row class;
  // empty: every one), each with its resource configurations, in one statement: the
  // configuration's columns repeated on one row per resource configuration (one row with empty
  // ones when it has none), by configuration id. `next()` names the object that takes each
  // configuration read (nullptr: no more).
  template <typename Condition, typename Next>
  void selectWhole(Controller::RdbmsSession& session, Condition condition, Next next);
  // Takes one of its resource configurations, settings unread.
  void takeResourceConfig(std::int32_t id, const std::string& serviceID,
                          const std::string& resourceType);

  bool isPrimary_ = false;
  std::string uid_;
  std::string packageUID_;
  Series series_;
  Settings globalSettings_;
  std::map<std::string, resource_config_t> resourceConfigs_;
  dbo_collection<package_service_t, std::vector<package_service_t>> packageServices_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
