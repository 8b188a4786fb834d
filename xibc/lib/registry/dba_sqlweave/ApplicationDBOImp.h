// The application database object over the registry database: the registry-object part plus
// the row of "xib_application" that names the application's package, its default package
// configuration and its master application.
#pragma once

#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ApplicationDBOImp : public ObjectRows<ApplicationDBO, ApplicationTable> {
 public:
  static const char* const TYPE;  // "xib.application"

  explicit ApplicationDBOImp(const RdbmsContext& context);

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
  void query(List& result, const ApplicationDBOFilter& filter) override;

 private:
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid) override;
  // Row ids, 0 when no row has the UID.
  std::int32_t findMasterApplicationId(Controller::RdbmsSession& session, const std::string& uid);
  // The ids of the package and the configuration; refuses a UID that names no row.
  void findReferences(Controller::RdbmsSession& session, std::int32_t& package,
                      std::int32_t& configuration);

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
