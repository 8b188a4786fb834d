// The application database object over the registry database: the registry-object part plus
// the row of "xib_application" that names the application's package, its default package
// configuration and its master application.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT ApplicationDBOImp : public ApplicationDBO, public DBObject {
 public:
  static const char* const TYPE;  // "xib.application"

  explicit ApplicationDBOImp(const RdbmsContext& context);
  ~ApplicationDBOImp() override;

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
  const PropertySet& getProperties() override { return object_->getProperties(); }
  void addProperty(const Property& property) override { object_->addProperty(property); }
  void setProperties(const PropertySet& properties) override { object_->setProperties(properties); }
  void clearProperties() override { object_->clearProperties(); }

  void setUID(const std::string& uid) override { object_->setUID(uid); }
  const std::string& getMasterUID() const override { return masterUID_; }
  void setMasterUID(const std::string& uid) override;
  const std::string& getPackageUID() const override { return packageUID_; }
  void setPackageUID(const std::string& uid) override;
  const std::string& getPackageConfigurationUID() const override {
    return packageConfigurationUID_;
  }
  void setPackageConfigurationUID(const std::string& uid) override;
  std::int64_t getResourcePropertyAggregatedValue(const std::string& serviceID,
                                                  const std::string& propertyName,
                                                  const std::string& excludedResourceUID) override;
  void setInitialOperation(const OperationMark& mark) override { initialOperation_ = mark; }
  std::optional<OperationMark> readOperation() override;
  bool replaceOperation(const std::optional<OperationMark>& expected,
                        const std::optional<OperationMark>& next) override;
  std::int32_t save() override;
  bool load(const std::string& uid) override;
  void query(List& result, const ApplicationDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;

  std::int32_t getId() const { return id_; }

 private:
  std::int32_t insert(Controller::RdbmsSession& session);
  std::int32_t update(Controller::RdbmsSession& session);
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid);
  // Row ids, 0 when no row has the UID.
  std::int32_t findPackageId(Controller::RdbmsSession& session);
  std::int32_t findPackageConfigurationId(Controller::RdbmsSession& session);
  std::int32_t findMasterApplicationId(Controller::RdbmsSession& session, const std::string& uid);
  // The ids of the package and the configuration; refuses a UID that names no row.
  void findReferences(Controller::RdbmsSession& session, std::int32_t& package,
                      std::int32_t& configuration);

  RdbmsContext context_;
  // Replaced as a whole by a successful load, so a UID that is no application changes nothing.
  std::unique_ptr<RegistryObjectDBOImp> object_;
  std::int32_t id_ = 0;
  std::int32_t masterAppId_ = 0;
  std::string masterUID_;
  std::string name_;
  std::string packageUID_;
  bool packageUIDChanged_ = false;
  std::string packageConfigurationUID_;
  bool packageConfigurationUIDChanged_ = false;
  std::optional<OperationMark> initialOperation_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
