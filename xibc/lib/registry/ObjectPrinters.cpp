/*
 * Gives the registry types stream output by forwarding each operator<< to a matching Util printer,
 * which decides the text. The operators sit in the same namespace as the types, so
 * argument-dependent lookup finds them from other namespaces without a using-declaration.
 */
#include "xib/Registry/ObjectPrinters.h"

#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/ObjectPrinters.h"

namespace Xib {
namespace Registry {

// Returning the stream reference lets further << calls be chained.
std::ostream& operator<<(std::ostream& out, const Application& application) {
  return Util::printRegistryApplication(out, application);
}

std::ostream& operator<<(std::ostream& out, const ApplicationBackup& backup) {
  return Util::printRegistryApplicationBackup(out, backup);
}

std::ostream& operator<<(std::ostream& out, const Package& package) {
  return Util::printRegistryPackage(out, package);
}

std::ostream& operator<<(std::ostream& out, const PackageConfiguration& configuration) {
  return Util::printRegistryPackageConfiguration(out, configuration);
}

std::ostream& operator<<(std::ostream& out, const Resource& resource) {
  return Util::printRegistryResource(out, resource);
}

}  // namespace Registry
}  // namespace Xib
