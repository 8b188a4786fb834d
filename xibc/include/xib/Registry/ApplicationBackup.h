// Application backups in the registry: the record of one backup of an application instance
// (which application, from which package, under which backup ID the panel knows it), the
// accessor with the controller's removeAll, and the browser with its filter.
//
// Handles, browsers and filters are values over shared bodies: copies share the body. The
// record's values live in its database object. A backup's properties are the application's
// settings as they were when the backup was first saved; they are read only, and the values of
// the package's password settings come back in clear text.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ApplicationBackupDBO.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class Application;

class XIB_EXPORT ApplicationBackup : public RegistryObject {
 public:
  // A new backup, never stored.
  explicit ApplicationBackup(const Controller::RegistryConfiguration& configuration);
  // A new backup of `application` (its UID and its package's UID).
  ApplicationBackup(const Controller::RegistryConfiguration& configuration,
                    const Application& application);
  // Wraps `dbo`.
  ApplicationBackup(const Controller::RegistryConfiguration& configuration,
                    const std::shared_ptr<ApplicationBackupDBO>& dbo);
  ApplicationBackup(const ApplicationBackup& other);
  ApplicationBackup& operator=(const ApplicationBackup& other);
  ~ApplicationBackup() override;

  const std::string& getUID() const override;
  const std::string& getType() const override;
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  // A backup is saved disabled while it is being taken and enabled once complete: a disabled
  // (unfinished) one is never listed by a browser unless its filter asks for them, and never
  // restored.
  bool isEnabled() const override;
  void enable();
  void disable();

  const std::string& getApplicationUID() const;
  const std::string& getPackageUID() const;
  // Empty until set.
  const std::string& getBackupID() const;
  void setBackupID(const std::string& backupID);
  // A copy; only for a stored backup.
  PropertySet getProperties() const;

  // False when no application backup has `uid`.
  bool load(const std::string& uid);
  // In a registry transaction (joining the thread's own); returns the UID.
  std::string save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ApplicationBackupAccessor {
 public:
  // Deletes every application backup.
  static void removeAll(const Controller::RegistryConfiguration& configuration);
};

class XIB_EXPORT ApplicationBackupBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // No criterion set: every application backup.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& applicationUID(const std::string& uid);
    Filter& packageUID(const std::string& uid);
    // Unset: complete (enabled) backups only; false: the unfinished ones.
    Filter& enabled(bool enabled);

    const ApplicationBackupDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  // Shares `filter`'s criteria: setters called on it before browse change the results.
  ApplicationBackupBrowser(const Controller::RegistryConfiguration& configuration,
                           const Filter& filter);
  ApplicationBackupBrowser(const ApplicationBackupBrowser& other);
  ApplicationBackupBrowser& operator=(const ApplicationBackupBrowser& other);
  ~ApplicationBackupBrowser();

  // Runs the query and appends its results.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ApplicationBackup next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
