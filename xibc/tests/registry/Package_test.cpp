// Package and package service handles, their browsers and filters, and the upgrade queries,
// over a registry configuration of a scratch registry on the harness's server.
#include "xib/Registry/Package.h"

#include "MetaTestUtil.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/PackageUpgrades.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/PackageService.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Package;
using Xib::Registry::PackageAccessor;
using Xib::Registry::PackageBrowser;
using Xib::Registry::PackageService;
using Xib::Registry::PackageServiceBrowser;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Strings = std::vector<std::string>;

// A descriptor of the test application's series.
std::string descriptorText(const std::string& version, const std::string& release,
                           const std::string& extra = "", const std::string& spec = "1.1",
                           const std::string& id = "urn:app") {
  // Applications are told apart by name as well (1.0 packages have no ID).
  const std::string name = id == "urn:app" ? "App" : "Other " + id;
  // The service "inner" is nested inside "main", so each package built from this text has two
  // services. The extra argument lands after the services, which is where the upgrade tests put
  // their upgrade and patch entries.
  return metatest::descriptor("<id>" + id + "</id><name>" + name + "</name><version>" + version +
                                  "</version><release>" + release +
                                  "</release><service id=\"main\" class=\"web\"><service "
                                  "id=\"inner\" class=\"db\"/></service>" +
                                  extra,
                              "version=\"" + spec + "\"");
}

// Each test gets a new fixture, so it starts with its own scratch registry and its own directory
// and can count rows without regard to other tests.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // chosen.
    char pattern[] = "/tmp/xib-package-test-XXXXXX";
    // A fatal failure here makes gtest skip the test body, so no descriptor is written under an
    // empty directory name.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory = pattern;
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the transaction context is
    // reset while the scratch registry still exists.
    Xib::Controller::resetTransactionContext();
    const int status = std::system(("rm -rf '" + directory + "'").c_str());
    (void)status;
  }

  // A saved package whose descriptor file lies in this test's directory.
  Package imported(const std::string& text) {
    const Xib::Meta::PackageInfo info(text);
    Package package(configuration, info);
    // The GUID gives every descriptor its own file, so a test can import many packages without one
    // overwriting another.
    const std::string path = directory + "/" + createGUID() + ".xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the package that points to it is saved. The archive path beside it is a name
    // only; no zip is written.
    std::ofstream(path) << text;
    package.relocate(directory, path + ".zip", path);
    package.save();
    return package;
  }

  // Keeps the order of the list, so callers can check the order of the upgrades as well as their
  // set.
  static Strings versions(const Xib::Util::SharedList<Package>& packages) {
    Strings result;
    for (const Package& package : packages) result.push_back(package.getFullVersion());
    return result;
  }

  // Sorts what the browser returns, so callers compare sets and not the browsing order. The sort
  // is by text: "1.10-1" comes before "1.2-1", and that before "1.9-1".
  Strings browsed(const PackageBrowser::Filter& filter) {
    PackageBrowser browser(configuration, filter);
    browser.browse();
    Strings result;
    while (browser.hasNext()) result.push_back(browser.next().getFullVersion());
    std::sort(result.begin(), result.end());
    return result;
  }

  ScratchRegistry registry;
  // Built from the registry, so it must stay declared after it: members are initialised in order
  // of declaration.
  RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::string directory;
};

TEST_F(PackageTest, AHandleFilledFromADescriptor) {
  const Xib::Meta::PackageInfo plain(descriptorText("2.1", "3"));
  Package package(configuration, plain);
  EXPECT_FALSE(package.isAddon());
  // Until the first save the handle has an empty UID and the series 0, though the values from the
  // descriptor can already be read.
  EXPECT_EQ("", package.getUID());
  EXPECT_EQ("xib.package", package.getType());
  EXPECT_EQ("urn:app", package.getPackageID());
  EXPECT_EQ("App", package.getName());
  EXPECT_EQ("2.1-3", package.getFullVersion());
  EXPECT_EQ("1.1", package.getSpecVersion());
  EXPECT_EQ(0, package.getSeries());

  // The master-package element is what makes this an add-on. Its release is empty, and the full
  // version still keeps the dash: "1" and "" give "1-".
  const Xib::Meta::PackageInfo addon(metatest::descriptor(
      "<id>urn:addon</id><name>Addon</name><version>1</version><release></release>"
      "<service id=\"s\"/><master-package><package id=\"urn:app\" match=\"version &gt;= '2'\"/>"
      "</master-package>",
      "version=\"1.1\""));
  Package addOn(configuration, addon);
  EXPECT_TRUE(addOn.isAddon());
  EXPECT_EQ("1-", addOn.getFullVersion());

  // Copies share the record; setDefaultConfiguration changes nothing.
  Package copy = package;
  // The three paths are set through the copy and read back through the original, which shows that
  // both handles use one record.
  copy.relocate("/c", "/a.zip", "/c/APP-META.xml");
  copy.setDefaultConfiguration("anything");
  EXPECT_EQ("/c", package.getContentRootURI());
  EXPECT_EQ("/a.zip", package.getArchiveURI());
  EXPECT_EQ("/c/APP-META.xml", package.getMetafileURI());
  EXPECT_EQ("2.1-3", package.getFullVersion());
  package.setTags({{"a", "1"}, {"a", "1"}});
  // Saving through the copy also gives the original its UID. The tags set on the original read
  // back with the repeated pair intact, so equal tags are not merged.
  const std::string uid = copy.save();
  EXPECT_EQ(uid, package.getUID());
  EXPECT_EQ(Package::Tags({{"a", "1"}, {"a", "1"}}), copy.getTags());
  // The nested service gets a row of its own beside its parent. The add-on is not saved yet, so
  // these two rows belong to the one saved package.
  EXPECT_EQ(Strings({"inner:db", "main:web"}), [&] {
    Strings rows;
    for (const auto& row : registry.queryRows(
             "SELECT service_id, service_class FROM xib_package_service ORDER BY 1")) {
      rows.push_back(row.at(0) + ":" + row.at(1));
    }
    return rows;
  }());

  // A relocation is dropped by a load of another package.
  addOn.save();
  package.relocate("/moved", "/moved.zip", "/moved/APP-META.xml");
  // The add-on was saved without a relocation, so an empty content root proves that "/moved" did
  // not survive the load. Loading the first package again gives "/c", the value that was saved.
  ASSERT_TRUE(package.load(addOn.getUID()));
  EXPECT_EQ("", package.getContentRootURI());
  ASSERT_TRUE(package.load(uid));
  EXPECT_EQ("/c", package.getContentRootURI());
  // A load that finds nothing returns false and leaves the handle on the record it had.
  EXPECT_FALSE(package.load(createGUID()));
  EXPECT_EQ(uid, package.getUID());
  // The add-on's master entry names urn:app, so its master series is the series of the first
  // package.
  EXPECT_EQ(package.getSeries(), addOn.getMasterSeries());
}

TEST_F(PackageTest, SaveJoinsAnOuterTransactionAndLogsItsFailure) {
  Package package(configuration, Xib::Meta::PackageInfo(descriptorText("1.0", "1")));
  {
    // Opened on the same database parameters as the package's configuration, so that the save
    // below takes part in it.
    Xib::Controller::Transaction outer(
        Xib::Controller::Registry::StorageDescriptor(configuration.getDBParams()));
    package.save();
    // No row is visible while the outer transaction is open, so save has not committed by itself.
    // The count after the rollback shows that nothing was left behind.
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package"));
    outer.rollback();
  }
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package"));

  // The rolled-back package is refused, at both levels of the log.
  LogCapture log;
  // The handle keeps its UID after the rollback, so the next save looks for an existing row with
  // that UID and fails.
  const std::string message = "Package with UID '" + package.getUID() + "' not found.";
  EXPECT_EQ(message, xibMessageOf([&] { package.save(); }));
  // The order matters: the inner level logs the error and rolls its session back, then the handle
  // logs the same message and rolls back the transaction.
  EXPECT_EQ(
      (Strings{"PackageDBOImp::save catch Xib Controller exception:" + message, "Session rollback",
               "Package::Impl::save catch Xib Controller exception:" + message,
               "Transaction rollback"}),
      log.lines());

  Package fresh(configuration, Xib::Meta::PackageInfo(descriptorText("1.0", "1")));
  fresh.save();
  LogCapture removal;
  // After a successful remove the handle is transient again, so a second remove is refused. That
  // refusal is logged by the handle's level alone, with no line from the level below.
  fresh.remove();
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { fresh.remove(); }));
  EXPECT_EQ((Strings{"Package::Impl::remove catch Xib Controller exception:Operation not "
                     "allowed for object in transient state.",
                     "Transaction rollback"}),
            removal.lines());
}

TEST_F(PackageTest, BrowserAndFilter) {
  // These versions sort differently as numbers and as text: 1.10 is the newest, while a plain text
  // comparison would pick 1.9.
  for (const char* version : {"1.2", "1.10", "1.9"}) imported(descriptorText(version, "1"));
  imported(descriptorText("5.0", "1", "", "1.1", "urn:other"));

  PackageBrowser::Filter filter;
  PackageBrowser browser(configuration, filter);
  // Creating a browser runs no search. Until browse is called it has no results, and next throws
  // as it does past the end.
  EXPECT_FALSE(browser.hasNext());
  try {
    browser.next();
    ADD_FAILURE() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Browser is already placed on the last object.", e.what());
    // The debug text is compared whole, its number included, so a change in what next reports
    // there fails this test.
    EXPECT_STREQ("[Registry\\PackageBrowser:198]", e.debug_info());
  }
  // Criteria set on the filter after the browser was made take part; a copy shares them.
  PackageBrowser::Filter copy = filter;
  copy.series("urn:app", "").latest();
  browser.browse();
  ASSERT_TRUE(browser.hasNext());
  const Package latest = browser.next();
  EXPECT_EQ("1.10-1", latest.getFullVersion());
  EXPECT_FALSE(browser.hasNext());
  EXPECT_EQ(Strings({latest.getUID()}), browser.getUIDs());
  // Goes back to the first result and keeps those already found, so next returns the same package
  // without another browse.
  browser.reset();
  EXPECT_EQ(latest.getUID(), browser.next().getUID());
  // The second browse finds the same package again and adds it without removing the duplicate, so
  // one UID becomes two.
  browser.browse();  // appends
  EXPECT_EQ(2u, browser.getUIDs().size());

  EXPECT_EQ(Strings({"1.10-1", "1.2-1", "1.9-1", "5.0-1"}), browsed(PackageBrowser::Filter()));
  // Both bounds are inclusive and compared as versions: 1.9 and 1.10 stay, 1.2 lies below the
  // range and 5.0 above it.
  EXPECT_EQ(Strings({"1.10-1", "1.9-1"}),
            browsed(PackageBrowser::Filter().minVersion("1.9-1").maxVersion("1.10-1")));
  // The later series call replaces the series ID given before it; were both applied, nothing would
  // match.
  EXPECT_EQ(Strings({"5.0-1"}),
            browsed(PackageBrowser::Filter().seriesID(12345).series("urn:other", "")));
  EXPECT_EQ(Strings(), browsed(PackageBrowser::Filter().UID(createGUID())));
  EXPECT_EQ(Strings(), browsed(PackageBrowser::Filter().enabled(false)));
  EXPECT_EQ(Strings(), browsed(PackageBrowser::Filter().tagValue("t", "v")));
  EXPECT_EQ(Strings(), browsed(PackageBrowser::Filter().masterUID(latest.getUID())));

  PackageAccessor().removeAll(configuration);
  // Removing all packages must take their series rows along.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_series"));
  PackageAccessor accessor;
  accessor = PackageAccessor();
  accessor.removeAll(configuration);  // nothing left
}

TEST_F(PackageTest, PackageServicesAndTheirBrowser) {
  const Package first = imported(descriptorText("1.0", "1"));
  const Package second = imported(descriptorText("2.0", "1"));
  imported(descriptorText("1.0", "1", "", "1.1", "urn:other"));

  const PackageService empty(configuration);
  // The four values are joined so that one comparison proves each of them empty.
  EXPECT_EQ("", empty.getPackageUID() + empty.getServiceID() + empty.getResourceType() +
                    empty.getServiceClass());

  PackageServiceBrowser::Filter filter;
  PackageServiceBrowser browser(configuration, filter);
  // As with packages, criteria set after the browser was made still count. Both versions of
  // urn:app share one series, so "inner" is found twice and the service of urn:other is left out.
  filter.series(first.getSeries()).serviceID("inner");
  browser.browse();
  Strings owners;
  while (browser.hasNext()) {
    const PackageService service = browser.next();
    EXPECT_EQ("inner", service.getServiceID());
    EXPECT_EQ("db", service.getServiceClass());
    owners.push_back(service.getPackageUID());
  }
  // UIDs are generated, so their order is not known beforehand; both lists are sorted before they
  // are compared.
  std::sort(owners.begin(), owners.end());
  Strings expected{first.getUID(), second.getUID()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, owners);
  try {
    browser.next();
    ADD_FAILURE() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Browser is already placed on the last object.", e.what());
    EXPECT_STREQ("[Registry\\PackageServiceBrowser:109]", e.debug_info());
  }

  PackageServiceBrowser all(configuration, PackageServiceBrowser::Filter());
  all.browse();
  int count = 0;
  while (all.hasNext()) {
    all.next();
    ++count;
  }
  // Three packages with two services each.
  EXPECT_EQ(6, count);
  PackageServiceBrowser none(configuration,
                             PackageServiceBrowser::Filter().packageUID(createGUID()));
  none.browse();
  EXPECT_FALSE(none.hasNext());
}

TEST_F(PackageTest, DescriptorOfAPackage) {
  EXPECT_EQ("Path to package meta file is empty.",
            xibMessageOf([] { Xib::Registry::getPackageMetaInfo(""); }));
  const Package package = imported(descriptorText("1.0", "1"));
  // Reads back the descriptor file that imported wrote, through the path stored in the package.
  EXPECT_EQ("urn:app", Xib::Registry::getPackageMetaInfo(package.getMetafileURI()).id());
}

TEST_F(PackageTest, UpgradesOfARegisteredPackage) {
  // The candidates below are each tried against 1.0 of standard 1.2. Version 0.9 is older, 2.5
  // matches only versions above 1.0, 3.0 follows the older standard 1.1, and 4.0 belongs to
  // another application. That leaves the patch 1.1 and the upgrades 2.0 and 2.00.
  const Package installed = imported(descriptorText("1.0", "1", "", "1.2"));
  imported(descriptorText("0.9", "1", "<upgrade match=\"version &gt;= '0'\"/>", "1.2"));
  imported(descriptorText("1.1", "1", "<patch match=\"version &lt; '1.1'\"/>", "1.2"));
  imported(descriptorText("2.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>", "1.2"));
  imported(descriptorText("2.00", "1", "<upgrade match=\"version &gt;= '1.0'\"/>", "1.2"));
  imported(descriptorText("2.5", "1", "<upgrade match=\"version &gt; '1.0'\"/>", "1.2"));
  imported(descriptorText("3.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>", "1.1"));
  imported(
      descriptorText("4.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>", "1.2", "urn:other"));

  const Strings upgrades = versions(Xib::Controller::getPackageUpgrades(configuration, installed));
  // 2.0 and 2.00 are equal as versions, so one of them is kept and the test accepts either. The
  // newest comes first, with the patch after it.
  ASSERT_EQ(2u, upgrades.size());
  EXPECT_TRUE(upgrades[0] == "2.0-1" || upgrades[0] == "2.00-1") << upgrades[0];
  EXPECT_EQ("1.1-1", upgrades[1]);

  // The package of a new descriptor upgrades what its entries match, never its own version.
  const Xib::Meta::PackageInfo incoming(descriptorText(
      "2.0", "1", "<upgrade match=\"version &gt;= '1.0' and version &lt; '2.0'\"/>", "1.2"));
  // The range from 1.0 up to but excluding 2.0 takes in 1.0 and 1.1; 0.9 lies below it.
  EXPECT_EQ(Strings({"1.0-1", "1.1-1"}), [&] {
    Strings found = versions(Xib::Controller::getUpgradablePackages(configuration, incoming));
    std::sort(found.begin(), found.end());
    return found;
  }());
  // A registered package of a newer standard than the descriptor is left out.
  const Xib::Meta::PackageInfo older(
      descriptorText("2.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>", "1.1"));
  // The registered 3.0 also follows standard 1.1 and matches the entry, but it is newer than the
  // incoming 2.0 and must not be listed either.
  EXPECT_EQ(Strings(), versions(Xib::Controller::getUpgradablePackages(configuration, older)));

  Xib::Util::SharedModifiableList<Package> list;
  list.push_back(installed);
  // A modifiable list converts to the read-only kind and keeps its element.
  Xib::Util::SharedList<Package> shared = list;
  EXPECT_EQ(1u, shared.size());
}

TEST_F(PackageTest, UpgradesOfAnApplicationKeepItsAddOns) {
  const Package installed = imported(descriptorText("1.0", "1"));
  imported(descriptorText("2.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>"));
  imported(descriptorText("3.0", "1", "<upgrade match=\"version &gt;= '1.0'\"/>"));
  // An add-on whose master match holds only for 3.0.
  const Package addOnPackage = imported(metatest::descriptor(
      "<id>urn:addon</id><name>Addon</name><version>1</version><release>1</release>"
      "<service id=\"s\"/><master-package><package id=\"urn:app\" match=\"version &gt;= "
      "'3.0'\"/></master-package>",
      "version=\"1.1\""));
  ASSERT_TRUE(addOnPackage.isAddon());

  const std::string settings = createGUID();
  // The settings row is inserted directly by SQL, under the installed package's series, so that
  // the applications below have a package configuration UID to refer to.
  registry.execute("INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" +
                   settings + "', " + std::to_string(installed.getSeries()) + ", 'y')");
  const auto application = configuration.getDBOFactory()->newApplicationDBO();
  application->setPackageUID(installed.getUID());
  application->setPackageConfigurationUID(settings);
  application->save();
  // With no add-on installed yet, both newer versions are offered, newest first.
  EXPECT_EQ(Strings({"3.0-1", "2.0-1"}), versions(Xib::Controller::getApplicationUpgrades(
                                             configuration, application->getUID())));

  const auto addOn = configuration.getDBOFactory()->newApplicationDBO();
  addOn->setPackageUID(addOnPackage.getUID());
  // The master UID ties the add-on to the application. From here on an upgrade must also satisfy
  // the add-on's match of at least 3.0, so 2.0 drops out of the list.
  addOn->setMasterUID(application->getUID());
  addOn->setPackageConfigurationUID(settings);
  addOn->save();
  EXPECT_EQ(Strings({"3.0-1"}), versions(Xib::Controller::getApplicationUpgrades(
                                    configuration, application->getUID())));
  // The add-on application's own package has no upgrades.
  EXPECT_EQ(Strings(),
            versions(Xib::Controller::getApplicationUpgrades(configuration, addOn->getUID())));

  const std::string unknown = "no-such-" + createGUID();
  // An unknown application is an error that names the UID, not an empty list, so callers can tell
  // it from an application without upgrades.
  EXPECT_EQ("Application with UID '" + unknown + "' not found.",
            xibMessageOf([&] { Xib::Controller::getApplicationUpgrades(configuration, unknown); }));
}

}  // namespace
