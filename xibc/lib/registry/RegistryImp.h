// The registry facade's body and the package-repository helpers that the facade and the
// package import share.
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/DBOAbstractFactory.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {
class PackageInfo;
}  // namespace Meta
namespace Registry {
class PackageConfiguration;
}  // namespace Registry

namespace Controller {

class XIB_NO_EXPORT Registry::Impl {
 public:
  explicit Impl(const RegistryConfiguration& configuration);

  // Made from the configuration on the first sequence or duplicate query, then kept.
  ::Xib::Registry::DBOAbstractFactory& ownFactory();

  RegistryConfiguration configuration;
  const StorageDescriptor descriptor;

 private:
  std::shared_ptr<::Xib::Registry::DBOAbstractFactory> factory;
};

// Every service's settings and the global settings of the descriptor, with their defaults.
void fillPackageConfiguration(::Xib::Registry::PackageConfiguration& configuration,
                              const Meta::PackageInfo& descriptor);

// Refuses a descriptor with a setting whose id does not fit the registry's setting tables, naming
// the setting and the limit: once imported, no configuration of its package could be saved.
void checkSettingIdsFit(const Meta::PackageInfo& descriptor);

// Removes the content directory and the archive file, each only when it lies directly in the
// repository root. Both steps run; a failure of either is logged and then raised.
void remove_package_content(const std::string& repositoryRoot, const std::string& contentDir,
                            const std::string& archiveFile);

}  // namespace Controller
}  // namespace Xib
