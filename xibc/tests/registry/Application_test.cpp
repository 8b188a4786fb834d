// Applications against the harness's server: the database object's save, load, update, query,
// aggregation and removal; unknown packages and configurations refused before anything is
// written. Packages and configurations are prepared with plain SQL.
#include "xib/Registry/Application.h"

#include "PackageConfigurationTestUtil.h"
#include "PackageDescriptorFile.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "SettingsTestUtil.h"
#include "registry/ApplicationSettings.h"
#include "registry/dba_sqlweave/ApplicationDBOImp.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Application;
using Xib::Registry::ApplicationAccessor;
using Xib::Registry::ApplicationBrowser;
using Xib::Registry::ApplicationDBO;
using Xib::Registry::ApplicationDBOFilter;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::DBAccess::ApplicationDBOImp;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Tags = Xib::Registry::RegistryObjectDBO::Tags;
using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// Expected word for word when a database object with no stored row is asked for its properties,
// tags, aggregates or removal. An object whose row has been removed answers the same way, for
// save() as well.
const char kTransient[] = "Operation not allowed for object in transient state.";

// Gives each test its own scratch registry holding one package and one configuration, plus a
// factory and context connected to it. Rows are prepared and checked with SQL through `registry`,
// while the objects under test work through `context`, so the checks do not rely on the code being
// tested.
class ApplicationDBOTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the transaction context is dropped while
  // the scratch registry still exists.
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  // Called from the initialiser of `factory`, so it may use only `registry`, the one member that
  // is already constructed at that point.
  std::map<std::string, std::string> parameters() const {
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  // A package row of its own series with its registry object; returns the package's UID.
  std::string addPackage(const std::string& version, const std::string& release) {
    // The same GUID becomes the series' xib_package_id and the registry object's uid. Callers get
    // the latter, which is what setPackageUID() is given.
    const std::string uid = createGUID();
    registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('" + uid + "')");
    // Must be read before the next insert: LAST_INSERT_ID() belongs to the latest insert on the
    // connection, and the registry object below replaces it.
    const std::string series = std::to_string(registry.queryInt("SELECT LAST_INSERT_ID()"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
                     "', 'xib.package')");
    // Overwrites nothing in `series`, which already holds its number as text. Both ids are then
    // available for the package row, which refers to the two inserts.
    const std::string object = std::to_string(registry.queryInt("SELECT LAST_INSERT_ID()"));
    registry.execute(
        "INSERT INTO xib_package (registry_object_id, series_id, version, `release`) VALUES (" +
        object + ", " + series + ", '" + version + "', '" + release + "')");
    return uid;
  }

  // Creates a configuration in a series of its own, not in the series of a package made by
  // addPackage(). Tests pair the two freely, so saving an application does not depend on package
  // and configuration sharing a series. Returns the configuration's UID.
  std::string addConfiguration() {
    const std::string uid = createGUID();
    registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('" + uid + "')");
    // LAST_INSERT_ID() is evaluated inside this statement, so it still names the series inserted
    // just before.
    registry.execute(
        "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" + uid +
        "', LAST_INSERT_ID(), 'y')");
    return uid;
  }

  // Returns an unsaved object. Unknown or empty UIDs are accepted here and are reported only by
  // save(), which the refusal tests depend on.
  std::shared_ptr<ApplicationDBOImp> newApplication(const std::string& package,
                                                    const std::string& configuration) {
    auto application = std::make_shared<ApplicationDBOImp>(context);
    application->setPackageUID(package);
    application->setPackageConfigurationUID(configuration);
    return application;
  }

  // A stored application; returns its UID.
  std::string saveApplication(const std::string& package, const std::string& configuration,
                              const Tags& tags = {}, bool enabled = true,
                              const std::string& master = "") {
    // The object is discarded after the save, so callers continue from the stored row by loading
    // its UID into a fresh object.
    auto application = newApplication(package, configuration);
    application->setTags(tags);
    // New applications start enabled, so only the disabled state has to be set.
    if (!enabled) application->disable();
    // An empty master means that none is set, and the stored application then reads back with an
    // empty master UID.
    if (!master.empty()) application->setMasterUID(master);
    application->save();
    return application->getUID();
  }

  // The argument is placed directly after FROM, so callers may pass a table name followed by a
  // WHERE clause.
  std::int64_t count(const std::string& table) {
    return registry.queryInt("SELECT COUNT(*) FROM " + table);
  }

  // Declaration order matters from here on: members are initialised top to bottom. The factory
  // needs the registry's parameters, the context needs the factory, and the package and
  // configuration rows need the registry's tables.
  ScratchRegistry registry;
  RdbmsDBOFactory factory{parameters()};
  RdbmsContext context = factory.getContext();
  std::string package = addPackage("1.0", "1");
  std::string configuration = addConfiguration();
};

// Stores an application with every kind of data the object carries, checks the raw rows, then
// loads it into a fresh object so that the values compared come from the database and not from
// memory.
TEST_F(ApplicationDBOTest, RoundTripOfTagsPropertiesPackageAndConfiguration) {
  // The master has to be stored first, because a master UID that matches no application is saved
  // as NULL.
  const std::string master = saveApplication(package, configuration);
  auto application = newApplication(package, configuration);
  const std::string uid = createGUID();
  application->setUID(uid);
  application->setMasterUID(master);
  // The repeated owner tag and the empty plan value are deliberate: tags are a multiset, so both
  // copies must survive storage, and an empty value must not be dropped.
  application->setTags({{"owner", "alice"}, {"owner", "alice"}, {"plan", ""}});
  // Two values under one name check that the order of values is kept, and the UUID checks that it
  // is stored along with them.
  application->addProperty(Property("admin").setUUID("u-1").appendValue("a").appendValue("b"));
  application->addProperty(Property("title").appendValue("Blog"));
  const std::int32_t id = application->save();
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, application->getId());
  EXPECT_EQ(uid, application->getUID());
  EXPECT_TRUE(application->persistent);

  // Joins through registry_object_id: the UID, type and enabled flag live in xib_registry_object,
  // while save() returns the id of the xib_application row.
  EXPECT_EQ(
      Rows({{uid, "xib.application", "y"}}),
      registry.queryRows("SELECT O.uid, O.type, O.enabled FROM xib_application A JOIN "
                         "xib_registry_object O ON O.id = A.registry_object_id WHERE A.id = " +
                         std::to_string(id)));
  // Nothing sets the name: every row gets the empty text.
  EXPECT_EQ(Rows({{""}}), registry.queryRows("SELECT name FROM xib_application WHERE id = " +
                                             std::to_string(id)));

  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(id, loaded.getId());
  EXPECT_EQ("xib.application", loaded.getType());
  EXPECT_TRUE(loaded.isEnabled());
  EXPECT_EQ(package, loaded.getPackageUID());
  EXPECT_EQ(configuration, loaded.getPackageConfigurationUID());
  EXPECT_EQ(master, loaded.getMasterUID());
  EXPECT_EQ(Tags({{"owner", "alice"}, {"owner", "alice"}, {"plan", ""}}), loaded.getTags());
  const PropertySet& properties = loaded.getProperties();
  ASSERT_EQ(2u, properties.size());
  const Property* admin = properties.get("admin");
  ASSERT_NE(nullptr, admin);
  EXPECT_EQ("u-1", admin->getUUID());
  ASSERT_EQ(2u, admin->size());
  EXPECT_EQ("a", admin->getValue(0));
  EXPECT_EQ("b", admin->getValue(1));
  EXPECT_EQ("Blog", properties.get("title")->getValue(0));

  // The master itself was saved without a master, which must read back as an empty string.
  ApplicationDBOImp masterLoaded(context);
  ASSERT_TRUE(masterLoaded.load(master));
  EXPECT_EQ("", masterLoaded.getMasterUID());
}

// Each call has to yield a separate object, since a shared one would let two callers overwrite
// each other's application. The object made here must also be usable as it is: with a package and
// a configuration set, it saves.
TEST_F(ApplicationDBOTest, TheFactoryMakesNewTransientApplications) {
  std::shared_ptr<ApplicationDBO> made = factory.newApplicationDBO();
  ASSERT_NE(nullptr, made);
  EXPECT_NE(made, factory.newApplicationDBO());
  EXPECT_EQ("xib.application", made->getType());
  EXPECT_EQ("", made->getUID());
  EXPECT_TRUE(made->isEnabled());
  // The UID, type and enabled flag can be read before the first save, but the properties cannot.
  EXPECT_EQ(kTransient, xibMessageOf([&] { made->getProperties(); }));
  made->setPackageUID(package);
  made->setPackageConfigurationUID(configuration);
  EXPECT_GT(made->save(), 0);
}

// Covers two defaults of the first save. Without setUID() a valid GUID is generated, and a master
// UID that names no application is stored as NULL without an error, unlike an unknown package or
// configuration, which is refused.
TEST_F(ApplicationDBOTest, GeneratedUidAndMasterThatNamesNothing) {
  auto application = newApplication(package, configuration);
  application->setMasterUID(createGUID());
  application->save();
  EXPECT_TRUE(isValidGUID(application->getUID()));
  // Needs no WHERE clause because this test stores a single application in its scratch registry.
  EXPECT_EQ(Rows({{ScratchRegistry::kNull()}}),
            registry.queryRows("SELECT master_app_id FROM xib_application"));
  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(application->getUID()));
  EXPECT_EQ("", loaded.getMasterUID());
}

// Runs each bad reference through a fresh object and checks the message, the log and the tables.
// The package row and the configuration row have separate lookups, so a UID of one kind must not
// be accepted as the other.
TEST_F(ApplicationDBOTest, UnknownPackageOrConfigurationIsRefusedAndLeavesNoRow) {
  const std::string unknown = createGUID();
  struct Case {
    std::string package, configuration, message;
  } cases[] = {
      {unknown, configuration, "Package '" + unknown + "' does not exist."},
      {package, unknown, "Package configuration '" + unknown + "' does not exist."},
      {"", configuration, "Package '' does not exist."},
      {package, "", "Package configuration '' does not exist."},
      // A configuration UID given as the package (and the reverse) names no package.
      {configuration, package, "Package '" + configuration + "' does not exist."},
      {package, package, "Package configuration '" + package + "' does not exist."},
  };
  // In the case that gives the package's UID as both references, the package is found and the
  // message is about the configuration. This shows that the UID is looked up among configurations
  // too, and not merely among registry objects.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto application = newApplication(c.package, c.configuration);
    // The tag and the property would produce child rows, so the counts below also show that no
    // part of the save is left behind.
    application->addTag({"t", "v"});
    application->addProperty(Property("p").appendValue("v"));
    // Created anew for each case, so the expected two lines belong to this save alone.
    LogCapture log;
    EXPECT_EQ(c.message, xibMessageOf([&] { application->save(); }));
    EXPECT_EQ(Lines({"ApplicationDBOImp::save catch Xib Controller exception:" + c.message,
                     "Session rollback"}),
              log.lines());
    EXPECT_EQ(0, count("xib_application"));
    EXPECT_EQ(0, registry.queryInt(
                     "SELECT COUNT(*) FROM xib_registry_object WHERE type = 'xib.application'"));
    EXPECT_EQ(0, count("xib_registry_object_tag"));
    EXPECT_EQ(0, count("xib_registry_object_setting"));
    // A refused save must leave the object transient, with no row id, or a later save would try to
    // update a row that does not exist.
    EXPECT_FALSE(application->persistent);
    EXPECT_EQ(0, application->getId());
  }

  // Inside an outer transaction the refusal leaves nothing for the outer commit either.
  {
    // The refused save rolls back inside the outer transaction, which can then no longer be
    // committed. The application saved before it is lost too, hence the zero counts after the
    // block.
    Xib::Controller::Transaction transaction(context.getStorageDescriptor());
    auto fine = newApplication(package, configuration);
    fine->save();
    auto refused = newApplication(unknown, configuration);
    EXPECT_EQ("Package '" + unknown + "' does not exist.", xibMessageOf([&] { refused->save(); }));
    EXPECT_ANY_THROW(transaction.commit());
  }
  EXPECT_EQ(0, count("xib_application"));
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.application'"));
}

// A refused update must change nothing in the database, yet keep the object usable: the same
// object is corrected and saved again further down.
TEST_F(ApplicationDBOTest, UpdateRefusesUnknownReferencesAndKeepsTheStoredRow) {
  const std::string uid = saveApplication(package, configuration);
  // Kept as raw ids, so the comparison after the refusal does not pass through the loading code.
  const Rows before =
      registry.queryRows("SELECT package_id, package_config_id FROM xib_application");

  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  const std::string unknown = createGUID();
  loaded.setPackageConfigurationUID(unknown);
  // This tag is not stored by the refused save but stays in the object. The later successful save
  // writes it, as the last check of the test shows.
  loaded.addTag({"new", "tag"});
  LogCapture log;
  EXPECT_EQ("Package configuration '" + unknown + "' does not exist.",
            xibMessageOf([&] { loaded.save(); }));
  // As for a refused first save, one line names the exception and one reports the rollback.
  EXPECT_EQ(2u, log.lines().size());
  EXPECT_EQ(before,
            registry.queryRows("SELECT package_id, package_config_id FROM xib_application"));
  EXPECT_EQ(0, count("xib_registry_object_tag"));

  // A known configuration is taken; both columns are written again.
  const std::string other = addConfiguration();
  // The package changes together with the configuration, so a save that updated just one of the
  // two columns would fail the checks after reloading.
  const std::string otherPackage = addPackage("2.0", "1");
  loaded.setPackageConfigurationUID(other);
  loaded.setPackageUID(otherPackage);
  loaded.save();
  ApplicationDBOImp again(context);
  ASSERT_TRUE(again.load(uid));
  EXPECT_EQ(other, again.getPackageConfigurationUID());
  EXPECT_EQ(otherPackage, again.getPackageUID());
  EXPECT_EQ(Tags({{"new", "tag"}}), again.getTags());
}

// Setting a master on an application that is already stored has no lasting effect: the update
// leaves the column alone, so the reloaded object has no master. Link an application to its master
// before its first save.
TEST_F(ApplicationDBOTest, MasterIsWrittenByTheFirstSaveOnly) {
  const std::string master = saveApplication(package, configuration);
  const std::string uid = saveApplication(package, configuration);
  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  loaded.setMasterUID(master);
  loaded.save();
  ApplicationDBOImp again(context);
  ASSERT_TRUE(again.load(uid));
  EXPECT_EQ("", again.getMasterUID());
}

// Loading reports a missing UID by returning false, not by throwing, and leaves a new object
// transient with id 0. A malformed UID is also just not found by load(), while setUID() rejects it
// with an exception.
TEST_F(ApplicationDBOTest, LoadOfMissingOrForeignUids) {
  ApplicationDBOImp application(context);
  EXPECT_FALSE(application.load(createGUID()));
  EXPECT_FALSE(application.persistent);
  // A package's UID is no application.
  EXPECT_FALSE(application.load(package));
  EXPECT_FALSE(application.persistent);
  EXPECT_EQ(0, application.getId());
  EXPECT_EQ(kTransient, xibMessageOf([&] { application.getTags(); }));
  EXPECT_EQ(kTransient,
            xibMessageOf([&] { application.getResourcePropertyAggregatedValue("s", "p", ""); }));
  const std::string bad = "x'; DROP TABLE xib_application; --";
  EXPECT_EQ("Invalid UUID '" + bad + "'.", xibMessageOf([&] { application.setUID(bad); }));
  EXPECT_FALSE(application.load(bad));
  // The count is 0 because nothing has been saved yet. That the query runs at all shows the table
  // survived the SQL text in the UID.
  EXPECT_EQ(0, count("xib_application"));

  // A loaded application stays whole after a failed load of another kind's UID: a later
  // save still writes its own rows only.
  const std::string uid = saveApplication(package, configuration, {{"mine", "1"}});
  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  // Fails after a successful load, so the object already carries an application's identity that
  // must not be replaced by the package's.
  EXPECT_FALSE(loaded.load(package));
  EXPECT_EQ(uid, loaded.getUID());
  EXPECT_EQ("xib.application", loaded.getType());
  loaded.disable();
  // If the failed load had switched the object to the package's registry row, this save would
  // disable the package. The two queries below check that only the application's flag changed.
  loaded.save();
  EXPECT_EQ("y", registry.queryText("SELECT enabled FROM xib_registry_object WHERE uid = '" +
                                    package + "'"));
  EXPECT_EQ(
      "n", registry.queryText("SELECT enabled FROM xib_registry_object WHERE uid = '" + uid + "'"));
  EXPECT_EQ(Tags({{"mine", "1"}}), loaded.getTags());
}

// Removal has to clear the application's row, its registry object, its tags and its settings,
// while another application, here its master, stays. Afterwards the object counts as transient
// again.
TEST_F(ApplicationDBOTest, RemoveDeletesTheRowsAndGuards) {
  const std::string master = saveApplication(package, configuration);
  const std::string uid = saveApplication(package, configuration, {{"a", "b"}}, true, master);
  ApplicationDBOImp application(context);
  ASSERT_TRUE(application.load(uid));
  // Added by a second save, so that there is a setting row for the removal to delete. The tag came
  // with the first save.
  application.addProperty(Property("p").appendValue("1"));
  application.save();

  LogCapture log;
  ApplicationDBOImp transient(context);
  // The guard throws before anything is logged, in contrast to save(), which logs its refusal and
  // a rollback.
  EXPECT_EQ(kTransient, xibMessageOf([&] { transient.remove(); }));
  EXPECT_TRUE(log.lines().empty());

  application.remove();
  EXPECT_TRUE(application.removed);
  // The one row left is the master.
  EXPECT_EQ(1, count("xib_application"));
  EXPECT_EQ(
      0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'"));
  EXPECT_EQ(0, count("xib_registry_object_tag"));
  EXPECT_EQ(0, count("xib_registry_object_setting"));
  EXPECT_FALSE(ApplicationDBOImp(context).load(uid));

  EXPECT_EQ(kTransient, xibMessageOf([&] { application.remove(); }));
  EXPECT_EQ(kTransient, xibMessageOf([&] { application.save(); }));
  // Covers the whole test since the capture began: the successful removal and both refused ones
  // logged nothing, so the two lines come from the last save.
  EXPECT_EQ(
      Lines({std::string("ApplicationDBOImp::save catch Xib Controller exception:") + kTransient,
             "Session rollback"}),
      log.lines());
}

// A resource row that refers to the application makes its deletion fail. remove() must then pass
// the exception on, roll back and leave the object marked as not removed, so that it still matches
// the stored row.
TEST_F(ApplicationDBOTest, RemovalStillInUseIsRefusedAndRolledBack) {
  const std::string uid = saveApplication(package, configuration);
  ApplicationDBOImp application(context);
  ASSERT_TRUE(application.load(uid));
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + createGUID() +
                   "', 'xib.resource')");
  // Uses the application's row id from getId(), not its UID, and LAST_INSERT_ID() for the registry
  // object inserted just before.
  registry.execute(
      "INSERT INTO xib_resource (registry_object_id, app_id, service_id) VALUES "
      "(LAST_INSERT_ID(), " +
      std::to_string(application.getId()) + ", 's')");
  LogCapture log;
  // The exact exception type is left open; the log line below shows that it was not handled as a
  // Xib Controller exception.
  EXPECT_ANY_THROW(application.remove());
  EXPECT_EQ(Lines({"ApplicationDBOImp::remove catch uknown exception", "Session rollback"}),
            log.lines());
  EXPECT_FALSE(application.removed);
  EXPECT_TRUE(ApplicationDBOImp(context).load(uid));
}

// removeAll() works on a new object that was never loaded. Packages share xib_registry_object with
// applications, so the deletion must be limited by type: the fixture's package row has to remain.
TEST_F(ApplicationDBOTest, RemoveAllDeletesEveryApplicationOnly) {
  saveApplication(package, configuration, {{"t", "1"}});
  saveApplication(package, configuration);
  ApplicationDBOImp(context).removeAll();
  EXPECT_EQ(0, count("xib_application"));
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.application'"));
  EXPECT_EQ(1, count("xib_registry_object WHERE type = 'xib.package'"));
  EXPECT_EQ(1, count("xib_package_configuration WHERE uid = '" + configuration + "'"));
}

// Stores three applications that differ in package, configuration, tags, state and master, so that
// a filter on any one of these selects a known subset.
class ApplicationQueryTest : public ApplicationDBOTest {
 protected:
  void SetUp() override {
    // The versions surround the filter value 2.0-1. 1.9-5 lies below it despite the higher
    // release, 2.0-1 equals it, and 2.1-0 lies above it despite the lower release. Version must
    // therefore be compared before release.
    old = addPackage("1.9", "5");
    exact = addPackage("2.0", "1");
    newer = addPackage("2.1", "0");
    otherConfiguration = addConfiguration();
    a = saveApplication(old, configuration, {{"owner", "alice"}, {"plan", "gold"}});
    b = saveApplication(exact, configuration, {{"owner", "alice"}, {"plan", "free"}}, false);
    // Saved last because its master, the first application, must already be stored for the
    // reference to be kept.
    c = saveApplication(newer, otherConfiguration, {{"owner", "bob"}}, true, a);
  }

  // Returns the UIDs as a set, since the order of results is not part of what is checked. The
  // failed insert of a repeated UID exposes an application returned twice, which a set alone would
  // hide.
  std::set<std::string> find(const ApplicationDBOFilter& filter) {
    ApplicationDBO::List list;
    ApplicationDBOImp(context).query(list, filter);
    std::set<std::string> uids;
    for (const auto& application : list) {
      EXPECT_TRUE(uids.insert(application->getUID()).second);
    }
    EXPECT_EQ(list.size(), uids.size());
    return uids;
  }

  std::string old, exact, newer, otherConfiguration, a, b, c;
};

// Criteria are combined, so an application must meet all of them; different tag names narrow the
// result. A second value for the same tag name replaces the first: alice followed by bob finds
// just bob's application. An unknown UID gives an empty result and no error.
TEST_F(ApplicationQueryTest, FilterCriteria) {
  using Set = std::set<std::string>;
  struct Case {
    const char* name;
    ApplicationDBOFilter filter;
    Set expected;
  } cases[] = {
      {"none", ApplicationDBOFilter(), {a, b, c}},
      {"uid", ApplicationDBOFilter().UID(b), {b}},
      {"unknown uid", ApplicationDBOFilter().UID(createGUID()), {}},
      {"master", ApplicationDBOFilter().masterUID(a), {c}},
      {"unknown master", ApplicationDBOFilter().masterUID(createGUID()), {}},
      {"package", ApplicationDBOFilter().packageUID(exact), {b}},
      {"configuration", ApplicationDBOFilter().packageConfigurationUID(configuration), {a, b}},
      {"enabled", ApplicationDBOFilter().enabled(true), {a, c}},
      {"disabled", ApplicationDBOFilter().enabled(false), {b}},
      {"one tag", ApplicationDBOFilter().tagValue("owner", "alice"), {a, b}},
      {"two tags", ApplicationDBOFilter().tagValue("owner", "alice").tagValue("plan", "gold"), {a}},
      {"tag replaced",
       ApplicationDBOFilter().tagValue("owner", "alice").tagValue("owner", "bob"),
       {c}},
      {"min version", ApplicationDBOFilter().minVersion("2.0-1"), {b, c}},
      {"min version all", ApplicationDBOFilter().minVersion("1.0-1"), {a, b, c}},
      {"combined",
       ApplicationDBOFilter()
           .packageConfigurationUID(configuration)
           .enabled(true)
           .tagValue("owner", "alice"),
       {a}},
      {"hostile text", ApplicationDBOFilter().UID("' OR '1'='1"), {}},
  };
  // The loop variable hides the fixture member of the same name inside the loop. The expected sets
  // were filled in before this point, so they hold the application UIDs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, find(c.filter));
  }
}

// query() adds to the list it is given and does not clear it. The unsaved object placed there
// first must stay at index 0, and the found application must follow it fully loaded, with its
// references and tags.
TEST_F(ApplicationQueryTest, ResultsAreLoadedAndAppended) {
  ApplicationDBO::List list{std::make_shared<ApplicationDBOImp>(context)};
  ApplicationDBOImp(context).query(list, ApplicationDBOFilter().UID(c));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("", list[0]->getUID());
  EXPECT_EQ(c, list[1]->getUID());
  EXPECT_EQ(a, list[1]->getMasterUID());
  EXPECT_EQ(newer, list[1]->getPackageUID());
  EXPECT_EQ(otherConfiguration, list[1]->getPackageConfigurationUID());
  EXPECT_EQ(Tags({{"owner", "bob"}}), list[1]->getTags());
}

// Adds resources with setting rows to two stored applications, so that sums can be checked for
// leaks between applications, services and property names.
class AggregationTest : public ApplicationDBOTest {
 protected:
  // A resource of `application` with the values of property `name`; returns its UID.
  std::string addResource(std::int32_t application, const std::string& service,
                          const std::string& name, const std::vector<std::string>& values) {
    const std::string uid = createGUID();
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
                     "', 'xib.resource')");
    // Kept in a variable because the resource insert below changes LAST_INSERT_ID(), and each
    // setting row needs the registry object's id.
    const std::string object = std::to_string(registry.queryInt("SELECT LAST_INSERT_ID()"));
    registry.execute("INSERT INTO xib_resource (registry_object_id, app_id, service_id) VALUES (" +
                     object + ", " + std::to_string(application) + ", '" + service + "')");
    // The index is written as order_num, which keeps the values of one property apart and in the
    // order given. An empty vector yields a resource without settings.
    for (std::size_t i = 0; i < values.size(); ++i) {
      registry.execute(
          "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
          "VALUES (" +
          object + ", '" + name + "', '" + values[i] + "', " + std::to_string(i) + ")");
    }
    return uid;
  }

  // Default initialisers of a derived class run after the base class is built, so the context,
  // package and configuration are ready when this lambda stores the application.
  std::shared_ptr<ApplicationDBOImp> application = [this] {
    auto stored = newApplication(package, configuration);
    stored->save();
    return stored;
  }();
  // Has the same package and configuration as the first application, so only the application id
  // separates their resources.
  std::shared_ptr<ApplicationDBOImp> other = [this] {
    auto stored = newApplication(package, configuration);
    stored->save();
    return stored;
  }();
};

// Only texts that are whole positive integers within range count; an explicit plus sign is
// allowed. Leading spaces, fractions, exponents, negative numbers and numbers that do not fit add
// nothing. Bad values are skipped singly, so one of them does not spoil the rest of its resource.
TEST_F(AggregationTest, SumsPositiveIntegersOfTheApplicationsResources) {
  const std::int32_t id = application->getId();
  addResource(id, "db", "size", {"5", "x"});
  // Contributes 7 + 100, since -3 is ignored. Its UID is kept so that the second sum can leave
  // this resource out.
  const std::string excluded = addResource(id, "db", "size", {"-3", "7", "100"});
  // Of these seven values just +8 counts.
  addResource(id, "db", "size", {"", "+8", " 9", "1.5", "0", "1e3", "99999999999999999999"});
  addResource(id, "db", "other", {"1000"});
  addResource(id, "web", "size", {"1000"});
  addResource(other->getId(), "db", "size", {"1000"});

  // That makes 120. With the excluded resource left out, 13 remains. The three resources holding
  // 1000 differ in property, service or application, so any one of them leaking in would be
  // obvious.
  EXPECT_EQ(5 + 7 + 100 + 8, application->getResourcePropertyAggregatedValue("db", "size", ""));
  EXPECT_EQ(5 + 8, application->getResourcePropertyAggregatedValue("db", "size", excluded));
  EXPECT_EQ(0, application->getResourcePropertyAggregatedValue("mail", "size", ""));
  EXPECT_EQ(0, application->getResourcePropertyAggregatedValue("db", "' OR 1=1 --", ""));
}

// The sum must stop at the largest 64-bit value and never wrap to a negative number.
TEST_F(AggregationTest, SaturatesAtTheLargestInt64) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The largest value plus 1 would overflow by exactly one, so the result has to stay at the
  // maximum.
  addResource(application->getId(), "db", "size", {"9223372036854775807", "1"});
  EXPECT_EQ(max, application->getResourcePropertyAggregatedValue("db", "size", ""));
  // Reaches the maximum exactly, without overflowing: 9223372036854775806 + 1, with -5 ignored.
  // Subtracting the negative value would give a smaller result.
  addResource(other->getId(), "db", "size", {"9223372036854775806", "-5", "1"});
  EXPECT_EQ(max, other->getResourcePropertyAggregatedValue("db", "size", ""));
  // Twice 2^62 is 2^63, one more than the maximum, although neither value is near the limit by
  // itself.
  addResource(other->getId(), "web", "size", {"4611686018427387904", "4611686018427387904"});
  EXPECT_EQ(max, other->getResourcePropertyAggregatedValue("web", "size", ""));
  // One past the largest value reads as 0.
  addResource(other->getId(), "mail", "size", {"9223372036854775808", "2"});
  // Had the oversized value been cut down to the maximum instead, the sum would be the maximum and
  // not 2. Saturation applies to the sum, not to the reading of single values.
  EXPECT_EQ(2, other->getResourcePropertyAggregatedValue("mail", "size", ""));
}

// ---- the handle, its accessor and its browser

class ApplicationHandleTest : public ApplicationDBOTest {
 protected:
  // Nothing is stored until save(). Returning by value is fine because copies of a handle share
  // one underlying application.
  Application newHandle(const std::string& packageUID, const std::string& configurationUID) {
    Application application(config);
    application.setPackageUID(packageUID);
    application.setDefaultConfiguration(configurationUID);
    return application;
  }

  // Reads from the browser's current position to its end, so a second call returns nothing unless
  // reset() comes between. The limit of 100 ends the loop if hasNext() never turns false.
  std::vector<std::string> all(ApplicationBrowser& browser) {
    std::vector<std::string> uids;
    for (int i = 0; browser.hasNext() && i < 100; ++i) uids.push_back(browser.next().getUID());
    return uids;
  }

  // Initialised after the base class, so the registry it describes already exists.
  RegistryConfiguration config = xibtest::configurationFor(registry);
};

TEST_F(ApplicationHandleTest, SaveLoadAndSharedCopies) {
  Application application = newHandle(package, configuration);
  // The copy refers to the same application: the tags and UID set through it are what the original
  // saves below.
  Application copy = application;
  copy.addTags({{"k", "1"}, {"k", "1"}});
  const std::string uid = createGUID();
  ApplicationAccessor::setUID(copy, uid);
  EXPECT_EQ(uid, application.getUID());
  EXPECT_EQ("xib.application", application.getType());
  EXPECT_TRUE(application.isEnabled());
  EXPECT_EQ(uid, application.save());

  Application loaded(config);
  EXPECT_FALSE(loaded.load(createGUID()));
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(package, loaded.getPackageUID());
  EXPECT_EQ(configuration, loaded.getDefaultConfiguration());
  EXPECT_EQ("", loaded.getMasterUID());
  EXPECT_EQ(Tags({{"k", "1"}, {"k", "1"}}), loaded.getTags());

  // Saving an empty tag list must delete the stored tags, not leave them as they were.
  loaded.setTags({});
  loaded.save();
  EXPECT_EQ(0, count("xib_registry_object_tag"));
  loaded.setTags({{"a", "b"}});
  // Also discards the tag set just before, which was never saved, so only the one added next may
  // reach the database.
  loaded.clearTags();
  loaded.addTags({{"c", "d"}});
  // Reloads the stored record through a handle that is not shared with `loaded`. The unsaved tags
  // in `loaded` must survive this and be written by the next save.
  copy.load(uid);
  loaded.save();
  Application again(config);
  ASSERT_TRUE(again.load(uid));
  EXPECT_EQ(Tags({{"c", "d"}}), again.getTags());

  // Assignment shares, and assigning a handle to itself keeps it.
  Application other(config);
  other = again;
  other = *&other;
  EXPECT_EQ(uid, other.getUID());

  EXPECT_EQ("Invalid UUID 'nope'.",
            xibMessageOf([&] { ApplicationAccessor::setUID(other, "nope"); }));
  // A rejected UID leaves the previous one in place.
  EXPECT_EQ(uid, other.getUID());
}

// The constructor takes over the package's UID, and with a third argument the master's UID too.
// The configuration is not derived from the package and has to be set before each save.
TEST_F(ApplicationHandleTest, MadeFromAPackageAndAMaster) {
  Xib::Registry::Package stored(config);
  ASSERT_TRUE(stored.load(package));
  Application master(config, stored);
  EXPECT_EQ(package, master.getPackageUID());
  EXPECT_EQ("", master.getMasterUID());
  master.setDefaultConfiguration(configuration);
  // The master is saved before the add-on is made from it, so that its UID exists and can be
  // resolved to a stored row.
  const std::string masterUID = master.save();

  Application addOn(config, stored, master);
  EXPECT_EQ(package, addOn.getPackageUID());
  EXPECT_EQ(masterUID, addOn.getMasterUID());
  addOn.setDefaultConfiguration(configuration);
  addOn.save();
  Application loaded(config);
  ASSERT_TRUE(loaded.load(addOn.getUID()));
  EXPECT_EQ(masterUID, loaded.getMasterUID());
  EXPECT_EQ(package, loaded.getPackageUID());

  // Finds the add-on alone: the master has no master of its own and so does not match.
  ApplicationBrowser addOns(config, ApplicationBrowser::Filter().masterUID(masterUID));
  addOns.browse();
  EXPECT_EQ(std::vector<std::string>{addOn.getUID()}, addOns.getUIDs());
}

// The handle wraps the database object's save in a transaction of its own. The refusal is logged
// first by the inner level and then by the outer one, and the message reaches the caller
// unchanged.
TEST_F(ApplicationHandleTest, RefusedSaveLogsBothLevelsAndLeavesNoRow) {
  const std::string unknown = createGUID();
  Application application = newHandle(package, unknown);
  application.addTags({{"t", "v"}});
  LogCapture log;
  const std::string message = "Package configuration '" + unknown + "' does not exist.";
  EXPECT_EQ(message, xibMessageOf([&] { application.save(); }));
  EXPECT_EQ(Lines({"ApplicationDBOImp::save catch Xib Controller exception:" + message,
                   "Session rollback",
                   "Application::Impl::save catch Xib Controller exception:" + message,
                   "Transaction rollback"}),
            log.lines());
  EXPECT_EQ(0, count("xib_application"));
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.application'"));
  EXPECT_EQ(0, count("xib_registry_object_tag"));

  // Once the configuration exists the same handle saves.
  registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('late')");
  // Gives the configuration exactly the UID that the refused handle still carries, so the handle
  // needs no new setting before it saves again.
  registry.execute("INSERT INTO xib_package_configuration (uid, series_id) VALUES ('" + unknown +
                   "', LAST_INSERT_ID())");
  EXPECT_FALSE(application.save().empty());
  EXPECT_EQ(1, count("xib_application"));
}

// A save inside an open transaction joins it instead of committing by itself. The outer
// transaction alone decides whether the application is kept.
TEST_F(ApplicationHandleTest, SaveInsideAnOuterTransactionWaitsForItsCommit) {
  std::string uid;
  {
    Xib::Controller::Transaction outer(
        Xib::Controller::Registry::StorageDescriptor(config.getDBParams()));
    uid = newHandle(package, configuration).save();
    // The count does not see the application yet, because the row has not been committed.
    EXPECT_EQ(0, count("xib_application"));
    outer.commit();
  }
  EXPECT_EQ(1, count("xib_application"));
  {
    Xib::Controller::Transaction outer(
        Xib::Controller::Registry::StorageDescriptor(config.getDBParams()));
    newHandle(package, configuration).save();
    // Not committed: rolled back when it ends.
  }
  // Still just the first application, as the second went away with its uncommitted transaction.
  EXPECT_EQ(1, count("xib_application"));
  EXPECT_TRUE(Application(config).load(uid));
}

// Threads saving at once, each in its own transaction, every other save refused: the refused
// ones leave nothing, the others load back whole.
TEST_F(ApplicationHandleTest, ConcurrentSavesWithRefusals) {
  // Even steps (0, 2, 4) name the real package and odd steps (1, 3, 5) a missing one. Each thread
  // thus has 3 saves and 3 refusals, which makes 12 applications in all.
  const int kThreads = 4, kEach = 6;
  // Both vectors are sized before the threads start, and each thread touches just its own element,
  // so no lock is needed. Growing them from the threads would break that.
  std::vector<std::vector<std::string>> saved(kThreads);
  std::vector<int> refused(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The references stay valid
    // because all threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Application application(config);
        application.setPackageUID(i % 2 == 0 ? package : "missing-" + std::to_string(t));
        application.setDefaultConfiguration(configuration);
        application.addTags({{"thread", std::to_string(t)}});
        try {
          // Declared inside the try block, so a refused save ends the transaction while the
          // exception leaves the block, before the handler counts it and the next round opens a
          // new one.
          Xib::Controller::Transaction transaction(
              Xib::Controller::Registry::StorageDescriptor(config.getDBParams()));
          saved[t].push_back(application.save());
          transaction.commit();
        } catch (const Xib::Util::Exception&) {
          ++refused[t];
        }
      }
      // Called on the worker thread itself, after its last transaction. The call in TearDown() is
      // made from the test's main thread.
      Xib::Controller::resetTransactionContext();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(kEach / 2, refused[t]);
    // Stops at once on a wrong number, before the loop below loads the recorded UIDs.
    ASSERT_EQ(static_cast<std::size_t>(kEach / 2), saved[t].size());
    for (const std::string& uid : saved[t]) {
      Application loaded(config);
      ASSERT_TRUE(loaded.load(uid));
      EXPECT_EQ(Tags({{"thread", std::to_string(t)}}), loaded.getTags());
    }
  }
  EXPECT_EQ(kThreads * kEach / 2, count("xib_application"));
  // Each saved application carries one tag, so the number equals that of the applications. A
  // higher one would mean tags left behind by refused saves.
  EXPECT_EQ(kThreads * kEach / 2, count("xib_registry_object_tag"));
}

TEST_F(ApplicationHandleTest, RemoveAndRemoveAll) {
  Application first = newHandle(package, configuration);
  const std::string uid = first.save();
  newHandle(package, configuration).save();
  LogCapture log;
  Application transient(config);
  // The handle logs this refusal, although the database object's own guard is silent, because the
  // handle opens a transaction that it has to roll back.
  EXPECT_EQ(kTransient, xibMessageOf([&] { transient.remove(); }));
  EXPECT_EQ(
      Lines({std::string("Application::Impl::remove catch Xib Controller exception:") + kTransient,
             "Transaction rollback"}),
      log.lines());
  first.remove();
  EXPECT_FALSE(Application(config).load(uid));
  EXPECT_EQ(1, count("xib_application"));
  // Takes the configuration and no handle, and must also remove the registry objects of the
  // applications, as the last check shows.
  ApplicationAccessor::removeAll(config);
  EXPECT_EQ(0, count("xib_application"));
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.application'"));
}

TEST_F(ApplicationHandleTest, AggregationThroughTheHandle) {
  Application application = newHandle(package, configuration);
  application.save();
  // Loaded only to learn the row id, which the resource row needs in its app_id column.
  ApplicationDBOImp stored(context);
  ASSERT_TRUE(stored.load(application.getUID()));
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('r-1', 'xib.resource')");
  registry.execute(
      "INSERT INTO xib_resource (registry_object_id, app_id, service_id) VALUES "
      "(LAST_INSERT_ID(), " +
      std::to_string(stored.getId()) + ", 'db')");
  // The derived table supplies four values with their order numbers. The WHERE clause picks a
  // single registry object, so exactly four setting rows are inserted.
  registry.execute(
      "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, "
      "order_num) SELECT id, 'size', v, n FROM xib_registry_object, (SELECT '5' v, 0 "
      "n UNION ALL SELECT 'x', 1 UNION ALL SELECT '-3', 2 UNION ALL SELECT '7', 3) s "
      "WHERE uid = 'r-1'");
  // 5 + 7 = 12, as x and -3 add nothing. Leaving out the only resource gives 0 in the next check.
  EXPECT_EQ(12, application.getResourcePropertyAggregatedValue("db", "size", ""));
  EXPECT_EQ(0, application.getResourcePropertyAggregatedValue("db", "size", "r-1"));
}

// Making a browser does not run the query; until browse() is called it is empty. Stepping past the
// end throws, both before the first browse and after the last object.
TEST_F(ApplicationHandleTest, BrowserSteppingResetAndRepeatedBrowse) {
  const std::string a = newHandle(package, configuration).save();
  const std::string b = newHandle(package, configuration).save();
  ApplicationBrowser::Filter filter;
  ApplicationBrowser browser(config, filter);
  EXPECT_FALSE(browser.hasNext());
  try {
    browser.next();
    ADD_FAILURE() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Browser is already placed on the last object.", e.what());
    // The debug text is compared in full, including its number, so it must stay the same even if
    // the code that throws moves.
    EXPECT_STREQ("[Registry\\ApplicationBrowser:173]", e.debug_info());
  }

  browser.browse();
  std::vector<std::string> found = all(browser);
  // Both lists are sorted because the browser's order is not part of what is tested.
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, found);
  // getUIDs() gives the whole result whatever the position: the browser has just been read to its
  // end.
  EXPECT_EQ(2u, browser.getUIDs().size());
  EXPECT_EQ("Browser is already placed on the last object.", xibMessageOf([&] { browser.next(); }));
  browser.reset();
  EXPECT_EQ(2u, all(browser).size());
  // A second browse() adds its results to those already held, so 2 + 2 = 4 UIDs are listed. Use a
  // new browser to get a fresh result.
  browser.browse();
  EXPECT_EQ(4u, browser.getUIDs().size());

  // A handle from the browser is a full handle on the stored record.
  ApplicationBrowser one(config, ApplicationBrowser::Filter().UID(a));
  one.browse();
  ASSERT_TRUE(one.hasNext());
  Application found0 = one.next();
  EXPECT_EQ(configuration, found0.getDefaultConfiguration());
  found0.addTags({{"seen", "yes"}});
  found0.save();
  // A separate query finds the application by its new tag, which proves that the change made
  // through the browser's handle was stored.
  ApplicationBrowser tagged(config, ApplicationBrowser::Filter().tagValue("seen", "yes"));
  tagged.browse();
  EXPECT_EQ(std::vector<std::string>{a}, tagged.getUIDs());
}

// Copies of a filter share one set of criteria, and a browser reads them when it browses. Changing
// any copy before browse() therefore changes the result: with 2.0-0 as minimum, the 1.0-1 package
// drops out and 3.0-2 stays.
TEST_F(ApplicationHandleTest, BrowserFilterSharesItsCriteria) {
  const std::string other = addPackage("3.0", "2");
  const std::string a = newHandle(package, configuration).save();
  const std::string b = newHandle(other, configuration).save();

  ApplicationBrowser::Filter filter;
  ApplicationBrowser browser(config, filter);
  ApplicationBrowser::Filter copy = filter;
  // Set after the browser was made, through a copy: the browser asks for it.
  copy.minVersion("2.0-0");
  browser.browse();
  EXPECT_EQ(std::vector<std::string>{b}, browser.getUIDs());
  EXPECT_TRUE(filter.getDBOFilter().hasMinVersion());

  ApplicationBrowser byPackage(config,
                               ApplicationBrowser::Filter().packageUID(package).enabled(true));
  byPackage.browse();
  EXPECT_EQ(std::vector<std::string>{a}, byPackage.getUIDs());
  // A package's UID given as a configuration matches no application. The browser is then empty
  // after browsing, without an error.
  ApplicationBrowser none(config, ApplicationBrowser::Filter().packageConfigurationUID(package));
  none.browse();
  EXPECT_TRUE(none.getUIDs().empty());
  EXPECT_FALSE(none.hasNext());
}

// ---- the properties of an applied configuration

class AppliedSettingsTest : public ApplicationDBOTest {
 protected:
  void TearDown() override {
    // The key is cleared first and the base class is called afterwards. Without that call the
    // transaction context would not be reset for these tests.
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
    ApplicationDBOTest::TearDown();
  }

  // AES-128 takes a 16-byte key. The bytes run from 0x40 to 0x4f, so results are reproducible
  // apart from the initialisation vector.
  static void installKey() {
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
  }

  // Three settings cover the different cases: a password with two equal values, a text with a UUID
  // of its own, and a setting without a value. The equal passwords allow a test to see whether
  // their encrypted forms differ.
  Xib::Controller::SettingMap settings() {
    const Xib::Meta::PackageInfo info = settingstest::package(
        {{"svc", ""}},
        "<setting id=\"admin_password\" type=\"password\"/>"
        "<setting id=\"title\" type=\"string\" uniq=\"global\" uuid=\"u-title\"/>"
        "<setting id=\"empty\" type=\"string\"/>");
    const auto metas = info.globalSettingsMetaRecursive();
    Xib::Controller::ModifiableSettingMap map;
    map.insert("admin_password",
               settingstest::setting(metas["admin_password"], {"s3cret", "s3cret"}));
    map.insert("title", settingstest::setting(metas["title"], {"Blog"}));
    map.insert("empty", settingstest::setting(metas["empty"]));
    return map;
  }
};

TEST_F(AppliedSettingsTest, OnePropertyPerSettingWithItsUuid) {
  installKey();
  const Xib::Controller::SettingMap map = settings();
  const PropertySet properties = Xib::Registry::applicationPropertiesOf(map);
  ASSERT_EQ(3u, properties.size());
  const Property* title = properties.get("title");
  ASSERT_NE(nullptr, title);
  EXPECT_EQ(map["title"].getMeta().uuid(), title->getUUID());
  EXPECT_EQ("u-title", title->getUUID());
  // A setting without values still becomes a property, with size 0. It is therefore counted among
  // the three properties but produces no row when stored.
  EXPECT_EQ(0u, properties.get("empty")->size());
  // No key installed: a password is refused, never handed on in clear.
  Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  EXPECT_THROW(Xib::Registry::applicationPropertiesOf(map),
               Velmora::SymmetricEncryption::Exception);
  // Succeeds although the key has just been cleared, since an empty map holds no password to
  // encrypt.
  EXPECT_TRUE(
      Xib::Registry::applicationPropertiesOf(Xib::Controller::ModifiableSettingMap()).empty());
}

// Follows encrypted passwords into the setting rows and back. The values are encrypted when the
// properties are made, before save(), and are stored in that form.
TEST_F(AppliedSettingsTest, PasswordIsEncryptedAtRest) {
  installKey();
  const PropertySet properties = Xib::Registry::applicationPropertiesOf(settings());
  auto application = newApplication(package, configuration);
  // setProperties() replaces the whole set, so this earlier property must not be found after
  // loading.
  application->addProperty(Property("stale").appendValue("gone"));
  application->setProperties(properties);
  const std::int32_t id = application->save();

  // Sorting by name and then by order number puts the two password values in rows 0 and 1 and the
  // title in row 2.
  const Rows rows = registry.queryRows(
      "SELECT S.name, S.value FROM xib_registry_object_setting S JOIN xib_application A ON "
      "A.registry_object_id = S.registry_object_id WHERE A.id = " +
      std::to_string(id) + " ORDER BY S.name, S.order_num");
  // Two password values and one title make three rows; the setting without a value adds none.
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("admin_password", rows[0][0]);
  EXPECT_EQ("admin_password", rows[1][0]);
  for (int i = 0; i < 2; ++i) {
    // A position of 0 means that the stored text begins with the cipher's marker, which is what
    // sets an encrypted value apart from a plain one.
    EXPECT_EQ(0u, rows[i][1].find("$AES-128-CBC$")) << rows[i][1];
    EXPECT_EQ(std::string::npos, rows[i][1].find("s3cret"));
    EXPECT_EQ("s3cret", Xib::Registry::DBAccess::revealPasswordValue(rows[i][1]));
  }
  // Each value has its own initialisation vector.
  EXPECT_NE(rows[0][1], rows[1][1]);
  EXPECT_EQ(Rows({{"title", "Blog"}}), Rows({rows[2]}));

  ApplicationDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(application->getUID()));
  EXPECT_EQ(nullptr, loaded.getProperties().get("stale"));
  // Loading does not decrypt: the property holds the same text as the row, and
  // revealPasswordValue() is needed to read the password.
  EXPECT_EQ(rows[0][1], loaded.getProperties().get("admin_password")->getValue(0));
}

// Goes through the whole path: a package with a descriptor on disk, a stored configuration with
// global settings, and an application that takes these over as its properties. It then checks that
// a failed apply changes nothing and that an empty configuration clears the properties.
TEST_F(AppliedSettingsTest, ApplyingAStoredConfiguration) {
  installKey();
  // Stays in scope for the whole test, because the stored package refers to the descriptor by its
  // path.
  xibtest::PackageDescriptorFile descriptor{
      "pkg-apply", "1.0", "1",
      "<setting id=\"admin_password\" type=\"password\"/><setting id=\"title\" type=\"string\"/>",
      "<service id=\"web\" class=\"service\"><settings/></service>"};
  const std::int32_t series = xibtest::insertSeries(registry, "pkg-apply", "Apply");
  const xibtest::TestPackage stored = xibtest::insertPackage(
      registry, createGUID(), series, "1.0", "1", descriptor.path(), {{"web", "web.type"}});
  const RegistryConfiguration config = xibtest::configurationFor(registry);

  const Xib::Meta::PackageInfo info = Xib::Meta::getPackageInfo(descriptor.path());
  const auto metas = info.globalSettingsMetaRecursive();
  Xib::Controller::ModifiableSettingMap values;
  values.insert("admin_password",
                settingstest::setting(metas["admin_password"], {"S3cret!", "S3cret!"}));
  values.insert("title", settingstest::setting(metas["title"], {"Shop"}));
  Xib::Registry::PackageConfiguration filled(config, stored.uid);
  filled.setGlobalSettings(values);
  filled.save();
  // Belongs to the same package but is given no global settings. It is used at the end to clear
  // the application's properties.
  Xib::Registry::PackageConfiguration empty(config, stored.uid);
  empty.save();

  Application application(config);
  application.setPackageUID(stored.uid);
  application.setDefaultConfiguration(filled.getUID());
  // Separate from setDefaultConfiguration(), which only records the reference: this call copies
  // the configuration's global settings into the application's properties. Both take effect in the
  // database with save().
  application.applyConfiguration(filled);
  const std::string uid = application.save();

  const Rows rows = registry.queryRows(
      "SELECT S.name, S.value FROM xib_registry_object_setting S JOIN xib_registry_object O ON "
      "O.id = S.registry_object_id WHERE O.uid = '" +
      uid + "' ORDER BY S.name, S.order_num");
  // Two rows for the password and one for the title, the same layout as when properties are set
  // directly.
  ASSERT_EQ(3u, rows.size()) << ::testing::PrintToString(rows);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ("admin_password", rows[i][0]);
    EXPECT_EQ(0u, rows[i][1].find("$AES-128-CBC$")) << rows[i][1];
    EXPECT_EQ("S3cret!", Xib::Registry::DBAccess::revealPasswordValue(rows[i][1]));
  }
  EXPECT_NE(rows[0][1], rows[1][1]);
  EXPECT_EQ((std::vector<std::string>{"title", "Shop"}), rows[2]);

  // A configuration without global settings leaves no properties.
  Application loaded(config);
  ASSERT_TRUE(loaded.load(uid));
  // Without the key the stored passwords cannot be read: the properties stay as they were.
  Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  EXPECT_THROW(loaded.applyConfiguration(filled), Velmora::SymmetricEncryption::NoCurrentKey);
  // Saving after the failed apply writes the properties the object still holds. The three rows
  // show that it did not clear them before the exception.
  loaded.save();
  EXPECT_EQ(3, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting S JOIN "
                                 "xib_registry_object O ON O.id = S.registry_object_id WHERE "
                                 "O.uid = '" +
                                 uid + "'"));
  // Works without a key because this configuration has no password to read. Applying replaces the
  // properties and does not merge them, so the save that follows deletes all three rows.
  loaded.applyConfiguration(empty);
  loaded.save();
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting S JOIN "
                                 "xib_registry_object O ON O.id = S.registry_object_id WHERE "
                                 "O.uid = '" +
                                 uid + "'"));
}

}  // namespace
