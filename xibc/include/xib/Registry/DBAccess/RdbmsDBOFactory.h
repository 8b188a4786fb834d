// The factory of database objects over the registry database: it filters the configuration's
// parameters into connection parameters and gives every object it makes a copy of one storage
// context over them. Immutable after construction.
#pragma once

#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT RdbmsDBOFactory : public DBOAbstractFactory {
 public:
  using Parameters = std::map<std::string, std::string>;

  // Connects to nothing and checks nothing.
  explicit RdbmsDBOFactory(const Parameters& configuration);
  ~RdbmsDBOFactory() override;

  // The connection parameters of a configuration: the connection keys it gives with a value,
  // "AutoCommit" always "OFF" (sessions of the registry run transactions), and
  // "IdentitySequenceNameTemplate" (default "%t_%c_seq"); every other key is dropped.
  static Parameters connectionParameters(const Parameters& configuration);

  const RdbmsContext& getContext() const;

  std::shared_ptr<PackageDBO> newPackageDBO() const override;
  std::shared_ptr<PackageServiceDBO> newPackageServiceDBO() const override;
  std::shared_ptr<PackageConfigurationDBO> newPackageConfigurationDBO() const override;
  std::shared_ptr<ApplicationDBO> newApplicationDBO() const override;
  std::shared_ptr<ResourceDBO> newResourceDBO() const override;
  std::shared_ptr<ResourceRequirementDBO> newResourceRequirementDBO() const override;
  std::shared_ptr<ResourceLinkDBO> newResourceLinkDBO() const override;
  std::shared_ptr<ApplicationBackupDBO> newApplicationBackupDBO() const override;
  std::shared_ptr<ResourceBackupDBO> newResourceBackupDBO() const override;
  std::shared_ptr<ResourceRequirementBackupDBO> newResourceRequirementBackupDBO() const override;
  std::shared_ptr<SequenceGenerator> newSequenceGenerator() const override;
  std::shared_ptr<SettingsDuplicateFinder> newSettingsDuplicateFinder() const override;
  std::shared_ptr<ResourceUsageReportDBO> newResourceUsageReportDBO() const override;
  std::shared_ptr<ResourceUsageCounterDBO> newResourceUsageCounterDBO() const override;
  std::shared_ptr<ResourceLogDBO> newResourceLogDBO() const override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
