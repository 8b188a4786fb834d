// The database object of one resource backup: its registry-object part (UID, type
// "xib.resource.backup", enabled flag, tags, the copied settings) and its row of
// "xib_resource_backup" (the backed-up resource, its parent resource and service, the
// application backup and the parent resource backup it belongs to, the external backup ID),
// with the criteria its find reads.
//
// Made transient by the factory (DBOAbstractFactory::newResourceBackupDBO); used by one thread
// at a time. Every operation takes the calling thread's registry session.
#pragma once

#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// Copies share the criteria; an unset criterion adds no condition.
class XIB_EXPORT ResourceBackupDBOFilter {
 public:
  ResourceBackupDBOFilter();
  ResourceBackupDBOFilter(const ResourceBackupDBOFilter& other);
  ResourceBackupDBOFilter& operator=(const ResourceBackupDBOFilter& other);
  ~ResourceBackupDBOFilter();

  ResourceBackupDBOFilter& UID(const std::string& uid);
  ResourceBackupDBOFilter& resourceUID(const std::string& uid);
  ResourceBackupDBOFilter& applicationBackupUID(const std::string& uid);
  bool hasUID() const;
  bool hasResourceUID() const;
  bool hasApplicationBackupUID() const;
  std::string getUID() const;
  std::string getResourceUID() const;
  std::string getApplicationBackupUID() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceBackupDBO : public RegistryObjectDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceBackupDBO>>;

  ~ResourceBackupDBO() override;

  virtual const std::string& getResourceUID() const = 0;
  virtual void setResourceUID(const std::string& uid) = 0;
  virtual const std::string& getParentBackupUID() const = 0;
  virtual void setParentBackupUID(const std::string& uid) = 0;
  virtual const std::string& getApplicationBackupUID() const = 0;
  virtual void setApplicationBackupUID(const std::string& uid) = 0;
  virtual const std::string& getBackupID() const = 0;
  virtual void setBackupID(const std::string& backupID) = 0;
  // Read from the stored resource on first use (a new backup) or from the backup row; raise
  // when the resource is not stored.
  virtual const std::string& getParentResourceUID() = 0;
  virtual const std::string& getServiceID() = 0;
  // The first save writes the backup of the resource and of every resource below it, with
  // their settings copied verbatim and their links to resources of no application as
  // requirement backups, all on one session; later saves write the enabled flag, the tags
  // and the backup ID. Returns the backup row's id.
  virtual std::int32_t save() = 0;
  // False (the object unchanged) when no resource backup has `uid`.
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded object per matching backup; the list is not cleared.
  virtual void find(List& result, const ResourceBackupDBOFilter& filter) = 0;
  // Deletes the backup and every backup below it, with their requirement backups.
  virtual void remove() = 0;
  // Deletes every resource backup.
  virtual void removeAll() = 0;
};

}  // namespace Registry
}  // namespace Xib
