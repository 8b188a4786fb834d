// The database object of one application backup: its registry-object part (UID, type
// "xib.application.backup", enabled flag, tags, the copied settings) and its row of
// "xib_application_backup" (the backed-up application's UID, its package and the backup ID the
// panel knows it by), with the criteria its query reads.
//
// Made transient by the factory (DBOAbstractFactory::newApplicationBackupDBO); used by one
// thread at a time. Every operation takes the calling thread's registry session, so inside a
// registry transaction its work commits with the transaction.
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
class XIB_EXPORT ApplicationBackupDBOFilter {
 public:
  ApplicationBackupDBOFilter();
  ApplicationBackupDBOFilter(const ApplicationBackupDBOFilter& other);
  ApplicationBackupDBOFilter& operator=(const ApplicationBackupDBOFilter& other);
  ~ApplicationBackupDBOFilter();

  ApplicationBackupDBOFilter& UID(const std::string& uid);
  ApplicationBackupDBOFilter& applicationUID(const std::string& uid);
  ApplicationBackupDBOFilter& packageUID(const std::string& uid);
  // Unlike the other criteria, unset adds a condition: enabled (complete) backups only.
  ApplicationBackupDBOFilter& enabled(bool enabled);
  bool hasUID() const;
  bool hasApplicationUID() const;
  bool hasPackageUID() const;
  bool hasEnabled() const;
  std::string getUID() const;
  std::string getApplicationUID() const;
  std::string getPackageUID() const;
  bool getEnabled() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ApplicationBackupDBO : public RegistryObjectDBO {
 public:
  using List = std::vector<std::shared_ptr<ApplicationBackupDBO>>;

  ~ApplicationBackupDBO() override;

  virtual const std::string& getBackupID() const = 0;
  virtual void setBackupID(const std::string& backupID) = 0;
  virtual const std::string& getApplicationUID() const = 0;
  // Written by the first save only.
  virtual void setApplicationUID(const std::string& uid) = 0;
  virtual const std::string& getPackageUID() const = 0;
  // Written by the first save only.
  virtual void setPackageUID(const std::string& uid) = 0;
  // The first save writes the backup with a verbatim copy of the application's settings and a
  // backup of each of its resource trees, all on one session; later saves write the enabled
  // flag, the tags and the backup ID. Refuses a package UID that names no package. Returns the
  // backup row's id.
  virtual std::int32_t save() = 0;
  // False (the object unchanged) when no application backup has `uid`.
  virtual bool load(const std::string& uid) = 0;
  // Appends one loaded object per matching backup; the list is not cleared.
  virtual void query(List& result, const ApplicationBackupDBOFilter& filter) = 0;
  // Deletes the backup with its resource backups and their requirement backups.
  virtual void remove() = 0;
  // Deletes every application backup with its resource backups.
  virtual void removeAll() = 0;
};

}  // namespace Registry
}  // namespace Xib
