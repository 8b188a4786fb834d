// Resource backups in the registry: the record of the backup of one provisioned resource
// (which resource, its parent resource and service, the application backup and the parent
// resource backup it belongs to, the external backup ID), the accessor with the controller's
// removeAll, and the browser with its filter.
//
// Handles, browsers and filters are values over shared bodies: copies share the body. A
// backup's properties are the resource's settings as they were when the backup was first
// saved; they are read only, and the values of the service's password settings come back in
// clear text.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/Registry/ResourceBackupDBO.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class Resource;

class XIB_EXPORT ResourceBackup : public RegistryObject {
 public:
  // A new backup, never stored.
  explicit ResourceBackup(const Controller::RegistryConfiguration& configuration);
  // A new backup of `resource` (and, at its first save, of every resource below it).
  ResourceBackup(const Controller::RegistryConfiguration& configuration, const Resource& resource);
  // Wraps `dbo`.
  ResourceBackup(const Controller::RegistryConfiguration& configuration,
                 std::shared_ptr<ResourceBackupDBO> dbo);
  ResourceBackup(const ResourceBackup& other);
  ResourceBackup& operator=(const ResourceBackup& other);
  ~ResourceBackup() override;

  const std::string& getUID() const override;
  const std::string& getType() const override;
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  bool isEnabled() const override;

  const std::string& getResourceUID() const;
  const std::string& getApplicationBackupUID() const;
  const std::string& getBackupID() const;
  // Reaches the database at the next save.
  void setBackupID(const std::string& backupID);
  std::string getParentBackupUID() const;
  // Raise when the backed-up resource of a new backup is not stored.
  std::string getParentResourceUID() const;
  std::string getServiceID() const;
  // A copy; only for a stored backup.
  PropertySet getProperties() const;

  // False when no resource backup has `uid`.
  bool load(const std::string& uid);
  // In a registry transaction (joining the thread's own); returns the UID.
  std::string save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceBackupAccessor {
 public:
  ResourceBackupAccessor() = default;
  ResourceBackupAccessor(const ResourceBackupAccessor&) = default;
  // Holds nothing.
  ResourceBackupAccessor& operator=(const ResourceBackupAccessor&) { return *this; }
  // Deletes every resource backup.
  static void removeAll(const Controller::RegistryConfiguration& configuration);
};

class XIB_EXPORT ResourceBackupBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // No criterion set: every resource backup.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& resourceUID(const std::string& uid);
    Filter& applicationBackupUID(const std::string& uid);

    const ResourceBackupDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  // Shares `filter`'s criteria: setters called on it before browse change the results.
  ResourceBackupBrowser(const Controller::RegistryConfiguration& configuration,
                        const Filter& filter);
  ResourceBackupBrowser(const ResourceBackupBrowser& other);
  ResourceBackupBrowser& operator=(const ResourceBackupBrowser& other);
  ~ResourceBackupBrowser();

  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ResourceBackup next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
