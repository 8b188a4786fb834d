// One maker per kind of database object, each defined next to its implementation; the factory
// calls them with its context.
#pragma once

#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/DBOAbstractFactory.h"

#include <memory>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Callers see just the interface type, so an implementing class can change without touching them.
// A definition has to repeat the namespace and parameter type exactly; otherwise it is a separate
// overload and this one stays undefined at link time.
std::shared_ptr<PackageDBO> makePackageDBO(const RdbmsContext& context);
std::shared_ptr<PackageServiceDBO> makePackageServiceDBO(const RdbmsContext& context);
std::shared_ptr<PackageConfigurationDBO> makePackageConfigurationDBO(const RdbmsContext& context);
std::shared_ptr<ApplicationDBO> makeApplicationDBO(const RdbmsContext& context);
std::shared_ptr<ResourceDBO> makeResourceDBO(const RdbmsContext& context);
std::shared_ptr<ResourceRequirementDBO> makeResourceRequirementDBO(const RdbmsContext& context);
std::shared_ptr<ResourceLinkDBO> makeResourceLinkDBO(const RdbmsContext& context);
// Throws, naming the kind, before using the context. A real implementation must replace the
// throwing body in DBOMakersPending.cpp, since two definitions of one function break the link.
std::shared_ptr<ApplicationBackupDBO> makeApplicationBackupDBO(const RdbmsContext& context);
std::shared_ptr<ResourceBackupDBO> makeResourceBackupDBO(const RdbmsContext& context);
// Also throws instead of returning, so testing the result for null detects nothing.
std::shared_ptr<ResourceRequirementBackupDBO> makeResourceRequirementBackupDBO(
    const RdbmsContext& context);
std::shared_ptr<ResourceUsageReportDBO> makeResourceUsageReportDBO(const RdbmsContext& context);
std::shared_ptr<ResourceUsageCounterDBO> makeResourceUsageCounterDBO(const RdbmsContext& context);
std::shared_ptr<ResourceLogDBO> makeResourceLogDBO(const RdbmsContext& context);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
