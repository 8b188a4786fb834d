#include "xib/Controller/PackageUpgrades.h"

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Vercmp.h"

#include <set>

namespace Xib {
namespace Controller {

using ::Xib::Registry::Package;
using ::Xib::Registry::PackageBrowser;

namespace {

using VersionSet = std::set<Package, PackageVersionLess>;

Util::SharedList<Package> newestFirst(const VersionSet& packages) {
  Util::SharedModifiableList<Package> result;
  for (auto it = packages.rbegin(); it != packages.rend(); ++it) result.push_back(*it);
  return result;
}

}  // namespace

bool packageUpdateMatches(const UpgradeMatcher& matcher, const Package& package) {
  return anyUpdateMatches(matcher, ::Xib::Registry::getPackageMetaInfo(package.getMetafileURI()));
}

bool PackageVersionLess::operator()(const Package& a, const Package& b) const {
  return vercmp(a.getFullVersion(), b.getFullVersion()) < 0;
}

Util::SharedList<Package> getPackageUpgrades(const RegistryConfiguration& configuration,
                                             const Package& package) {
  const UpgradeMatcher matcher(package.getVersion(), package.getRelease());
  PackageBrowser::Filter filter;
  filter.minVersion(package.getFullVersion()).series(package.getPackageID(), package.getName());
  PackageBrowser browser(configuration, filter);
  browser.browse();
  VersionSet selected;
  const std::string specVersion = package.getSpecVersion();
  while (browser.hasNext()) {
    const Package candidate = browser.next();
    if (candidate.getUID() == package.getUID()) continue;
    // A package of an older packaging standard is no upgrade.
    if (vercmp(candidate.getSpecVersion(), specVersion) < 0) continue;
    if (packageUpdateMatches(matcher, candidate)) selected.insert(candidate);
  }
  return newestFirst(selected);
}

Util::SharedList<Package> getUpgradablePackages(const RegistryConfiguration& configuration,
                                                const Meta::PackageInfo& descriptor) {
  const Package incoming(configuration, descriptor);
  const std::string fullVersion = incoming.getFullVersion();
  const std::string specVersion = incoming.getSpecVersion();
  PackageBrowser::Filter filter;
  filter.maxVersion(fullVersion).series(incoming.getPackageID(), incoming.getName());
  PackageBrowser browser(configuration, filter);
  browser.browse();
  Util::SharedModifiableList<Package> result;
  while (browser.hasNext()) {
    const Package registered = browser.next();
    if (registered.getFullVersion() == fullVersion) continue;
    if (vercmp(registered.getSpecVersion(), specVersion) > 0) continue;
    const UpgradeMatcher matcher(registered.getVersion(), registered.getRelease());
    if (anyUpdateMatches(matcher, descriptor)) result.push_back(registered);
  }
  return result;
}

}  // namespace Controller
}  // namespace Xib
