// The database object of one resource requirement backup: a row of
// "xib_resource_requirement_backup" that records, for a resource backup, the resource that
// satisfied one of the backed-up resource's requirements (its UID and resource type), the
// requirement id and the external backup ID the provisioning engine fills in later.
//
// Rows are made by the resource backup's first save; through this object a caller reads one,
// sets its external backup ID, saves and removes it. Used by one thread at a time.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// Copies share the criteria; an unset criterion adds no condition.
class XIB_EXPORT ResourceRequirementBackupDBOFilter {
 public:
  ResourceRequirementBackupDBOFilter();
  ResourceRequirementBackupDBOFilter(const ResourceRequirementBackupDBOFilter& other);
  ResourceRequirementBackupDBOFilter& operator=(const ResourceRequirementBackupDBOFilter& other);
  ~ResourceRequirementBackupDBOFilter();

  ResourceRequirementBackupDBOFilter& UID(const std::string& uid);
  ResourceRequirementBackupDBOFilter& requirementID(const std::string& id);
  ResourceRequirementBackupDBOFilter& externalBackupID(const std::string& id);
  ResourceRequirementBackupDBOFilter& resourceBackupUID(const std::string& uid);
  bool hasUID() const;
  bool hasRequirementID() const;
  bool hasExternalBackupID() const;
  bool hasResourceBackupUID() const;
  std::string getUID() const;
  std::string getRequirementID() const;
  std::string getExternalBackupID() const;
  std::string getResourceBackupUID() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceRequirementBackupDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceRequirementBackupDBO>>;

  ResourceRequirementBackupDBO() = default;
  ResourceRequirementBackupDBO(const ResourceRequirementBackupDBO&) = delete;
  ResourceRequirementBackupDBO& operator=(const ResourceRequirementBackupDBO&) = delete;

  // The UID of the resource that satisfied the requirement: the same UID stands in the rows of
  // every backup that recorded that resource.
  virtual const std::string& getUID() const = 0;
  virtual const std::string& getResourceBackupUID() const = 0;
  virtual const std::string& getType() const = 0;
  // The requirement id.
  virtual const std::string& getName() const = 0;
  virtual const std::string& getBackupID() const = 0;
  virtual void setBackupID(const std::string& backupID) = 0;
  // Writes the external backup ID of the loaded row (and only of that row). A row is made by
  // its resource backup: saving one that was never loaded is refused.
  virtual std::int32_t save() = 0;
  // False (the object unchanged) when no row of a stored resource backup has `uid`; with
  // several such rows, the oldest.
  virtual bool load(const std::string& uid) = 0;
  // Appends one object per matching row, each loaded from exactly that row.
  virtual void find(List& result, const ResourceRequirementBackupDBOFilter& filter) = 0;
  virtual void remove() = 0;
  virtual ~ResourceRequirementBackupDBO();
};

}  // namespace Registry
}  // namespace Xib
