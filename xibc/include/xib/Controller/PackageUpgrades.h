// Which registered packages upgrade a package, an application or are upgraded by a new
// descriptor: version conditions of the descriptors' update entries evaluated with the upgrade
// matcher over the package series. The registry facade answers its upgrade queries with these.
#pragma once

#include "xib/Controller/UpgradeMatcher.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Package.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Controller {

class RegistryConfiguration;

// Whether an update entry of the registered package's descriptor (read from its metafile
// location) matches.
XIB_EXPORT bool packageUpdateMatches(const UpgradeMatcher& matcher,
                                     const ::Xib::Registry::Package& package);

// Orders packages by their full versions with vercmp.
struct XIB_EXPORT PackageVersionLess {
  bool operator()(const ::Xib::Registry::Package& a, const ::Xib::Registry::Package& b) const;
};

// The registered packages of the package's series that upgrade it, newest first; of packages
// whose versions compare equal only the first found. Never the package itself nor one built on
// an older version of the packaging standard.
XIB_EXPORT Util::SharedList<::Xib::Registry::Package> getPackageUpgrades(
    const RegistryConfiguration& configuration, const ::Xib::Registry::Package& package);

// The upgrades of the application's package (newest first) on which every add-on installed on
// the application is registered as an add-on too. Raises "Application with UID '<uid>' not
// found." and "Package with UID '<uid>' not found." for a missing application or package.
XIB_EXPORT Util::SharedList<::Xib::Registry::Package> getApplicationUpgrades(
    const RegistryConfiguration& configuration, const std::string& applicationUID);

// The registered packages that the package of `descriptor` (not registered) upgrades, in the
// order the registry gives them.
XIB_EXPORT Util::SharedList<::Xib::Registry::Package> getUpgradablePackages(
    const RegistryConfiguration& configuration, const Meta::PackageInfo& descriptor);

}  // namespace Controller
}  // namespace Xib
