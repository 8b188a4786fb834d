// The factory of the registry's database objects; the registry configuration holds one.
// Each operation returns a new, transient object (never stored, id 0, empty fields) that only
// the caller holds.
#pragma once

#include "xib/xib_export.h"

#include <memory>

namespace Xib {
namespace Registry {

// Declares the interface through which registry code obtains its persistence objects without
// naming the classes that implement them. A concrete factory overrides the creators, and callers
// work with the abstract types they return. Forward declarations are enough here because a
// shared_ptr may name an incomplete type; code that uses a returned object must include that
// type's header.
class PackageDBO;
class PackageServiceDBO;
class PackageConfigurationDBO;
class ApplicationDBO;
class ResourceDBO;
class ResourceRequirementDBO;
class ResourceLinkDBO;
class ApplicationBackupDBO;
class ResourceBackupDBO;
class ResourceRequirementBackupDBO;
class SequenceGenerator;
class SettingsDuplicateFinder;
class ResourceUsageReportDBO;
class ResourceUsageCounterDBO;
class ResourceLogDBO;

class XIB_EXPORT DBOAbstractFactory {
 public:
  // Needed because the deleted copy constructor below suppresses the implicit default constructor
  // that derived factories call.
  DBOAbstractFactory() = default;
  // Deleting the copies also leaves no implicit moves, so a factory is passed by reference or
  // pointer.
  DBOAbstractFactory(const DBOAbstractFactory&) = delete;
  DBOAbstractFactory& operator=(const DBOAbstractFactory&) = delete;

  // Const, like the creators below: an override that omits it declares a different function and
  // leaves its class abstract.
  virtual std::shared_ptr<PackageDBO> newPackageDBO() const = 0;
  virtual std::shared_ptr<PackageServiceDBO> newPackageServiceDBO() const = 0;
  virtual std::shared_ptr<PackageConfigurationDBO> newPackageConfigurationDBO() const = 0;
  virtual std::shared_ptr<ApplicationDBO> newApplicationDBO() const = 0;
  virtual std::shared_ptr<ResourceDBO> newResourceDBO() const = 0;
  virtual std::shared_ptr<ResourceRequirementDBO> newResourceRequirementDBO() const = 0;
  virtual std::shared_ptr<ResourceLinkDBO> newResourceLinkDBO() const = 0;
  virtual std::shared_ptr<ApplicationBackupDBO> newApplicationBackupDBO() const = 0;
  virtual std::shared_ptr<ResourceBackupDBO> newResourceBackupDBO() const = 0;
  virtual std::shared_ptr<ResourceRequirementBackupDBO> newResourceRequirementBackupDBO() const = 0;
  // SequenceGeneratorImp commits on its own session, so a number drawn stays used even if the
  // caller's transaction rolls back.
  virtual std::shared_ptr<SequenceGenerator> newSequenceGenerator() const = 0;
  virtual std::shared_ptr<SettingsDuplicateFinder> newSettingsDuplicateFinder() const = 0;
  virtual std::shared_ptr<ResourceUsageReportDBO> newResourceUsageReportDBO() const = 0;
  virtual std::shared_ptr<ResourceUsageCounterDBO> newResourceUsageCounterDBO() const = 0;
  virtual std::shared_ptr<ResourceLogDBO> newResourceLogDBO() const = 0;
  // Virtual so that deleting a concrete factory through this base runs the derived destructor.
  virtual ~DBOAbstractFactory();
};

}  // namespace Registry
}  // namespace Xib
