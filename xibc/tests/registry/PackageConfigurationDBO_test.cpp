// The package configuration database object against the harness's server: settings round
// trips and their rows, resource configurations and their types, merging, finding, removal,
// the save protocol with its log lines, and setting values kept out of the database log.
#include "xib/Registry/PackageConfigurationDBO.h"

#include "PackageConfigurationTestUtil.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "TestObjectDBO.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "registry/dba_sqlweave/PackageConfigurationDBOImp.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Registry::PackageConfigurationDBO;
using Xib::Registry::PackageConfigurationDBOFilter;
using Xib::Registry::Setting;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using SettingSet = PackageConfigurationDBO::SettingSet;
using Rows = std::vector<std::vector<std::string>>;
using Values = std::map<std::string, std::vector<std::string>>;

// Takes package configurations through save, load, merge, query and removal, and compares the
// outcome with literals, both as read by a newly loaded object and as rows in the tables.
// settingsOf() and valuesOf() convert between setting sets and plain maps for this. The fixture
// supplies a scratch registry with one series and one package; a new object must be given a
// package UID before it can be saved. The last tests switch on the database library's debug lines
// and search them for setting values.
SettingSet settingsOf(const Values& values) {
  SettingSet settings;
  for (const auto& entry : values) {
    Setting setting(entry.first);
    for (const std::string& value : entry.second) setting.appendValue(value);
    settings.insert(setting);
  }
  return settings;
}

Values valuesOf(const SettingSet& settings) {
  Values values;
  for (const Setting& setting : settings) {
    // Indexing creates the entry before any value is added, so a setting without values appears
    // with an empty list and differs from a setting that is missing. The map sorts by name, while
    // the order of the values is kept and compared.
    auto& list = values[setting.getName()];
    for (unsigned i = 0; i < setting.size(); ++i) list.push_back(setting.getValue(i));
  }
  return values;
}

class PackageConfigurationDBOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package row needs the id of its series, so the series comes first. The package offers
    // the services "web" and "db"; tests use another service name where they want one the package
    // does not know.
    series = xibtest::insertSeries(registry, "pkg-id", "Pkg");
    package =
        xibtest::insertPackage(registry, "0f6f2d1e-0000-4000-8000-000000000001", series, "1.0", "1",
                               "/nowhere/APP-META.xml", {{"web", "web.type"}, {"db", "db.type"}});
  }
  // The transaction context belongs to the thread, not to the fixture, and has to be cleared while
  // the registry still exists.
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  std::shared_ptr<PackageConfigurationDBO> fresh() { return factory.newPackageConfigurationDBO(); }

  // EXPECT is used because ASSERT cannot stand in a function that returns a value. A failed load
  // is reported, and the unloaded object is still returned.
  std::shared_ptr<PackageConfigurationDBO> loaded(const std::string& uid) {
    auto dbo = fresh();
    EXPECT_TRUE(dbo->load(uid));
    return dbo;
  }

  // Starts from an empty set, because getGlobalSettings() leaves alone what the set already holds.
  Values storedGlobal(const std::shared_ptr<PackageConfigurationDBO>& dbo) {
    SettingSet settings;
    dbo->getGlobalSettings(settings);
    return valuesOf(settings);
  }

  Values storedResource(const std::shared_ptr<PackageConfigurationDBO>& dbo,
                        const std::string& service) {
    SettingSet settings;
    dbo->getResourceSettings(service, settings);
    return valuesOf(settings);
  }

  // Sorted by name and then by position, so the values of one setting appear in their stored
  // order.
  Rows globalRows(std::int32_t id) {
    return registry.queryRows(
        "SELECT name, value, order_num FROM xib_package_global_setting WHERE package_config_id = " +
        std::to_string(id) + " ORDER BY name, order_num");
  }

  std::int64_t count(const std::string& table) {
    return registry.queryInt("SELECT COUNT(*) FROM " + table);
  }

  std::map<std::string, std::string> parameters() const {
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  ScratchRegistry registry;
  // Its initializer calls parameters(), which reads the registry. Members are initialized in the
  // order of their declaration, so registry has to stay above this line.
  RdbmsDBOFactory factory{parameters()};
  std::int32_t series = 0;
  xibtest::TestPackage package;
};

TEST_F(PackageConfigurationDBOTest, SettingsRoundTripThroughTheirRows) {
  auto dbo = fresh();
  dbo->setPackageUID(package.uid);
  // The series is known as soon as the package UID is set, before anything is saved.
  EXPECT_EQ(series, dbo->getSeries());
  // The values of "list" are deliberately unsorted, so an order taken from sorting instead of from
  // order_num would show. "title" carries both kinds of quotes, and "none" has no value at all.
  dbo->setGlobalSettings(
      settingsOf({{"title", {"It's \"mine\""}}, {"list", {"b", "a", "c"}}, {"none", {}}}));
  dbo->setResourceSettings("web", settingsOf({{"port", {"80"}}, {"hosts", {"x", "y"}}}));
  // The package has no service "orphan", so its configuration is stored with an empty resource
  // type.
  dbo->setResourceSettings("orphan", settingsOf({{"k", {"v"}}}));
  const std::int32_t id = dbo->save();
  ASSERT_GT(id, 0);
  const std::string uid = dbo->getUID();
  EXPECT_EQ(36u, uid.size());

  // One row per value, numbered within its setting; a setting without values has no row.
  EXPECT_EQ((Rows{{"list", "b", "0"},
                  {"list", "a", "1"},
                  {"list", "c", "2"},
                  {"title", "It's \"mine\"", "0"}}),
            globalRows(id));
  EXPECT_EQ((Rows{{"orphan", ""}, {"web", "web.type"}}),
            registry.queryRows("SELECT service_id, resource_type FROM "
                               "xib_package_resource_configuration ORDER BY service_id"));
  EXPECT_EQ((Rows{{"n", std::to_string(series)}}),
            registry.queryRows("SELECT is_primary, series_id FROM xib_package_configuration"));

  // A second object reads everything back, so the values must come from the rows and not from what
  // the first one still holds.
  auto again = loaded(uid);
  EXPECT_EQ(uid, again->getUID());
  EXPECT_EQ(series, again->getSeries());
  // Service IDs and resource types run in parallel: index 0 is "orphan" with an empty type, index
  // 1 is "web" with "web.type".
  EXPECT_EQ((std::vector<std::string>{"orphan", "web"}), again->getServiceIDs());
  EXPECT_EQ((std::vector<std::string>{"", "web.type"}), again->getResourceTypes());
  // "none" is missing here: it left no row, so a load cannot tell it from a setting that was never
  // set.
  EXPECT_EQ((Values{{"list", {"b", "a", "c"}}, {"title", {"It's \"mine\""}}}), storedGlobal(again));
  EXPECT_EQ((Values{{"hosts", {"x", "y"}}, {"port", {"80"}}}), storedResource(again, "web"));
  EXPECT_EQ((Values{{"k", {"v"}}}), storedResource(again, "orphan"));

  // An output set keeps what it holds; a service without configuration adds nothing.
  SettingSet out = settingsOf({{"title", {"kept"}}});
  again->getGlobalSettings(out);
  again->getResourceSettings("db", out);
  EXPECT_EQ((Values{{"list", {"b", "a", "c"}}, {"title", {"kept"}}}), valuesOf(out));

  // Preloading reads the same.
  auto preloaded = loaded(uid);
  preloaded->preloadAllSettings();
  EXPECT_EQ(storedResource(again, "web"), storedResource(preloaded, "web"));
  EXPECT_EQ(storedGlobal(again), storedGlobal(preloaded));
  // An unknown UID is answered with false, not with an exception.
  EXPECT_FALSE(fresh()->load("0f6f2d1e-0000-4000-8000-00000000ffff"));
}

// The configuration an application names, with its global settings in one statement, reads
// as its load reads it; one without settings or resource configurations as well.
TEST_F(PackageConfigurationDBOTest, TheConfigurationOfAnApplicationReadsAsItsLoad) {
  auto full = fresh();
  full->setPackageUID(package.uid);
  // "z" has one value, the empty string. That makes a row, unlike a setting without values, and
  // must come back as one empty value.
  full->setGlobalSettings(settingsOf({{"title", {"T"}}, {"list", {"b", "a", "c"}}, {"z", {""}}}));
  full->setResourceSettings("web", settingsOf({{"port", {"80"}}}));
  full->setResourceSettings("db", settingsOf({{"hosts", {"x", "y"}}}));
  full->save();
  // Without settings and services there is nothing to join to, so a statement that required such
  // rows would lose this configuration.
  auto bare = fresh();
  bare->setPackageUID(package.uid);
  bare->save();
  auto applicationOf = [&](const std::shared_ptr<PackageConfigurationDBO>& configuration) {
    std::string uid = createGUID();
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
                     "', 'xib.application')");
    // The two tables are listed without a join condition; each is narrowed to one row by its UID,
    // so exactly one application row results.
    registry.execute(
        "INSERT INTO xib_application (registry_object_id, package_id, package_config_id, name) "
        "SELECT o.id, " +
        std::to_string(package.id) +
        ", c.id, '' FROM xib_registry_object o, "
        "xib_package_configuration c WHERE o.uid = '" +
        uid + "' AND c.uid = '" + configuration->getUID() + "'");
    return uid;
  };
  for (const auto& configuration : {full, bare}) {
    SCOPED_TRACE(configuration->getUID());
    // Both objects are read anew from the rows, one by the configuration's own UID and one by way
    // of the application, and must agree in everything compared below.
    const auto byLoad = loaded(configuration->getUID());
    const auto ofApplication = fresh();
    ASSERT_TRUE(ofApplication->loadOfApplication(applicationOf(configuration)));
    EXPECT_EQ(byLoad->getUID(), ofApplication->getUID());
    EXPECT_EQ(byLoad->getSeries(), ofApplication->getSeries());
    EXPECT_EQ(byLoad->getServiceIDs(), ofApplication->getServiceIDs());
    EXPECT_EQ(byLoad->getResourceTypes(), ofApplication->getResourceTypes());
    EXPECT_EQ(storedGlobal(byLoad), storedGlobal(ofApplication));
    for (const std::string service : {"web", "db"}) {
      EXPECT_EQ(storedResource(byLoad, service), storedResource(ofApplication, service));
    }
  }
  // Compares with literals as well, since two readings that are wrong in the same way would still
  // equal each other.
  EXPECT_EQ((Values{{"list", {"b", "a", "c"}}, {"title", {"T"}}, {"z", {""}}}),
            storedGlobal(loaded(full->getUID())));
  // Two kinds of miss, both answered with false: a UID nobody has, and the UID of a configuration
  // where an application's is expected.
  EXPECT_FALSE(fresh()->loadOfApplication(createGUID()));
  EXPECT_FALSE(fresh()->loadOfApplication(full->getUID()));
}

TEST_F(PackageConfigurationDBOTest, PackagesOfTheSeries) {
  // A second version of the series, and a package of another series.
  const auto second = xibtest::insertPackage(registry, "0f6f2d1e-0000-4000-8000-000000000003",
                                             series, "2.0", "1", "/v2/APP-META.xml");
  const std::int32_t other = xibtest::insertSeries(registry, "other-id", "Other");
  xibtest::insertPackage(registry, "0f6f2d1e-0000-4000-8000-000000000004", other, "1.0", "1",
                         "/o/APP-META.xml");
  auto dbo = fresh();
  // Without a package there is no series to list packages for, so the call is refused.
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { dbo->getPackages(); }));
  dbo->setPackageUID(second.uid);
  EXPECT_EQ(second.uid, dbo->getPackage()->getUID());
  dbo->save();
  std::vector<std::string> metafiles;
  for (const auto& each : loaded(dbo->getUID())->getPackages()) {
    metafiles.push_back(each->getMetafileURI());
  }
  // No order of the packages is promised, so the paths are sorted before the comparison. The
  // package of the other series must not appear among them.
  std::sort(metafiles.begin(), metafiles.end());
  EXPECT_EQ((std::vector<std::string>{"/nowhere/APP-META.xml", "/v2/APP-META.xml"}), metafiles);
  // A loaded configuration does not know the package it was made for.
  EXPECT_EQ("", loaded(dbo->getUID())->getPackage()->getUID());
}

TEST_F(PackageConfigurationDBOTest, UpdatesReplaceTheChangedSettings) {
  auto dbo = fresh();
  dbo->setPackageUID(package.uid);
  dbo->setGlobalSettings(settingsOf({{"a", {"1"}}, {"b", {"2"}}}));
  const std::int32_t id = dbo->save();
  auto stored = loaded(dbo->getUID());
  // Setting replaces the whole set: "b" has to disappear, and "a" goes from one value to two.
  stored->setGlobalSettings(settingsOf({{"a", {"9", "8"}}}));
  stored->setResourceSettings("db", settingsOf({{"user", {"u"}}}));
  // Saving a loaded object updates its row, so the id stays the same.
  EXPECT_EQ(id, stored->save());
  EXPECT_EQ((Rows{{"a", "9", "0"}, {"a", "8", "1"}}), globalRows(id));
  // A second save writes the same rows again, no more.
  EXPECT_EQ(id, stored->save());
  EXPECT_EQ((Rows{{"a", "9", "0"}, {"a", "8", "1"}}), globalRows(id));
  // Two saves have passed by now, and the one "user" value still has one row.
  EXPECT_EQ(1, count("xib_package_resource_setting"));
  // A stored configuration has no package UID, so a new service gets no resource type.
  EXPECT_EQ("", registry.queryText("SELECT resource_type FROM xib_package_resource_configuration "
                                   "WHERE service_id = 'db'"));
  EXPECT_EQ((Values{{"user", {"u"}}}), storedResource(loaded(dbo->getUID()), "db"));
}

TEST_F(PackageConfigurationDBOTest, MergeAddsOnlyWhatIsMissing) {
  auto target = fresh();
  target->setPackageUID(package.uid);
  target->setGlobalSettings(settingsOf({{"a", {"5"}}}));
  target->setResourceSettings("web", settingsOf({{"port", {"8080"}}}));
  target->save();
  auto stored = loaded(target->getUID());

  // "a" is already there, so its 5 stays and the offered 1 is dropped; "b" is missing and is
  // added.
  stored->mergeGlobalSettings(settingsOf({{"a", {"1"}}, {"b", {"2"}}}));
  // The same rule within one service: "port" stays 8080, "tls" is new.
  stored->mergeResourceSettings("web", settingsOf({{"port", {"80"}}, {"tls", {"on"}}}));
  // No resource configuration is created by a merge.
  stored->mergeResourceSettings("db", settingsOf({{"user", {"u"}}}));
  EXPECT_EQ((std::vector<std::string>{"web"}), stored->getServiceIDs());
  stored->save();

  auto merged = loaded(target->getUID());
  // Read by another object after the save, so this shows that the merged values reached the rows.
  EXPECT_EQ((Values{{"a", {"5"}}, {"b", {"2"}}}), storedGlobal(merged));
  EXPECT_EQ((Values{{"port", {"8080"}}, {"tls", {"on"}}}), storedResource(merged, "web"));
  EXPECT_EQ((std::vector<std::string>{"web"}), merged->getServiceIDs());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_package_resource_configuration "
                                 "WHERE service_id = 'db'"));
}

TEST_F(PackageConfigurationDBOTest, QueryFindsByEachCriterion) {
  const std::int32_t other = xibtest::insertSeries(registry, "other-id", "Other");
  const auto otherPackage = xibtest::insertPackage(registry, "0f6f2d1e-0000-4000-8000-000000000002",
                                                   other, "2.0", "1", "/x");
  std::vector<std::string> uids;
  // Two configurations for the first package and one for the package of the other series, so that
  // a filter by series finds two and a filter by UID finds one.
  for (const std::string& uid : {package.uid, package.uid, otherPackage.uid}) {
    auto dbo = fresh();
    dbo->setPackageUID(uid);
    dbo->setResourceSettings("web", settingsOf({{"k", {"v"}}}));
    dbo->save();
    uids.push_back(dbo->getUID());
  }
  // Runs the query on an unloaded object and returns the sorted UIDs. It also checks that each
  // object found knows its service, so a result is filled in and not just named.
  auto found = [&](const PackageConfigurationDBOFilter& filter) {
    std::vector<std::shared_ptr<PackageConfigurationDBO>> result;
    fresh()->query(result, filter);
    std::vector<std::string> got;
    for (const auto& dbo : result) {
      EXPECT_EQ((std::vector<std::string>{"web"}), dbo->getServiceIDs());
      got.push_back(dbo->getUID());
    }
    std::sort(got.begin(), got.end());
    return got;
  };
  std::vector<std::string> all = uids;
  std::sort(all.begin(), all.end());
  // The UIDs are generated, so which of the two sorts first changes from run to run.
  std::vector<std::string> first = {uids[0], uids[1]};
  std::sort(first.begin(), first.end());
  EXPECT_EQ(all, found(PackageConfigurationDBOFilter()));
  EXPECT_EQ(first, found(PackageConfigurationDBOFilter().series(series)));
  EXPECT_EQ((std::vector<std::string>{uids[2]}),
            found(PackageConfigurationDBOFilter().UID(uids[2])));
  // Criteria are combined with AND: this UID exists, but in the other series, so nothing matches.
  EXPECT_TRUE(found(PackageConfigurationDBOFilter().UID(uids[2]).series(series)).empty());
  // The quotes must be compared as part of the value. Taken as SQL, the condition would hold for
  // every row and the result would not be empty.
  EXPECT_TRUE(found(PackageConfigurationDBOFilter().UID("x' OR '1'='1")).empty());

  // The result list is appended to.
  std::vector<std::shared_ptr<PackageConfigurationDBO>> result;
  fresh()->query(result, PackageConfigurationDBOFilter().series(other));
  fresh()->query(result, PackageConfigurationDBOFilter().series(other));
  EXPECT_EQ(2u, result.size());
}

TEST_F(PackageConfigurationDBOTest, RemoveTakesTheConfigurationAndItsRows) {
  auto dbo = fresh();
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { dbo->remove(); }));
  dbo->setPackageUID(package.uid);
  dbo->setGlobalSettings(settingsOf({{"a", {"1"}}}));
  dbo->setResourceSettings("web", settingsOf({{"k", {"v"}}}));
  dbo->save();
  // A second configuration of the same package shows that remove() takes only the rows of its own
  // object.
  auto keep = fresh();
  keep->setPackageUID(package.uid);
  keep->setGlobalSettings(settingsOf({{"b", {"2"}}}));
  keep->save();

  dbo->remove();
  // The removed object still gives its UID, which is used here to look for it.
  EXPECT_FALSE(fresh()->load(dbo->getUID()));
  EXPECT_EQ(1, count("xib_package_configuration"));
  // The row left is the setting "b" of the configuration that was kept.
  EXPECT_EQ(1, count("xib_package_global_setting"));
  EXPECT_EQ(0, count("xib_package_resource_configuration"));
  EXPECT_EQ(0, count("xib_package_resource_setting"));
  {
    LogCapture log;
    // After its removal the object counts as transient again, so saving it is refused instead of
    // storing it anew. The log gets the reason first and the rollback second.
    EXPECT_EQ("Operation not allowed for object in transient state.",
              xibMessageOf([&] { dbo->save(); }));
    EXPECT_EQ((std::vector<std::string>{"PackageConfigurationDBOImp::save catch Xib Controller "
                                        "exception:Operation not allowed for object in transient "
                                        "state.",
                                        "Session rollback"}),
              log.lines());
  }
  // Called on an object that was never loaded: removeAll() works on the tables, not on one
  // configuration, and takes the kept one too.
  fresh()->removeAll();
  EXPECT_EQ(0, count("xib_package_configuration"));
  EXPECT_EQ(0, count("xib_package_global_setting"));
}

TEST_F(PackageConfigurationDBOTest, AConfigurationWithoutPackageIsRefusedBeforeAnyWrite) {
  struct Case {
    std::string packageUID;
    std::string message;
  };
  // The first case sets no package UID at all. The last one must come back unchanged in the
  // message, quotes included, as a UID that merely does not exist.
  const std::vector<Case> cases = {
      {"", "The package configuration names no package."},
      {"0f6f2d1e-0000-4000-8000-0000000000aa",
       "There is no package with UID '0f6f2d1e-0000-4000-8000-0000000000aa'."},
      {"x' OR '1'='1", "There is no package with UID 'x' OR '1'='1'."},
  };
  for (const Case& c : cases) {
    auto dbo = fresh();
    if (!c.packageUID.empty()) dbo->setPackageUID(c.packageUID);
    // With no package found the series stays 0; setting an unknown UID raises no error until
    // save().
    EXPECT_EQ(0, dbo->getSeries());
    dbo->setGlobalSettings(settingsOf({{"a", {"1"}}}));
    // Created anew in each round, so the lines compared belong to this case alone.
    LogCapture log;
    EXPECT_EQ(c.message, xibMessageOf([&] { dbo->save(); }));
    EXPECT_EQ((std::vector<std::string>{
                  "PackageConfigurationDBOImp::save catch Xib Controller exception:" + c.message,
                  "Session rollback"}),
              log.lines());
    // A refused save leaves the object without a UID, as it was before.
    EXPECT_EQ("", dbo->getUID());
  }
  EXPECT_EQ(0, count("xib_package_configuration"));
  EXPECT_EQ(0, count("xib_package_global_setting"));
}

TEST_F(PackageConfigurationDBOTest, AFailedSaveLeavesNothingAndCanBeRepeated) {
  auto dbo = fresh();
  dbo->setPackageUID(package.uid);
  dbo->setGlobalSettings(settingsOf({{"a", {"1"}}}));
  // Longer than the value column: refused by name before the first row.
  dbo->setResourceSettings("web", settingsOf({{"big", {std::string(4001, 'x')}}}));
  {
    // The block ends the capture before the save is repeated, so only the lines of the failed one
    // are counted.
    LogCapture log;
    EXPECT_THROW(dbo->save(), std::exception);
    const auto lines = log.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(
        "PackageConfigurationDBOImp::save catch Xib Controller exception:The value of setting "
        "'big' is too long: it takes 4001 characters; the limit is 4000 characters.",
        lines[0]);
    EXPECT_EQ("Session rollback", lines[1]);
  }
  // The global setting was valid, yet it is not stored either: the configuration is saved as a
  // whole or not at all.
  EXPECT_EQ(0, count("xib_package_configuration"));
  EXPECT_EQ(0, count("xib_package_resource_configuration"));
  // The same object is used again after the failure. 4000 characters are exactly the limit and
  // pass, while 4001 were refused.
  dbo->setResourceSettings("web", settingsOf({{"big", {std::string(4000, 'x')}}}));
  const std::int32_t id = dbo->save();
  EXPECT_EQ(id, registry.queryInt("SELECT id FROM xib_package_configuration"));
  // CHAR_LENGTH counts characters, not bytes; 4000 shows that the value was stored in full.
  EXPECT_EQ(4000, registry.queryInt("SELECT CHAR_LENGTH(value) FROM xib_package_resource_setting"));
  EXPECT_EQ((Rows{{"a", "1", "0"}}), globalRows(id));
}

TEST_F(PackageConfigurationDBOTest, SaveJoinsTheThreadsTransaction) {
  auto dbo = fresh();
  dbo->setPackageUID(package.uid);
  dbo->setGlobalSettings(settingsOf({{"a", {"1"}}}));
  {
    // Opened on the factory's own storage descriptor, so save() finds this transaction on the
    // thread and works within it.
    Xib::Controller::Transaction transaction(factory.getContext().getStorageDescriptor());
    dbo->save();
    // The harness counts from outside the open transaction, so 0 right after save() shows that
    // save() left the commit to the surrounding transaction.
    EXPECT_EQ(0, count("xib_package_configuration"));
    transaction.rollback();
  }
  EXPECT_EQ(0, count("xib_package_configuration"));
  EXPECT_EQ(0, count("xib_package_global_setting"));
}

// The database library's debug lines while the object lives.
class DatabaseLog : public Xib::Util::LogWriter {
 public:
  // Both levels are read in the initializer list, before the body sets the debug level, so the
  // destructor can put the earlier ones back.
  DatabaseLog() : xibLevel_(Xib::Util::logger().level()), rdbmsLevel_(rdbms::logger.level()) {
    Xib::Util::setLogWriter(this);
    Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_DEBUG);
  }
  // The writer is a plain pointer to this object, so it is withdrawn first, before the object is
  // gone. Restoring both levels keeps later tests from running at debug level.
  ~DatabaseLog() override {
    Xib::Util::setLogWriter(nullptr);
    Xib::Util::logger().setLevel(xibLevel_);
    rdbms::logger.setLevel(rdbmsLevel_);
  }
  // Keeps only the lines marked "RDBMS" and drops the rest. The newline after each line keeps a
  // search from matching across two of them.
  void write(const std::string& first, Xib::Util::LogLevel, const std::string& line) override {
    if (first == "RDBMS") text += line + "\n";
  }
  std::string text;

 private:
  int xibLevel_;
  int rdbmsLevel_;
};

// Debug lines of the database library show statements and values; setting values may be
// passwords in clear (no key installed), so none of them is written.
TEST_F(PackageConfigurationDBOTest, SettingValuesNeverReachTheDatabaseLog) {
  std::string uid;
  std::string text;
  {
    DatabaseLog log;
    auto dbo = fresh();
    dbo->setPackageUID(package.uid);
    dbo->setGlobalSettings(settingsOf({{"pw", {"GlobalSecret1"}}}));
    dbo->setResourceSettings("web", settingsOf({{"pw", {"ResourceSecret2"}}}));
    dbo->save();
    uid = dbo->getUID();
    // Reads the values back in three ways, by preloading, by the global getter and by the getter
    // of one service. The last two use newly loaded objects, so nothing already read can spare
    // them the statement.
    auto again = loaded(uid);
    again->preloadAllSettings();
    storedGlobal(loaded(uid));
    storedResource(loaded(uid), "web");
    // Copied out because the log object, and its text with it, ends with this block.
    text = log.text;
  }
  // An empty text would pass the two searches below without proving anything, so the log must
  // first be shown to contain statements.
  ASSERT_NE(std::string::npos, text.find("Execute")) << "no debug lines seen";
  EXPECT_EQ(std::string::npos, text.find("GlobalSecret1"));
  EXPECT_EQ(std::string::npos, text.find("ResourceSecret2"));
  // The values really were stored and can be read in clear, so their absence from the log does not
  // come from a save that lost them.
  EXPECT_EQ((Values{{"pw", {"GlobalSecret1"}}}), storedGlobal(loaded(uid)));
}

// The same for the properties of registry objects, where resources keep their passwords.
TEST_F(PackageConfigurationDBOTest, PropertyValuesNeverReachTheDatabaseLog) {
  const RdbmsContext context = factory.getContext();
  std::string text;
  {
    DatabaseLog log;
    xibtest::TestObjectDBO object(context);
    Xib::Registry::Property property("db_password");
    property.appendValue("PropertySecret3").setUUID("u-1");
    object.part.addProperty(property);
    object.save();
    xibtest::TestObjectDBO again(context);
    ASSERT_TRUE(again.load(object.part.getUID()));
    // Reading the value back proves that it was fetched while the debug lines were being
    // collected.
    EXPECT_EQ("PropertySecret3", again.part.getProperties().get("db_password")->getValue(0));
    text = log.text;
  }
  // "Fetch" is looked for because the fetched rows are where a stored value would show up.
  ASSERT_NE(std::string::npos, text.find("Fetch")) << "no debug lines seen";
  EXPECT_EQ(std::string::npos, text.find("PropertySecret3"));
}

// Passwords read through the configuration view and the typed setting views, compared or
// fetched, stay out of the log as well.
TEST_F(PackageConfigurationDBOTest, ValuesReadThroughTheViewsNeverReachTheDatabaseLog) {
  const RdbmsContext context = factory.getContext();
  // Saved before the log is opened, so the collected lines come from the reads through the views.
  xibtest::TestObjectDBO object(context);
  Xib::Registry::Property property("db_password");
  property.appendValue("ViewSecret5").setUUID("u-5");
  object.part.addProperty(property);
  object.save();
  std::string text;
  std::vector<std::string> fetched;
  {
    DatabaseLog log;
    const auto& descriptor = context.getStorageDescriptor();
    // Begun before the session is requested for the same descriptor and committed after the last
    // fetch, so both views are read inside one transaction.
    Xib::Controller::Transaction transaction(descriptor);
    auto session = Xib::Controller::getRdbmsSession(descriptor);
    for (const char* table :
         {"xib_v_resource_configuration", "xib_v_registry_object_setting_string"}) {
      // The two views name the compared column differently, "string_value" in the first and
      // "value" in the second, while "value" is projected from both.
      rdbms::ASDomain view = session.domain(table);
      const char* column =
          std::string(table) == "xib_v_resource_configuration" ? "string_value" : "value";
      rdbms::ASCursor cursor = session.cursor();
      cursor.Project() << view["value"];
      // The secret goes into the statement as a comparison value and comes back in the fetched
      // row, so both ways into the log are covered.
      cursor.Set(view[column] == rdbms::ASExpression(rdbms::DBVStr(std::string("ViewSecret5"))));
      while (cursor.Fetch() == 1) fetched.push_back(rdbms::DBVStr(cursor[0]).value());
    }
    transaction.commit();
    text = log.text;
  }
  // One hit from each view. A comparison that matched nothing would fetch no secret, and the
  // search of the log would then prove nothing.
  EXPECT_EQ((std::vector<std::string>{"ViewSecret5", "ViewSecret5"}), fetched);
  ASSERT_NE(std::string::npos, text.find("Fetch")) << "no debug lines seen";
  EXPECT_EQ(std::string::npos, text.find("ViewSecret5")) << text;
}

}  // namespace
