// The registry facade on a scratch registry: lookups, usage reports, package configurations
// with descriptor defaults, package removal with its files, the process-wide key, and the
// settings processor computing and checking settings against the stored registry.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Meta/Counter.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceLog.h"
#include "xib/Registry/ResourceRequirement.h"
#include "xib/Registry/ResourceRequirementBackup.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/SymmetricEncryption.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Xib::Controller::Registry;
using Xib::Controller::RegistryConfiguration;
using Xib::Controller::Setting;
using Xib::Controller::SettingMap;
using Xib::Registry::Application;
using Xib::Registry::Package;
using Xib::Registry::PackageConfiguration;
using Xib::Registry::Resource;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;

// The message of any standard exception `action` raises, or "no exception".
std::string messageOf(const std::function<void()>& action) {
  // Anything thrown that does not derive from std::exception passes through this helper to the
  // caller.
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  // This is reached when the action returns normally, so a missing exception shows up as a
  // readable mismatch of two texts.
  return "no exception";
}
using Strings = std::vector<std::string>;

// The id and name are fixed and the version varies, so the packages made here belong to one
// series; the browser and upgrade test relies on that.
std::string descriptorText(const std::string& version, const std::string& globals,
                           const std::string& service, const std::string& extra = "") {
  korvel::testing::descriptors::Package p;
  p.id = "urn:facade";
  p.name = "Facade";
  p.version = version;
  p.globals = globals;
  p.services = service;
  // The tail is empty unless a test needs more of the descriptor; the upgrade test passes its
  // upgrade element through it.
  p.tail = extra;
  return korvel::testing::descriptors::text(p);
}

// One service covers the setting kinds the tests tell apart: a generated number, a globally unique
// string without a default, a single default and a list with two defaults. The two resources
// become the usage counters, and the nested "bare" service has no settings at all. Changing an id,
// a name or a default here changes expected values in several tests.
const std::string kService =
    "<service id=\"svc\"><settings>"
    "<setting id=\"seq\" type=\"integer\" generate=\"sequence\"/>"
    "<setting id=\"title\" type=\"string\" uniq=\"global\" uuid=\"u-title\"><name>Title</name>"
    "</setting>"
    "<setting id=\"lang\" type=\"string\" default-value=\"en\"/>"
    "<setting id=\"list\" type=\"list\" element-type=\"string\">"
    "<default-value>a</default-value><default-value>b</default-value></setting>"
    "</settings>"
    "<resources><resource id=\"disk\" class=\"disk-space\"><name>Disk</name></resource>"
    "<resource id=\"users\" class=\"count\"><name>Users</name></resource></resources>"
    "<service id=\"bare\"/></service>";

// Flattens a setting map into standard containers, so that a whole map can be compared in one
// expectation and printed when it differs.
std::map<std::string, Strings> contents(const SettingMap& settings) {
  std::map<std::string, Strings> result;
  for (const auto& entry : settings) {
    // The entry is made before the values are read, so a setting without values still appears,
    // with an empty list. That differs from a list with one empty string, which is what a stored
    // setting without defaults gives.
    Strings& values = result[entry.first];
    for (unsigned i = 0; i < entry.second.size(); ++i) values.push_back(entry.second[i]);
  }
  return result;
}

// Each test gets its own scratch registry and its own repository directory, and works through a
// facade made from a configuration that names both.
class RegistryFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters, so this must be a writable array, and it
    // holds the path of the new directory afterwards.
    char pattern[] = "/tmp/xib-facade-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    repository = pattern;
    // The path goes into the configuration before the facade is made from it, so it does not
    // matter whether the facade keeps a copy.
    configuration.setPackageRepositoryPath(repository);
    facade = Registry(configuration);
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the transaction context is
    // reset while the scratch registry still exists.
    Xib::Controller::resetTransactionContext();
    fs::remove_all(repository);
  }

  // A registered package laid out as an import lays it out: R/<dir>/APP-META.xml and R/<dir>.zip.
  Package registered(const std::string& text, const std::string& directory = "content") {
    // The directory name also names the archive, so two packages in one test need different names
    // or the second would overwrite the files of the first.
    const fs::path content = fs::path(repository) / directory;
    fs::create_directories(content);
    // The stream is a temporary that closes at the end of the statement, so the descriptor is
    // fully written before the package is made.
    std::ofstream(content / "APP-META.xml") << text;
    // The archive is just three bytes of text; the tests look at whether it exists and do not
    // unpack it.
    std::ofstream(fs::path(repository) / (directory + ".zip")) << "zip";
    // The descriptor is parsed from the text in memory. The paths are attached by the relocate
    // call that follows, and must be there before the save for the registry to hold them.
    Package package(configuration, Xib::Meta::PackageInfo(text));
    package.relocate(content.string(), repository + "/" + directory + ".zip",
                     (content / "APP-META.xml").string());
    package.save();
    return package;
  }

  // Members are initialized in the order of declaration, and the configuration's initializer reads
  // the registry, so the registry has to stay above it.
  ScratchRegistry registry;
  RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::string repository;
  // Made without a configuration at first and replaced in SetUp; until then a lookup would end in
  // the "facade is empty" error.
  Registry facade;
};

TEST_F(RegistryFacadeTest, LookupsOfMissingUIDsNameTheirKind) {
  // The quotes belong to the UID, and the messages must give it back exactly as it stands.
  const std::string uid = "no-such' OR '1'='1";
  // Each pair holds the start of the expected message and the lookup that must raise it. The texts
  // are compared exactly, including the capital L in "Resource Log".
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"Application", [&] { facade.getApplication(uid); }},
      {"Application backup", [&] { facade.getApplicationBackup(uid); }},
      {"Package", [&] { facade.getPackage(uid); }},
      {"Package configuration", [&] { facade.getPackageConfiguration(uid); }},
      {"Resource", [&] { facade.getResource(uid); }},
      {"Resource backup", [&] { facade.getResourceBackup(uid); }},
      {"Resource Log", [&] { facade.getResourceLog(uid); }},
      {"Resource requirement", [&] { facade.getResourceRequirement(uid); }},
      {"Resource requirement backup", [&] { facade.getResourceRequirementBackup(uid); }},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(entry.first + " with UID '" + uid + "' not found.", xibMessageOf(entry.second));
  }
  // A found one comes back loaded.
  const Package package = registered(descriptorText("1.0", "", kService));
  // The descriptor was given version 1.0, and the full version adds "-1" to it. The same full form
  // selects the settings of a package configuration in the tests below.
  EXPECT_EQ("1.0-1", facade.getPackage(package.getUID()).getFullVersion());
  EXPECT_EQ("The registry facade is empty: it was made without a configuration.",
            xibMessageOf([] { Registry().getPackage("x"); }));
}

TEST_F(RegistryFacadeTest, NewPackageConfigurationCarriesDescriptorDefaults) {
  // The package has a default at both levels, g among the global settings and lang and list in the
  // service, so both paths into the configuration are covered.
  const Package package = registered(
      descriptorText("1.0", "<setting id=\"g\" type=\"string\" default-value=\"gv\"/>", kService));
  PackageConfiguration fresh = facade.newPackageConfiguration(package);
  fresh.save();
  // The configuration is read back by its UID instead of inspecting the object just made, so the
  // expectations describe what was stored.
  PackageConfiguration stored = facade.getPackageConfiguration(fresh.getUID());
  PackageConfiguration::SettingsOut global;
  stored.getGlobalSettingsForPackage("1.0-1", global);
  EXPECT_EQ((std::map<std::string, Strings>{{"g", {"gv"}}}), contents(global));
  PackageConfiguration::SettingsOut service;
  stored.getResourceSettingsForPackage("1.0-1", "svc", service);
  // A setting without defaults is stored as one empty value.
  EXPECT_EQ((std::map<std::string, Strings>{
                {"lang", {"en"}}, {"list", {"a", "b"}}, {"seq", {""}}, {"title", {""}}}),
            contents(service));
  // A service that declares no settings gives an empty result, in contrast to the one empty value
  // kept for a declared setting without defaults.
  PackageConfiguration::SettingsOut bare;
  stored.getResourceSettingsForPackage("1.0-1", "bare", bare);
  EXPECT_TRUE(bare.empty());
}

TEST_F(RegistryFacadeTest, UsageReportsKeepLimitsAndRefuseBadValues) {
  const Package package = registered(descriptorText("1.0", "", kService));
  PackageConfiguration configuration = facade.newPackageConfiguration(package);
  configuration.save();
  Application application = facade.newApplication(package);
  // The application refers to its configuration by UID, so the configuration is saved first; the
  // application is in turn saved before a resource is made from it.
  application.setDefaultConfiguration(configuration.getUID());
  application.save();
  Resource resource = facade.newApplicationResource(application, "svc");
  resource.save();
  // The first service is "svc", which declares both counters. The parsed descriptor is a temporary
  // that lives until the end of this statement, long enough for the counters to be fetched.
  const auto metas = Xib::Meta::PackageInfo(descriptorText("1.0", "", kService))
                         .servicesRecursive()
                         .begin()
                         ->counters();
  // Builds the list a report update takes. An empty text leaves its counter out, so counters("11",
  // "") holds disk alone.
  auto counters = [&](const std::string& disk, const std::string& users) {
    Xib::Util::SharedModifiableList<Xib::Controller::Counter> list;
    for (const auto& meta : metas) {
      Xib::Controller::Counter counter(meta);
      // The value is still text here; turning it into a number is left to the update, which is
      // what the bad values below exercise.
      counter.setValue(meta.id() == "disk" ? disk : users);
      if (!counter.getValue().empty()) list.push_back(counter);
    }
    return list;
  };

  // No report yet: an unsaved one for the resource.
  EXPECT_EQ(resource.getUID(), facade.getResourceUsageReport(resource.getUID()).getResourceUID());
  // Asking for a report that does not exist must not store one, so the table is still empty after
  // the getter.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_usage_report"));
  facade.updateResourceUsageReport(resource.getUID(), counters("10", "3"));
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_resource_usage_report"));
  registry.execute(
      "UPDATE xib_resource_usage_counter SET limit_value = 500 WHERE counter_id = 'disk'");

  // The stored limit stays; a counter left out of the list goes.
  facade.updateResourceUsageReport(resource.getUID(), counters("11", ""));
  // Disk was 10 with no limit from the test, then got the limit 500 in the table, then was
  // reported as 11. The result must combine the new value with the old limit, and users, reported
  // as 3 before, must be gone.
  auto stored = facade.getResourceUsageReport(resource.getUID()).getCounters();
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ("disk", stored.begin()->getName());
  EXPECT_EQ(11, stored.begin()->getValue());
  EXPECT_EQ(500, stored.begin()->getLimit());

  // The texts fail for different reasons: a trailing letter, a fraction, a leading space, and a
  // number above 2147483647, the largest 32-bit integer.
  for (const std::string bad : {"12a", "1.5", " 7", "", "99999999999"}) {
    // An empty value would be dropped by the counters helper and so would not reach the
    // conversion.
    if (bad.empty()) continue;
    // A new capture for each value keeps the count of log lines at one per refused update.
    xibtest::LogCapture log;
    EXPECT_THROW(facade.updateResourceUsageReport(resource.getUID(), counters(bad, "1")),
                 boost::bad_lexical_cast)
        << bad;
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ("updateResourceUsageReport can not convert value:" + bad +
                  " for counter id:disk counter name:Disk",
              log.lines()[0]);
    // The refused list also held users with the value 1. One counter with the value 11 means that
    // neither part of the list was stored.
    stored = facade.getResourceUsageReport(resource.getUID()).getCounters();
    ASSERT_EQ(1u, stored.size()) << bad;
    EXPECT_EQ(11, stored.begin()->getValue()) << bad;
  }
}

TEST_F(RegistryFacadeTest, RemovePackageDeletesOnlyItsOwnFilesInTheRepository) {
  const std::string text = descriptorText("1.0", "", kService);
  Package package = registered(text, "first");
  // The UID is taken before the removal, so the expected message does not depend on what the
  // package object returns afterwards.
  const std::string uid = package.getUID();
  facade.removePackage(package);
  EXPECT_FALSE(fs::exists(fs::path(repository) / "first"));
  EXPECT_FALSE(fs::exists(fs::path(repository) / "first.zip"));
  EXPECT_EQ("Package with UID '" + uid + "' not found.",
            xibMessageOf([&] { facade.removePackage(package); }));

  // An archive outside the repository stays; a content directory already gone does not stop
  // the archive's removal.
  char outsidePattern[] = "/tmp/xib-facade-outside-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(outsidePattern));
  const fs::path outside = outsidePattern;
  Package second = registered(descriptorText("2.0", "", kService), "second");
  std::ofstream(outside / "keep.zip") << "keep";
  // Just the archive path changes; the content directory and the descriptor stay in the
  // repository. The save that follows puts the new path into the registry before the removal.
  second.relocate(second.getContentRootURI(), (outside / "keep.zip").string(),
                  second.getMetafileURI());
  second.save();
  facade.removePackage(second);
  EXPECT_TRUE(fs::exists(outside / "keep.zip"));
  EXPECT_FALSE(fs::exists(fs::path(repository) / "second"));

  Package third = registered(descriptorText("3.0", "", kService), "third");
  // With the directory deleted beforehand, the removal finds nothing at the content path and must
  // still go on to the archive.
  fs::remove_all(fs::path(repository) / "third");
  facade.removePackage(third);
  EXPECT_FALSE(fs::exists(fs::path(repository) / "third.zip"));
  // All three packages are gone from the table, including the two whose files needed special
  // treatment.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package"));
  // This directory lies beside the repository, so TearDown would not remove it.
  fs::remove_all(outside);
}

TEST_F(RegistryFacadeTest, EncryptionKeyTakesOnlySixteenBytes) {
  const unsigned char first[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The array has 32 bytes so that the largest count tried below stays inside it.
  const unsigned char other[32] = {9};
  Xib::Controller::setEncryptionKey(first, sizeof first);
  // A value sealed under the first key serves as the probe: while it still decrypts, that key is
  // the current one.
  const std::string sealed = Velmora::SymmetricEncryption::toString(
      Velmora::SymmetricEncryption::encrypt("secret", Velmora::SymmetricEncryption::currentKey()));
  // The counts are none, one below and one above the accepted 16, and twice that. After each
  // refusal the probe must still decrypt, so a refused call may not disturb the key already set.
  for (const std::size_t count :
       {std::size_t(0), std::size_t(15), std::size_t(17), std::size_t(32)}) {
    EXPECT_EQ("Wrong encryption key size",
              messageOf([&] { Xib::Controller::setEncryptionKey(other, count); }))
        << count;
    EXPECT_EQ("secret", Velmora::SymmetricEncryption::decrypt(
                            sealed, Velmora::SymmetricEncryption::currentKey()))
        << count;
  }
  // The count is right here, so the null pointer must be caught by a check of its own.
  EXPECT_EQ("Encryption key bytes are missing.",
            xibMessageOf([] { Xib::Controller::setEncryptionKey(nullptr, 16); }));
  // Another key never yields the value; CBC padding lets about one wrong key in 256 decrypt to
  // garbage instead of failing, so either outcome is accepted.
  Xib::Controller::setEncryptionKey(other, 16);
  try {
    EXPECT_NE("secret", Velmora::SymmetricEncryption::decrypt(
                            sealed, Velmora::SymmetricEncryption::currentKey()));
  } catch (const std::exception&) {
  }
}

TEST_F(RegistryFacadeTest, SettingsProcessorRunsOnTheRegistry) {
  const std::string text = descriptorText("1.0", "", kService);
  const Package package = registered(text);
  PackageConfiguration configuration = facade.newPackageConfiguration(package);
  configuration.save();
  Application application = facade.newApplication(package);
  application.setDefaultConfiguration(configuration.getUID());
  application.save();

  // The context gives the processor its access to the registry through the facade. Context and
  // descriptor are declared before the processor and so outlive it, whether or not it keeps
  // references to them.
  Xib::Registry::RegistrySettingsContext context(facade);
  const Xib::Meta::PackageInfo descriptor(text);
  const Xib::Controller::SettingsProcessor processor(descriptor, context);

  // Two new resources draw two numbers of the registry's sequence.
  Resource first = facade.newApplicationResource(application, "svc");
  Xib::Registry::ResourceSettingsView firstView(facade, first);
  // The resource has been made but not saved, and its view reports that as not provisioned. The
  // same resource loaded after its save gives true further down.
  EXPECT_FALSE(firstView.isProvisioned());
  SettingMap initial = processor.getInitialSettingsForApplicationResource(firstView);
  EXPECT_EQ((std::map<std::string, Strings>{
                {"lang", {"en"}}, {"list", {"a", "b"}}, {"seq", {"1"}}, {"title", {""}}}),
            contents(initial));
  Resource second = facade.newApplicationResource(application, "svc");
  Xib::Registry::ResourceSettingsView secondView(facade, second);
  // The first resource is still unsaved at this point, yet the second gets 2: a number is drawn
  // when the initial settings are computed, not when the resource is stored.
  EXPECT_EQ(Strings{"2"},
            contents(processor.getInitialSettingsForApplicationResource(secondView))["seq"]);

  // The first is stored with a title; the second may not take it, the first keeps it.
  Xib::Registry::Property title("title");
  // This is the UUID the descriptor gives the title setting, so the stored property and the
  // declared setting carry the same one.
  title.setUUID("u-title");
  title.appendValue("taken");
  Xib::Registry::PropertySet properties;
  properties.insert(title);
  first.setProperties(properties);
  first.save();
  // The setting comes from the service's own factory, so it carries the descriptor's name "Title",
  // which appears in the failure message.
  auto titled = [&](const std::string& value) {
    Setting setting = processor.getSettingsFactoryForService("svc").getSetting("title");
    setting.appendValue(value);
    Xib::Controller::ModifiableSettingMap settings;
    settings.insert("title", setting);
    return SettingMap(settings);
  };
  Xib::Controller::SettingsProcessor::Results results;
  EXPECT_FALSE(processor.validateApplicationResourceSettings(secondView, titled("taken"), results));
  Strings failures;
  for (const auto& result : results) {
    // Results of settings that passed may be in the list as well, so just the failures are
    // collected for the comparison.
    if (!result.successful())
      failures.push_back(result.getSettingID() + ": " + result.getMessage());
  }
  EXPECT_EQ(Strings{"title: The \"Title\" setting value 'taken' is already in use. Please provide "
                    "unique value."},
            failures);
  // The list is reused, so it is emptied to keep the earlier failure out of the next run.
  results.clear();
  EXPECT_TRUE(processor.validateApplicationResourceSettings(secondView, titled("free"), results));

  const Xib::Registry::ResourceSettingsView storedView(facade, facade.getResource(first.getUID()));
  EXPECT_TRUE(storedView.isProvisioned());
  // The first resource was saved with a property set holding just the title. The initial settings
  // computed earlier were not stored with it, so no seq, lang or list appears.
  EXPECT_EQ((std::map<std::string, Strings>{{"title", {"taken"}}}),
            contents(storedView.settings()));
  results.clear();
  EXPECT_TRUE(processor.validateApplicationResourceSettings(storedView, titled("taken"), results))
      << "a resource's own value is no duplicate";

  // A child's view reaches its parent.
  Resource child = facade.newSubResource(facade.getResource(first.getUID()), "bare");
  const Xib::Registry::ResourceSettingsView childView(facade, child);
  // A fatal check, because the next line dereferences the parent.
  ASSERT_NE(nullptr, childView.parentResource());
  EXPECT_EQ(first.getUID(), childView.parentResource()->id());

  // The lambda covers both making the resource and making its view, so the test does not fix which
  // of the two raises the error.
  EXPECT_EQ("Cannot find service with id: nope", xibMessageOf([&] {
              Xib::Registry::ResourceSettingsView(
                  facade, facade.newApplicationResource(application, "nope"));
            }));
}

TEST_F(RegistryFacadeTest, BrowsersAndUpgradesGoThroughTheConfiguration) {
  const Package older = registered(descriptorText("1.0", "", kService), "old");
  // The newer package states which versions it upgrades: below 2.0. Version 1.0 meets that and 2.0
  // does not, so the older package has one upgrade and the newer has none.
  const Package newer = registered(
      descriptorText("2.0", "", kService, "<upgrade match=\"version &lt; '2.0'\"/>"), "new");
  Xib::Registry::PackageBrowser::Filter filter;
  // The id and name are those descriptorText writes into every package, so the filter finds both
  // versions.
  filter.series("urn:facade", "Facade");
  auto browser = facade.newPackageBrowser(filter);
  browser.browse();
  EXPECT_EQ(2u, browser.getUIDs().size());
  const auto upgrades = facade.getPackageUpgrades(older);
  ASSERT_EQ(1u, upgrades.size());
  EXPECT_EQ(newer.getUID(), upgrades.begin()->getUID());
  EXPECT_TRUE(facade.getPackageUpgrades(newer).empty());
}

}  // namespace
