// The resource backup database object over the registry database: the registry-object part
// of the backup plus its row of "xib_resource_backup". The first save of a backup writes the
// whole tree below the backed-up resource on one session; the application backup's first save
// writes the trees of its application's top-level resources on its own session through
// insertTree.
#pragma once

#include "rdbms/base_buffer.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceBackupDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceBackupDBOImp : public ObjectRows<ResourceBackupDBO, ResourceBackupTable> {
 public:
  static const char* const TYPE;  // "xib.resource.backup"

  explicit ResourceBackupDBOImp(const RdbmsContext& context);
  ResourceBackupDBOImp(const RdbmsContext& context, const std::string& resourceUID);

  // The copied settings, the values of the service's password settings in clear text.
  const PropertySet& getProperties() override;
  // A backup's properties are the copied settings only: these raise Xib::Util::Exception.
  void addProperty(const Property& property) override;
  void setProperties(const PropertySet& properties) override;
  void clearProperties() override;

  const std::string& getResourceUID() const override { return resourceUID_; }
  void setResourceUID(const std::string& uid) override;
  const std::string& getParentBackupUID() const override { return parentBackupUID_; }
  void setParentBackupUID(const std::string& uid) override;
  const std::string& getApplicationBackupUID() const override { return applicationBackupUID_; }
  void setApplicationBackupUID(const std::string& uid) override;
  const std::string& getBackupID() const override { return backupID_; }
  void setBackupID(const std::string& backupID) override;
  const std::string& getParentResourceUID() override;
  const std::string& getServiceID() override;
  void find(List& result, const ResourceBackupDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;

  // Writes this new backup and the backups of every resource below its resource on `session`,
  // neither committing nor rolling back. Refuses a resource UID that names no resource before
  // anything is written.
  std::int32_t insertTree(Controller::RdbmsSession& session);

 private:
  void insertRows(Controller::RdbmsSession& session) override { insertTree(session); }
  void updateRows(Controller::RdbmsSession& session) override;
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid) override;
  void loadResourceFields(Controller::RdbmsSession& session);
  std::string descriptorPath(Controller::RdbmsSession& session);

  std::string resourceUID_;
  std::string applicationBackupUID_;
  std::string backupID_;
  std::string parentBackupUID_;
  std::string serviceID_;
  bool serviceIDLoaded_ = false;
  std::string parentResourceUID_;
  bool parentResourceUIDLoaded_ = false;
  dbo_collection<Property, PropertySet> properties_;
};

// Deletes the resource backup whose registry object has `objectId`, every backup below it,
// their requirement backups and their registry objects (with their settings and tags), on
// `session`, neither committing nor rolling back.
// The parent links of those rows are cut before any of them goes, so links that loop are no
// obstacle.
void removeResourceBackupTree(Controller::RdbmsSession& session, std::int32_t objectId);
// The same, skipping the backups in `visited` and adding those it removes.
void removeResourceBackupTree(Controller::RdbmsSession& session, std::int32_t objectId,
                              std::set<std::int32_t>& visited);

// Runs one statement of SQL text on `session` with `parameters` bound to its "?" markers in
// order.
void runStatement(Controller::RdbmsSession& session, const std::string& sql,
                  const std::list<rdbms::base_buffer>& parameters);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
