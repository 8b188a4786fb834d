/*
 * Answers upgrade questions in both directions: which registered packages can replace an installed
 * package or application, and which registered packages an incoming package can replace. Each
 * search narrows the registry by series and a version bound, then drops candidates by packaging
 * standard and by the upgrade rules in the newer package's metadata. The application search builds
 * on the package search and also requires the installed add-ons to be available for the candidate.
 */
#include "xib/Controller/PackageUpgrades.h"

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Vercmp.h"
#include "xib/Registry/Application.h"
#include "xib/Util/Exception.h"

#include <algorithm>
#include <set>
#include <vector>

namespace Xib {
namespace Controller {

using ::Xib::Registry::Package;
using ::Xib::Registry::PackageBrowser;

namespace {

using VersionSet = std::set<Package, PackageVersionLess>;

// The set runs from oldest to newest, so walking it backwards gives the newest first. Packages
// whose full versions compare as equal take one place in it, held by the first one inserted.
Util::SharedList<Package> newestFirst(const VersionSet& packages) {
  Util::SharedModifiableList<Package> result;
  for (auto it = packages.rbegin(); it != packages.rend(); ++it) result.push_back(*it);
  return result;
}

}  // namespace

// Obtains the metadata through the package's metafile URI, so callers run the cheaper checks
// first.
bool packageUpdateMatches(const UpgradeMatcher& matcher, const Package& package) {
  return anyUpdateMatches(matcher, ::Xib::Registry::getPackageMetaInfo(package.getMetafileURI()));
}

// Must stay a strict ordering: equal versions give false both ways, which is how the set
// recognises duplicates.
bool PackageVersionLess::operator()(const Package& a, const Package& b) const {
  return vercmp(a.getFullVersion(), b.getFullVersion()) < 0;
}

Util::SharedList<Package> getPackageUpgrades(const RegistryConfiguration& configuration,
                                             const Package& package) {
  // The matcher describes the version being upgraded from; each candidate's metadata then says
  // whether it accepts that version.
  const UpgradeMatcher matcher(package.getVersion(), package.getRelease());
  PackageBrowser::Filter filter;
  filter.minVersion(package.getFullVersion()).series(package.getPackageID(), package.getName());
  PackageBrowser browser(configuration, filter);
  browser.browse();
  VersionSet selected;
  const std::string specVersion = package.getSpecVersion();
  while (browser.hasNext()) {
    const Package candidate = browser.next();
    // The package belongs to its own series, so it is left out by UID should the browse return it.
    if (candidate.getUID() == package.getUID()) continue;
    // A package of an older packaging standard is no upgrade.
    if (vercmp(candidate.getSpecVersion(), specVersion) < 0) continue;
    if (packageUpdateMatches(matcher, candidate)) selected.insert(candidate);
  }
  return newestFirst(selected);
}

Util::SharedList<Package> getApplicationUpgrades(const RegistryConfiguration& configuration,
                                                 const std::string& applicationUID) {
  ::Xib::Registry::Application application(configuration);
  if (!application.load(applicationUID)) {
    XIB_THROW("Application with UID '" + applicationUID + "' not found.");
  }
  Package package(configuration);
  if (!package.load(application.getPackageUID())) {
    XIB_THROW("Package with UID '" + application.getPackageUID() + "' not found.");
  }

  // The packages of the add-ons installed on the application.
  std::vector<std::string> addOns;
  // An add-on package is not searched for add-ons of its own; its list stays empty and the check
  // below is skipped.
  if (!package.isAddon()) {
    ::Xib::Registry::ApplicationBrowser::Filter filter;
    filter.masterUID(application.getUID());
    ::Xib::Registry::ApplicationBrowser browser(configuration, filter);
    browser.browse();
    while (browser.hasNext()) addOns.push_back(browser.next().getPackageUID());
  }

  VersionSet selected;
  for (const Package& candidate : getPackageUpgrades(configuration, package)) {
    if (!addOns.empty()) {
      PackageBrowser::Filter filter;
      filter.masterUID(candidate.getUID());
      PackageBrowser browser(configuration, filter);
      browser.browse();
      const std::vector<std::string>& registered = browser.getUIDs();
      // With add-ons A and B installed, a candidate whose registered add-ons include only A is
      // dropped, since upgrading to it would leave B without a package.
      const bool all = std::all_of(addOns.begin(), addOns.end(), [&](const std::string& uid) {
        return std::find(registered.begin(), registered.end(), uid) != registered.end();
      });
      if (!all) continue;
    }
    selected.insert(candidate);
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
    // The same full version is a reinstallation, not an upgrade.
    if (registered.getFullVersion() == fullVersion) continue;
    if (vercmp(registered.getSpecVersion(), specVersion) > 0) continue;
    // Roles are reversed here: the matcher is rebuilt for each registered package, while the
    // metadata is always the incoming descriptor.
    const UpgradeMatcher matcher(registered.getVersion(), registered.getRelease());
    if (anyUpdateMatches(matcher, descriptor)) result.push_back(registered);
  }
  // Keeps the browser's order, unlike the other two searches, and merges no equal versions.
  return result;
}

}  // namespace Controller
}  // namespace Xib
