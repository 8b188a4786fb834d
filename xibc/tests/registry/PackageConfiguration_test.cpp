// The package configuration handle against the harness's server: typed settings through the
// descriptors of the series' packages, password settings stored protected, merging, the save
// protocol's log lines, the accessor and the browser.
#include "xib/Registry/PackageConfiguration.h"

#include "PackageConfigurationTestUtil.h"
#include "PackageDescriptorFile.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "xib/Controller/Setting.h"
#include "xib/Controller/Transaction.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/Package.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace se = Velmora::SymmetricEncryption;
using Xib::Controller::RegistryConfiguration;
using Xib::Registry::PackageConfiguration;
using Xib::Registry::PackageConfigurationAccessor;
using Xib::Registry::PackageConfigurationBrowser;
using xibtest::LogCapture;
using xibtest::PackageDescriptorFile;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Typed = PackageConfiguration::SettingsOut;
using Values = std::map<std::string, std::vector<std::string>>;
using Rows = std::vector<std::vector<std::string>>;

// Checks the configuration handle mostly by saving through one handle and reading through a new
// one, so that the compared values come from the database; plain SQL shows the stored form where
// that matters. The fixture provides a series with two package versions whose descriptors type the
// same names differently, and helpers turn plain values into typed settings and back. The current
// encryption key and the transaction context outlive a fixture, so a test starts without a key and
// both are cleared afterwards.
const char kPrefix[] = "$AES-128-CBC$";

// Different seeds give different keys, so a test can switch to a wrong one: seed 1 fills the bytes
// 7 to 22, seed 2 the bytes 14 to 29.
void installKey(std::uint8_t seed) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 7 + i);
  se::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
}

void removeKey() { se::setCurrentKey("", nullptr, 0); }

// Keeps the keys and the order of the values but drops the metadata, so an equal result says
// nothing about types; tests check those through getMeta().
Values valuesOf(const Typed& settings) {
  Values values;
  for (const auto& entry : settings) {
    auto& list = values[entry.first];
    for (unsigned i = 0; i < entry.second.size(); ++i) list.push_back(entry.second[i]);
  }
  return values;
}

// Typed settings of `package`'s global (or the service's) metadata with these values.
Typed typed(const Xib::Meta::PackageInfo& package, const Values& values,
            const std::string& service = "") {
  Xib::Util::SharedMap<std::string, Xib::Controller::SettingMeta> meta =
      package.globalSettingsMetaRecursive();
  if (!service.empty()) {
    // A match replaces the global metadata. An id the descriptor does not have leaves the global
    // metadata in use, so a misspelt service is not reported here.
    for (const auto& each : package.servicesRecursive()) {
      if (each.id() == service) meta = each.settingSetMetaRecursive();
    }
  }
  const Xib::Controller::SettingFactory factory(meta);
  Typed settings;
  for (const auto& entry : values) {
    Xib::Controller::Setting setting = factory.getSetting(entry.first);
    for (const std::string& value : entry.second) setting.appendValue(value);
    settings.insert(entry.first, setting);
  }
  return settings;
}

class PackageConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    series = xibtest::insertSeries(registry, "pkg-conf", "Conf");
    // The row stores only the path of the descriptor, so the file must still be there when
    // settings are typed through it.
    first = xibtest::insertPackage(registry, "1a2b3c4d-0000-4000-8000-000000000001", series, "1.0",
                                   "1", v1.path(), {{"web", "web.type"}});
    second = xibtest::insertPackage(registry, "1a2b3c4d-0000-4000-8000-000000000002", series, "2.0",
                                    "1", v2.path(), {{"web", "web.type"}});
    removeKey();
  }
  void TearDown() override {
    removeKey();
    Xib::Controller::resetTransactionContext();
  }

  Xib::Meta::PackageInfo info(const PackageDescriptorFile& file) {
    return Xib::Meta::getPackageInfo(file.path());
  }

  // Reads the raw table without the handle, so protected values show in their stored form. Rows of
  // all configurations are returned; ordering by name and order_num makes the expected list fixed.
  Rows globalRows() {
    return registry.queryRows(
        "SELECT name, value FROM xib_package_global_setting ORDER BY name, order_num");
  }

  // Version 1 declares "title" as text; version 2 declares it as an integer and adds "extra".
  PackageDescriptorFile v1{
      "pkg-conf", "1.0", "1",
      "<setting id=\"title\" type=\"string\"/><setting id=\"admin_password\" type=\"password\"/>"
      "<setting id=\"v1_only\" type=\"string\"/>",
      "<service id=\"web\" class=\"service\"><settings>"
      "<setting id=\"db_password\" type=\"password\"/><setting id=\"port\" type=\"string\"/>"
      "</settings></service>"};
  PackageDescriptorFile v2{"pkg-conf", "2.0", "1",
                           "<setting id=\"title\" type=\"integer\"/>"
                           "<setting id=\"admin_password\" type=\"password\"/>"
                           "<setting id=\"extra\" type=\"string\"/>",
                           "<service id=\"web\" class=\"service\"><settings>"
                           "<setting id=\"db_password\" type=\"password\"/>"
                           "<setting id=\"port\" type=\"integer\"/>"
                           "<setting id=\"v2_port\" type=\"string\"/>"
                           "</settings></service>"};
  ScratchRegistry registry;
  RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::int32_t series = 0;
  xibtest::TestPackage first, second;
};

TEST_F(PackageConfigurationTest, TypedSettingsRoundTripThroughTheSeriesDescriptors) {
  PackageConfiguration conf(configuration, first.uid);
  EXPECT_EQ(std::to_string(series), conf.getSeries());
  conf.setGlobalSettings(typed(info(v1), {{"title", {"Hello"}}, {"v1_only", {"a", "b"}}}));
  conf.setResourceSettings("web", typed(info(v1), {{"port", {"8080"}}}, "web"));
  const std::string uid = conf.save();
  EXPECT_EQ(uid, conf.getUID());
  EXPECT_EQ(std::to_string(series), conf.getSeries());

  PackageConfiguration loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  Typed global;
  loaded.getGlobalSettings(global);
  EXPECT_EQ((Values{{"title", {"Hello"}}, {"v1_only", {"a", "b"}}}), valuesOf(global));
  Typed web;
  loaded.getResourceSettings("web", web);
  EXPECT_EQ((Values{{"port", {"8080"}}}), valuesOf(web));

  // One version's descriptor: what it does not declare is left out; a version the series
  // does not have leaves the map alone.
  Typed forV2;
  // The argument is version and release joined by a hyphen, so 2.0-1 picks the second package. Its
  // descriptor has no v1_only, which is why only title comes back.
  loaded.getGlobalSettingsForPackage("2.0-1", forV2);
  EXPECT_EQ((Values{{"title", {"Hello"}}}), valuesOf(forV2));
  // The type comes from the chosen descriptor while the stored text stays as it is: Hello is
  // returned under an integer type without conversion or error.
  EXPECT_EQ("integer", forV2["title"].getMeta().type());
  // The package held by the caller types them the same, without looking it up again; a package
  // of another series adds nothing.
  Xib::Registry::Package held2(configuration);
  ASSERT_TRUE(held2.load(second.uid));
  Typed forHeld;
  loaded.getGlobalSettingsForPackage(held2, forHeld);
  EXPECT_EQ(valuesOf(forV2), valuesOf(forHeld));
  EXPECT_EQ("integer", forHeld["title"].getMeta().type());
  // The foreign package has the same version, release and descriptor as the second one; only its
  // series differs, so that alone must keep its settings out.
  const std::int32_t otherSeries = xibtest::insertSeries(registry, "pkg-other", "Other");
  const xibtest::TestPackage foreign =
      xibtest::insertPackage(registry, "1a2b3c4d-0000-4000-8000-000000000003", otherSeries, "2.0",
                             "1", v2.path(), {{"web", "web.type"}});
  Xib::Registry::Package other(configuration);
  ASSERT_TRUE(other.load(foreign.uid));
  // One map goes through all four calls, so a setting added by one of them would make the final
  // check fail.
  Typed none;
  loaded.getGlobalSettingsForPackage(other, none);
  loaded.getGlobalSettingsForPackage("3.0-1", none);
  loaded.getResourceSettingsForPackage("3.0-1", "web", none);
  loaded.getResourceSettings("missing", none);
  EXPECT_TRUE(none.empty());
  Typed webV1;
  loaded.getResourceSettingsForPackage("1.0-1", "web", webV1);
  EXPECT_EQ("string", webV1["port"].getMeta().type());

  // A key the caller already holds keeps its setting.
  Typed held = typed(info(v1), {{"title", {"mine"}}});
  loaded.getGlobalSettings(held);
  EXPECT_EQ((Values{{"title", {"mine"}}, {"v1_only", {"a", "b"}}}), valuesOf(held));
  EXPECT_FALSE(PackageConfiguration(configuration).load("1a2b3c4d-0000-4000-8000-0000000000ff"));
}

// A setting is stored under its id, not under its map key. Both entries here have the id title,
// and one row remains, taken from the entry whose key sorts first.
TEST_F(PackageConfigurationTest, SettingsSharingAnIdStoreTheFirstKey) {
  PackageConfiguration conf(configuration, first.uid);
  const Xib::Controller::SettingFactory factory(info(v1).globalSettingsMetaRecursive());
  Typed settings;
  // The b-key entry is inserted first, so the stored value from a-key shows that key order decides
  // and not insertion order.
  settings.insert("b-key", factory.getSetting("title").appendValue("from b"));
  settings.insert("a-key", factory.getSetting("title").appendValue("from a"));
  conf.setGlobalSettings(settings);
  conf.save();
  EXPECT_EQ((Rows{{"title", "from a"}}), globalRows());
}

TEST_F(PackageConfigurationTest, PasswordsAreStoredProtectedAndReadBackClear) {
  installKey(1);
  PackageConfiguration conf(configuration, first.uid);
  conf.setGlobalSettings(typed(info(v1), {{"admin_password", {"S3cret!"}}, {"title", {"T"}}}));
  conf.setResourceSettings("web", typed(info(v1), {{"db_password", {"DbPass"}}}, "web"));
  const std::string uid = conf.save();

  const Rows rows = globalRows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("admin_password", rows[0][0]);
  EXPECT_EQ(0u, rows[0][1].find(kPrefix)) << rows[0][1];
  EXPECT_EQ(std::string::npos, rows[0][1].find("S3cret"));
  EXPECT_EQ((std::vector<std::string>{"title", "T"}), rows[1]);
  const std::string resourceValue =
      registry.queryText("SELECT value FROM xib_package_resource_setting");
  EXPECT_EQ(0u, resourceValue.find(kPrefix));

  PackageConfiguration loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  Typed global, web;
  loaded.getGlobalSettings(global);
  loaded.getResourceSettings("web", web);
  EXPECT_EQ((Values{{"admin_password", {"S3cret!"}}, {"title", {"T"}}}), valuesOf(global));
  EXPECT_EQ((Values{{"db_password", {"DbPass"}}}), valuesOf(web));

  // Without the key the stored password cannot be read: an error, not the protected text.
  removeKey();
  Typed noKey;
  // The same handle has already read this password with the key in place, yet it needs the key
  // again: the clear value is not served from the earlier call.
  EXPECT_THROW(loaded.getGlobalSettings(noKey), se::NoCurrentKey);
  // Another key never gives the value back.
  installKey(2);
  Typed wrongKey;
  // Two outcomes are accepted. Decrypting CBC data with a wrong key often fails on the padding,
  // but it can also pass and give garbage, so the test only demands that DbPass does not come
  // back.
  try {
    loaded.getResourceSettings("web", wrongKey);
    EXPECT_NE((Values{{"db_password", {"DbPass"}}}), valuesOf(wrongKey));
  } catch (const se::DecryptionFailed&) {
  }
}

// Without a key the password must be refused, not stored in clear. The loop repeats this for a
// global setting and for a service setting.
TEST_F(PackageConfigurationTest, WithoutAKeyPasswordsAreRefusedAndNothingIsStored) {
  for (const std::string service : {"", "web"}) {
    SCOPED_TRACE(service);
    PackageConfiguration conf(configuration, first.uid);
    // The setter and save() are both inside the try block, so the test does not fix which of them
    // refuses.
    try {
      if (service.empty()) {
        conf.setGlobalSettings(typed(info(v1), {{"admin_password", {"clear-one"}}}));
      } else {
        conf.setResourceSettings("web", typed(info(v1), {{"db_password", {"clear-two"}}}, "web"));
      }
      conf.save();
      FAIL() << "saved";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("run xib-registry-setup"))
          << e.what();
    }
  }
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_global_setting WHERE value "
                                 "LIKE 'clear-%'"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_resource_setting WHERE value "
                                 "LIKE 'clear-%'"));

  // Stored in clear by an older version, a value still reads back once a key is installed.
  installKey(3);
  PackageConfiguration keyed(configuration, first.uid);
  keyed.setGlobalSettings(typed(info(v1), {{"title", {"x"}}}));
  const std::string uid = keyed.save();
  // The row is written with SQL because save() would protect the password now that a key is
  // installed.
  registry.execute(
      "INSERT INTO xib_package_global_setting (package_config_id, name, value, order_num) "
      "SELECT id, 'admin_password', 'clear-one', 0 FROM xib_package_configuration WHERE uid = '" +
      uid + "'");
  PackageConfiguration loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  Typed global;
  loaded.getGlobalSettings(global);
  // The value clear-one lacks the protection prefix, so it is returned unchanged and not
  // decrypted.
  EXPECT_EQ((Values{{"admin_password", {"clear-one"}}, {"title", {"x"}}}), valuesOf(global));
}

// A value that has the prefix but cannot be decoded is no error: the caller gets the stored text,
// prefix included. This differs from a missing key, which throws.
TEST_F(PackageConfigurationTest, AMalformedProtectedPasswordIsReturnedAsStored) {
  installKey(4);
  PackageConfiguration conf(configuration, first.uid);
  conf.setGlobalSettings(typed(info(v1), {{"title", {"x"}}}));
  const std::string uid = conf.save();
  const std::string id =
      registry.queryText("SELECT id FROM xib_package_configuration WHERE uid = '" + uid + "'");
  const std::string malformed = std::string(kPrefix) + "not base64!";
  registry.execute(
      "INSERT INTO xib_package_global_setting (package_config_id, name, value, "
      "order_num) VALUES (" +
      id + ", 'admin_password', '" + malformed + "', 0)");
  PackageConfiguration loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  Typed global;
  loaded.getGlobalSettings(global);
  EXPECT_EQ((Values{{"admin_password", {malformed}}, {"title", {"x"}}}), valuesOf(global));
}

// The target's own values win over those of the source, and names it lacks are taken over, both in
// the global settings and in those of the web service.
TEST_F(PackageConfigurationTest, MergeAddsOnlyWhatIsMissingAndKeepsProtectedValues) {
  installKey(5);
  PackageConfiguration target(configuration, first.uid);
  target.setGlobalSettings(typed(info(v1), {{"title", {"5"}}}));
  target.setResourceSettings("web", typed(info(v1), {{"port", {"1"}}}, "web"));
  target.save();
  // The source is never saved, so the merge works on the settings held by the handle. It belongs
  // to the second package, which is in the same series as the target.
  PackageConfiguration source(configuration, second.uid);
  source.setGlobalSettings(
      typed(info(v2), {{"title", {"1"}}, {"extra", {"2"}}, {"admin_password", {"pw"}}}));
  source.setResourceSettings("web", typed(info(v2), {{"port", {"2"}}, {"v2_port", {"3"}}}, "web"));
  // Neither descriptor declares a service named other, and the merged configuration gives nothing
  // back for it.
  source.setResourceSettings("other", typed(info(v2), {{"extra", {"9"}}}));

  {
    Xib::Controller::Transaction transaction(
        Xib::Controller::Registry::StorageDescriptor(configuration.getDBParams()));
    // Loading comes before merging, so that settings the target already has in the database count
    // as present.
    target.preloadAllSettings();
    target.mergeSettings(source);
    target.save();
    transaction.commit();
  }
  PackageConfiguration merged(configuration);
  ASSERT_TRUE(merged.load(target.getUID()));
  Typed global, web, other;
  merged.getGlobalSettings(global);
  merged.getResourceSettings("web", web);
  merged.getResourceSettings("other", other);
  // The title stays 5 although the source has 1. Only version 2 declares extra, yet it is read
  // from a configuration made for version 1, because getGlobalSettings goes by the descriptors of
  // the series and not just by the package's own.
  EXPECT_EQ((Values{{"admin_password", {"pw"}}, {"extra", {"2"}}, {"title", {"5"}}}),
            valuesOf(global));
  EXPECT_EQ((Values{{"port", {"1"}}, {"v2_port", {"3"}}}), valuesOf(web));
  EXPECT_TRUE(other.empty());
  // The merged password is protected in the table, and the check above got pw back, so it was
  // protected once and not twice.
  EXPECT_EQ(0u, registry
                    .queryText("SELECT value FROM xib_package_global_setting WHERE name = "
                               "'admin_password'")
                    .find(kPrefix));
}

// save() runs in two nested levels; both log the error and then their own rollback, the inner one
// first.
TEST_F(PackageConfigurationTest, AFailedSaveLogsBothLevelsAndRollsBack) {
  PackageConfiguration conf(configuration, "1a2b3c4d-0000-4000-8000-0000000000ee");
  conf.setGlobalSettings(typed(info(v1), {{"title", {"x"}}}));
  LogCapture log;
  const std::string message =
      "There is no package with UID '1a2b3c4d-0000-4000-8000-0000000000ee'.";
  EXPECT_EQ(message, xibMessageOf([&] { conf.save(); }));
  EXPECT_EQ((std::vector<std::string>{
                "PackageConfigurationDBOImp::save catch Xib Controller exception:" + message,
                "Session rollback",
                "PackageConfiguration::Impl::save catch Xib Controller exception:" + message,
                "Transaction rollback"}),
            log.lines());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_configuration"));
}

// An application row that refers to the configuration makes remove() fail, and the configuration
// stays readable with its settings.
TEST_F(PackageConfigurationTest, AConfigurationInUseIsNotRemoved) {
  PackageConfiguration conf(configuration, first.uid);
  conf.setGlobalSettings(typed(info(v1), {{"title", {"x"}}}));
  const std::string uid = conf.save();
  registry.execute(
      "INSERT INTO xib_registry_object (uid, type) VALUES "
      "('1a2b3c4d-0000-4000-8000-0000000000a1', 'xib.application')");
  registry.execute(
      "INSERT INTO xib_application (registry_object_id, package_config_id, name) SELECT "
      "o.id, c.id, 'app' FROM xib_registry_object o, xib_package_configuration c WHERE o.uid = "
      "'1a2b3c4d-0000-4000-8000-0000000000a1' AND c.uid = '" +
      uid + "'");
  LogCapture log;
  EXPECT_THROW(conf.remove(), std::exception);
  // Unlike the failed save, this error is logged without its message, though the caller still
  // receives it as a std::exception.
  EXPECT_EQ(
      (std::vector<std::string>{
          "PackageConfigurationDBOImp::remove catch uknown exception", "Session rollback",
          "PackageConfiguration::Impl::remove catch uknown exception", "Transaction rollback"}),
      log.lines());
  PackageConfiguration still(configuration);
  ASSERT_TRUE(still.load(uid));
  Typed global;
  still.getGlobalSettings(global);
  EXPECT_EQ((Values{{"title", {"x"}}}), valuesOf(global));
}

TEST_F(PackageConfigurationTest, BrowserFindsByCriteriaAndAccessorRemovesAll) {
  std::vector<std::string> uids;
  for (const auto* package : {&first, &second}) {
    PackageConfiguration conf(configuration, package->uid);
    conf.setGlobalSettings(typed(info(v1), {{"title", {"x"}}}));
    uids.push_back(conf.save());
  }
  PackageConfigurationBrowser::Filter filter;
  PackageConfigurationBrowser browser(configuration, filter);
  // Constructing the browser does not search; until browse() runs it has no objects, and next()
  // throws.
  EXPECT_FALSE(browser.hasNext());
  const auto nextMessage = [&] {
    try {
      browser.next();
    } catch (const Xib::Util::Exception& e) {
      return std::string(e.what()) + " " + e.debug_info();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(
      "Browser is already placed on the last object. [Registry\\PackageConfigurationBrowser:102]",
      nextMessage());
  // A criterion set after the browser was made still counts.
  filter.UID(uids[1]);
  browser.browse();
  EXPECT_EQ((std::vector<std::string>{uids[1]}), browser.getUIDs());
  ASSERT_TRUE(browser.hasNext());
  PackageConfiguration found = browser.next();
  EXPECT_EQ(uids[1], found.getUID());
  Typed global;
  found.getGlobalSettings(global);
  EXPECT_EQ((Values{{"title", {"x"}}}), valuesOf(global));
  // The single hit has been taken. reset() goes back to the start of the same results, with no new
  // browse().
  EXPECT_FALSE(browser.hasNext());
  browser.reset();
  EXPECT_TRUE(browser.hasNext());

  // The filter is a temporary that is gone when this statement ends, before browse() runs, so the
  // browser must not depend on the caller's object.
  PackageConfigurationBrowser bySeries(configuration,
                                       PackageConfigurationBrowser::Filter().series(series));
  bySeries.browse();
  // A second browse() adds to the results already there, without removing duplicates: two
  // configurations found twice give four UIDs.
  bySeries.browse();
  EXPECT_EQ(4u, bySeries.getUIDs().size());
  PackageConfigurationBrowser noMatch(configuration,
                                      PackageConfigurationBrowser::Filter().series(series + 100));
  noMatch.browse();
  EXPECT_TRUE(noMatch.getUIDs().empty());

  found.remove();
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package_configuration"));
  PackageConfigurationAccessor::removeAll(configuration);
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_configuration"));
}

}  // namespace
