// The read-only database object of one "xib_package_service" row, with the UID of the package
// that declares the service.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/PackageServiceDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class PackageServiceDBOImp : public PackageServiceDBO, public DBObject {
 public:
  explicit PackageServiceDBOImp(const RdbmsContext& context);
  ~PackageServiceDBOImp() override;

  std::string getPackageUID() const override { return packageUID_; }
  std::string getServiceID() const override { return serviceID_; }
  std::string getResourceType() const override { return resourceType_; }
  std::string getServiceClass() const override { return serviceClass_; }
  bool load(std::int32_t id) override;
  void query(List& result, const PackageServiceDBOFilter& filter) override;

 private:
  RdbmsContext context_;
  std::int32_t id_ = 0;
  std::string packageUID_;
  std::string serviceID_;
  std::string resourceType_;
  std::string serviceClass_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
