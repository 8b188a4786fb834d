// The resource requirement backup database object over the registry database: one row of
// "xib_resource_requirement_backup". Rows are found and loaded by their row id, since the UID
// column repeats (it holds the UID of the resource that satisfied the requirement).
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceRequirementBackupDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceRequirementBackupDBOImp
    : public PlainRows<ResourceRequirementBackupDBO, ResourceRequirementBackupTable> {
 public:
  explicit ResourceRequirementBackupDBOImp(const RdbmsContext& context);
  ~ResourceRequirementBackupDBOImp() override;

  const std::string& getUID() const override { return uid_; }
  const std::string& getResourceBackupUID() const override { return resourceBackupUID_; }
  const std::string& getType() const override { return type_; }
  const std::string& getName() const override { return name_; }
  const std::string& getBackupID() const override { return backupID_; }
  void setBackupID(const std::string& backupID) override;
  std::int32_t save() override;
  bool load(const std::string& uid) override;
  void find(List& result, const ResourceRequirementBackupDBOFilter& filter) override;
  void remove() override;

  std::int32_t getId() const { return id_; }
  // False (the object unchanged) when no row of a stored resource backup has `id`.
  bool loadById(std::int32_t id);

 private:
  bool loadWhere(bool byId, std::int32_t id, const std::string& uid);
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;

  std::string uid_;
  std::string type_;
  std::string name_;
  std::string backupID_;
  std::string resourceBackupUID_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
