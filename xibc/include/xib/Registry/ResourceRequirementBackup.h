// Resource requirement backups: for each resource backup, the resources outside any
// application that satisfied the backed-up resource's requirements. The handle reads one, sets
// its external backup ID and saves or removes it; the browser lists them by criteria.
//
// Handles, browsers and filters are values over shared bodies: copies share the body.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceRequirementBackupDBO.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT ResourceRequirementBackup {
 public:
  explicit ResourceRequirementBackup(const Controller::RegistryConfiguration& configuration);
  ResourceRequirementBackup(const Controller::RegistryConfiguration& configuration,
                            const std::shared_ptr<ResourceRequirementBackupDBO>& dbo);
  ResourceRequirementBackup(const ResourceRequirementBackup& other);
  ResourceRequirementBackup& operator=(const ResourceRequirementBackup& other);
  ~ResourceRequirementBackup();

  const std::string& getUID() const;
  const std::string& getResourceBackupUID() const;
  const std::string& getType() const;
  const std::string& getName() const;
  const std::string& getBackupID() const;
  void setBackupID(const std::string& backupID);

  // False when no requirement backup has `uid`.
  bool load(const std::string& uid);
  // In a registry transaction (joining the thread's own); returns the UID.
  std::string save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceRequirementBackupBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    // No criterion set: every requirement backup.
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& UID(const std::string& uid);
    Filter& requirementID(const std::string& id);
    Filter& externalBackupID(const std::string& id);
    Filter& resourceBackupUID(const std::string& uid);

    const ResourceRequirementBackupDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  ResourceRequirementBackupBrowser(const Controller::RegistryConfiguration& configuration,
                                   const Filter& filter);
  ResourceRequirementBackupBrowser(const ResourceRequirementBackupBrowser& other);
  ResourceRequirementBackupBrowser& operator=(const ResourceRequirementBackupBrowser& other);
  ~ResourceRequirementBackupBrowser();

  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ResourceRequirementBackup next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
