// The application backup database object over the registry database: the registry-object part
// of the backup plus its row of "xib_application_backup". Its first save writes the backup,
// the copy of the application's settings and the backup trees of the application's resources
// on one session, so they are written, and rolled back, together.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "xib/Registry/ApplicationBackupDBO.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT ApplicationBackupDBOImp : public ApplicationBackupDBO, public DBObject {
 public:
  static const char* const TYPE;  // "xib.application.backup"

  explicit ApplicationBackupDBOImp(const RdbmsContext& context);
  ~ApplicationBackupDBOImp() override;

  const std::string& getUID() const override { return object_->getUID(); }
  const std::string& getType() const override { return object_->getType(); }
  void setType(const std::string& type) override { object_->setType(type); }
  bool isEnabled() const override { return object_->isEnabled(); }
  void enable() override { object_->enable(); }
  void disable() override { object_->disable(); }
  const Tags& getTags() override { return object_->getTags(); }
  void addTag(const Tag& tag) override { object_->addTag(tag); }
  void setTags(const Tags& tags) override { object_->setTags(tags); }
  void clearTags() override { object_->clearTags(); }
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
  std::int32_t save() override;
  bool load(const std::string& uid) override;
  void query(List& result, const ApplicationBackupDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;

  std::int32_t getId() const { return id_; }

 private:
  std::int32_t insert(Controller::RdbmsSession& session);
  std::int32_t update(Controller::RdbmsSession& session);
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid);
  std::string packageDescriptorPath(Controller::RdbmsSession& session);

  RdbmsContext context_;
  std::unique_ptr<RegistryObjectDBOImp> object_;
  std::int32_t id_ = 0;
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
