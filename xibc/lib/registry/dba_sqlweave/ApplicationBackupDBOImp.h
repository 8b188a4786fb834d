// The application backup database object over the registry database: the registry-object part
// of the backup plus its row of "xib_application_backup". Its first save writes the backup,
// the copy of the application's settings and the backup trees of the application's resources
// on one session, so they are written, and rolled back, together.
#pragma once

#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/ApplicationBackupDBO.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ApplicationBackupDBOImp : public ObjectRows<ApplicationBackupDBO, ApplicationBackupTable> {
 public:
  static const char* const TYPE;  // "xib.application.backup"

  explicit ApplicationBackupDBOImp(const RdbmsContext& context);

  // The copied settings, the values of the package's global password settings in clear text.
  const PropertySet& getProperties() override;
  // A backup's properties are the copied settings only: these raise Xib::Util::Exception.
  void addProperty(const Property& property) override;
  void setProperties(const PropertySet& properties) override;
  void clearProperties() override;

  const std::string& getBackupID() const override { return backupID_; }
  void setBackupID(const std::string& backupID) override;
  const std::string& getApplicationUID() const override { return applicationUID_; }
  void setApplicationUID(const std::string& uid) override;
  const std::string& getPackageUID() const override { return packageUID_; }
  void setPackageUID(const std::string& uid) override;
  void query(List& result, const ApplicationBackupDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;

 private:
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid) override;
  std::string packageDescriptorPath(Controller::RdbmsSession& session);

  std::string applicationUID_;
  std::string packageUID_;
  std::string backupID_;
  dbo_collection<Property, PropertySet> properties_;
};

// Deletes the resource backup trees of the application backup row `backupId` on `session`.
void removeApplicationBackupTrees(Controller::RdbmsSession& session, std::int32_t backupId);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
