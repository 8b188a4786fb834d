// The package database object over the registry database: the registry object, the
// "xib_package" row, the series (found by package ID or 1.0 name, created with the first
// version), the master's series of an add-on and the "xib_package_service" rows.
#pragma once

#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/PackageSeries.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <map>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class PackageDBOImp : public ObjectRows<PackageDBO, PackageTable> {
 public:
  static const char kType[];

  explicit PackageDBOImp(const RdbmsContext& context);

  const std::string& getContentRootURI() const override { return contentRootURI_; }
  void setContentRootURI(const std::string& uri) override;
  const std::string& getMetafileURI() const override { return metafileURI_; }
  void setMetafileURI(const std::string& uri) override;
  const std::string& getArchiveURI() const override { return archiveURI_; }
  void setArchiveURI(const std::string& uri) override;
  const std::string& getSourceURI() const override { return sourceURI_; }
  void setSourceURI(const std::string& uri) override;
  std::int32_t getSeries() override;
  std::int32_t getMasterSeries() override;
  const std::string& getPackageID() const override { return packageID_; }
  void setPackageID(const std::string& id) override;
  const std::string& getName() const override { return name_; }
  void setName(const std::string& name) override;
  const std::string& getCommercialName() override;
  const std::string& getVersion() const override { return version_; }
  void setVersion(const std::string& version) override;
  const std::string& getRelease() const override { return release_; }
  void setRelease(const std::string& release) override;
  std::string getSpecVersion() const override { return specVersion_; }
  void setSpecVersion(const std::string& version) override;
  bool isAddon() const override { return isAddon_; }
  void setMaster(const std::string& masterPackageID, const std::string& masterMatch) override;
  void addService(const service_t& service) override;
  std::int32_t save() override;
  // Refused on an object marked removed.
  bool load(const std::string& uid) override;
  void query(List& result, const PackageDBOFilter& filter) override;
  std::string findStoredVersion() override;
  void removeAll() override;

 private:
  // A series record with the flag that tells whether its row was read.
  struct SeriesSlot {
    PackageSeries record;
    bool loaded = false;
  };

  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  void insertServices(Controller::RdbmsSession& session,
                      const std::map<std::string, service_t>& services);
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid) override;
  void ensureLoaded(SeriesSlot& slot);
  // The columns a load reads besides the object's, the series joined to `from`; takeRow reads
  // them back, takeObjectRow the object's columns too (the select's row as a loaded package).
  static void projectRow(rdbms::ASCursor& cursor, PackageTable& row, PackageSeriesTable& series,
                         rdbms::Join& from);
  void takeRow(PackageTable& row, PackageSeriesTable& series);
  void takeObjectRow(RegistryObjectTable& object, PackageTable& row, PackageSeriesTable& series);

  std::string contentRootURI_;
  std::string metafileURI_;
  std::string archiveURI_;
  std::string sourceURI_;
  bool isAddon_ = false;
  std::string packageID_;
  std::string name_;
  std::string version_;
  std::string release_;
  std::string masterPackageID_;
  std::string masterMatch_;
  std::string specVersion_;
  SeriesSlot series_;
  SeriesSlot masterSeries_;
  std::map<std::string, service_t> services_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
