// The package database object against the harness's server: series found or created by the
// first version, add-ons adopted by a master saved later, updates that write only locations
// and new services, the query criteria, removal, and saves that fail or race.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "registry/dba_sqlweave/PackageDBOImp.h"
#include "registry/dba_sqlweave/PackageSeries.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/PackageServiceDBO.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Registry::PackageDBO;
using Xib::Registry::PackageDBOFilter;
using Xib::Registry::PackageServiceDBO;
using Xib::Registry::PackageServiceDBOFilter;
using Xib::Registry::DBAccess::PackageDBOImp;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Rows = std::vector<std::vector<std::string>>;
using Strings = std::vector<std::string>;

// Each test runs on a registry of its own: ScratchRegistry supplies the connection parameters, the
// factory is built from them, and the package objects get the factory's context. Tests write
// through those objects and check the rows with plain SQL through registry, so that a write and a
// read that are wrong in the same way cannot hide each other.
class PackageDBOTest : public ::testing::Test {
 protected:
  // Clears whatever transaction state a test leaves behind, also when an assertion ended it early.
  // Threads started by a test call the same function themselves before they end.
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  // Called from the initializer of factory, while the fixture is still being built, so it may use
  // only registry, which is declared first.
  std::map<std::string, std::string> parameters() const {
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  // Builds the object in memory only; nothing reaches the database until save(). An empty
  // packageID stands for a package without an ID of its own, which is then grouped by its name.
  std::shared_ptr<PackageDBOImp> package(const std::string& packageID, const std::string& name,
                                         const std::string& version, const std::string& release) {
    auto dbo = std::make_shared<PackageDBOImp>(context);
    dbo->setPackageID(packageID);
    dbo->setName(name);
    dbo->setVersion(version);
    dbo->setRelease(release);
    dbo->setSpecVersion("1.2");
    return dbo;
  }

  // The row id that save() returns is dropped here; tests that need it call package() and save()
  // themselves.
  std::shared_ptr<PackageDBOImp> saved(const std::string& packageID, const std::string& name,
                                       const std::string& version, const std::string& release) {
    auto dbo = package(packageID, name, version, release);
    dbo->save();
    return dbo;
  }

  // The table name goes into the SQL as it is, so pass only names written in the tests.
  long long count(const std::string& table) {
    return registry.queryInt("SELECT COUNT(*) FROM " + table);
  }

  // The column is SQL text, not a bound value. Pass isNull to tell a NULL column from an empty
  // text.
  std::string packageColumn(const std::string& column, std::int32_t id, bool* isNull = nullptr) {
    return registry.queryText(
        "SELECT " + column + " FROM xib_package WHERE id = " + std::to_string(id), isNull);
  }

  // The full versions a query returns, sorted (the database gives no order).
  Strings versionsOf(const PackageDBOFilter& filter) {
    // The sort is by text, not by version: "1.10-1" comes before "1.2-1". Expected lists must be
    // written in that order, although vercmp ranks 1.10 above 1.2.
    PackageDBO::List found;
    PackageDBOImp(context).query(found, filter);
    Strings versions;
    for (const auto& dbo : found) versions.push_back(dbo->getVersion() + "-" + dbo->getRelease());
    std::sort(versions.begin(), versions.end());
    return versions;
  }

  // The order of these members matters. They are initialized from top to bottom and each uses the
  // one before: factory needs the registry's parameters, context comes from factory, descriptor
  // from context. Destruction runs the other way, so the scratch registry goes last.
  ScratchRegistry registry;
  RdbmsDBOFactory factory{parameters()};
  RdbmsContext context = factory.getContext();
  // Transactions opened on this descriptor enclose the saves made through context; the rollback
  // and concurrency tests depend on that.
  const Xib::Controller::Registry::StorageDescriptor& descriptor = context.getStorageDescriptor();
};

TEST_F(PackageDBOTest, TheFirstVersionCreatesTheSeriesAndLaterOnesJoinIt) {
  // With no package ID, the name has to serve as the ID of the new series.
  auto first = package("", "Blog", "1.0", "1");
  EXPECT_EQ(0, first->getSeries());  // nothing stored, nothing read
  first->addService({"main", "web", "xib.blog"});
  first->addService({"db", "data", "xib.db"});
  first->addService({"db", "data2", "xib.db2"});  // same ID: replaced before the save
  // The id of the xib_package row, which is also the package_id of the service rows checked below.
  const std::int32_t id = first->save();
  EXPECT_GT(id, 0);
  // "Blog" fills all three columns: package ID, 1.0 name and commercial name. Only one row may
  // exist, since the query has no condition.
  EXPECT_EQ(Rows({{"Blog", "Blog", "Blog"}}),
            registry.queryRows("SELECT xib_package_id, xib10_name, commercial_name FROM "
                               "xib_package_series"));
  const std::string series = std::to_string(first->getSeries());
  EXPECT_EQ(series, registry.queryText("SELECT id FROM xib_package_series"));
  // Values that were not set are stored as NULL, not as empty texts or zeros. The load further
  // down turns them back into "" and 0.
  EXPECT_EQ(Rows({{series, "n", ScratchRegistry::kNull(), ScratchRegistry::kNull(),
                   ScratchRegistry::kNull()}}),
            registry.queryRows("SELECT series_id, is_addon, source_uri, master_series_id, "
                               "master_package_id FROM xib_package"));
  // Two rows for three addService calls: for "db" the later class "data2" is the one stored.
  EXPECT_EQ(Rows({{"db", "data2", "xib.db2"}, {"main", "web", "xib.blog"}}),
            registry.queryRows("SELECT service_id, service_class, resource_type FROM "
                               "xib_package_service WHERE package_id = " +
                               std::to_string(id) + " ORDER BY service_id"));
  EXPECT_EQ("xib.package", registry.queryText("SELECT type FROM xib_registry_object"));

  // A fresh object, so that the getters show what was read from the rows and not what first still
  // holds in memory.
  PackageDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(first->getUID()));
  EXPECT_EQ("Blog", loaded.getPackageID());  // the series' package ID
  EXPECT_EQ("Blog", loaded.getCommercialName());
  EXPECT_EQ("", loaded.getSourceURI());
  EXPECT_EQ("1.2", loaded.getSpecVersion());
  EXPECT_FALSE(loaded.isAddon());
  EXPECT_EQ(0, loaded.getMasterSeries());
  EXPECT_EQ(first->getSeries(), loaded.getSeries());

  // The same 1.0 name and the name as package ID join it; a package with an ID of its own
  // does not, though its name is that 1.0 name: it may be any vendor's.
  const auto byName = saved("", "Blog", "1.1", "1");
  // The name differs, yet it joins: its package ID equals the "Blog" that the series took from the
  // first package's name.
  const auto byPackageID = saved("Blog", "Renamed", "1.2", "1");
  const auto byXib10Name = saved("urn:blog", "Blog", "1.3", "1");
  // One series for "Blog" with three packages, and one for "urn:blog".
  EXPECT_EQ(2, count("xib_package_series"));
  for (const auto& dbo : {byName, byPackageID}) {
    EXPECT_EQ(first->getSeries(), dbo->getSeries());
  }
  EXPECT_NE(first->getSeries(), byXib10Name->getSeries());
  {
    // A series made by a package with an ID of its own: that ID, and the name as its 1.0 name.
    Xib::Controller::RdbmsSession session = context.getSession();
    // The series is read by its row id through a session of its own, which the surrounding block
    // closes before the next save.
    Xib::Registry::DBAccess::PackageSeries series(byXib10Name->getSeries());
    ASSERT_TRUE(series.load(session));
    EXPECT_EQ("urn:blog", series.getPackageID());
    EXPECT_EQ("Blog", series.getXib10Name());
    EXPECT_EQ("Blog", series.getCommercialName());
  }
  // Another package gets its own series, named by its package ID.
  const auto other = saved("urn:shop", "Shop", "1.0", "1");
  EXPECT_NE(first->getSeries(), other->getSeries());
  EXPECT_EQ("urn:shop", registry.queryText("SELECT xib_package_id FROM xib_package_series WHERE "
                                           "xib10_name = 'Shop'"));
}

TEST_F(PackageDBOTest, AddOnsAreAdoptedByAMasterSavedLater) {
  auto early = package("urn:addon", "Addon", "1.0", "1");
  // No package "urn:master" is stored yet, so there is no series to point to. The add-on is saved
  // with the master's package ID and match text, and the link by series stays NULL.
  early->setMaster("urn:master", "version >= '1.0'");
  EXPECT_TRUE(early->isAddon());
  early->save();
  bool isNull = false;
  EXPECT_EQ(Rows({{ScratchRegistry::kNull(), "urn:master", "version >= '1.0'", "y"}}),
            registry.queryRows("SELECT master_series_id, master_package_id, master_match, "
                               "is_addon FROM xib_package"));
  // A NULL master series reads as 0 in the object.
  EXPECT_EQ(0, early->getMasterSeries());
  // An add-on of another master is not adopted.
  auto stranger = package("urn:other-addon", "Other", "1.0", "1");
  stranger->setMaster("urn:nobody", "");
  stranger->save();

  // Saving the master also fills master_series_id in the add-on rows that wait for its package ID.
  // The early object in memory is not told, which is why it is read again below.
  const auto master = saved("urn:master", "Master", "2.0", "1");
  const std::string masterSeries = std::to_string(master->getSeries());
  // Must come before the late add-on is saved: until then just one row names this master, so the
  // query has a single answer.
  EXPECT_EQ(masterSeries, registry.queryText("SELECT master_series_id FROM xib_package WHERE "
                                             "master_package_id = 'urn:master'"));
  // Only the NULL flag is of interest, so the text is dropped. isNull starts as false and the
  // check cannot pass unless the query sets it.
  registry.queryText(
      "SELECT master_series_id FROM xib_package WHERE master_package_id = "
      "'urn:nobody'",
      &isNull);
  EXPECT_TRUE(isNull);
  PackageDBOImp reloaded(context);
  ASSERT_TRUE(reloaded.load(early->getUID()));
  EXPECT_EQ(master->getSeries(), reloaded.getMasterSeries());

  // An add-on saved after its master is linked at once.
  auto late = package("urn:addon", "Addon", "1.1", "1");
  // An empty match accepts any version of the master; the link to the series does not depend on
  // the match text.
  late->setMaster("urn:master", "");
  late->save();
  EXPECT_EQ(master->getSeries(), late->getMasterSeries());
  // Both versions share a series by their own package ID, whether or not the master was known when
  // they were saved.
  EXPECT_EQ(early->getSeries(), late->getSeries());
}

TEST_F(PackageDBOTest, AnUpdateWritesTheLocationsAndOnlyNewServices) {
  // The stored state that the second import must leave alone: name, version, source URI and the
  // service "main".
  auto imported = package("urn:app", "App", "1.0", "1");
  imported->addService({"main", "web", "xib.app"});
  imported->setSourceURI("http://example.test/app.zip");
  const std::int32_t id = imported->save();

  // A second import of the same version: filled from the descriptor, loaded, relocated.
  auto again = package("urn:app", "Changed", "9.9", "9");
  // Both services are added before the load and are still pending after it. "main" is already
  // stored and keeps its class "web", while "extra" is new and gets a row.
  again->addService({"main", "changed", "xib.changed"});
  again->addService({"extra", "cls", "xib.extra"});
  // The load replaces the descriptor's version 9.9-9 by the stored 1.0-1 and makes the next save
  // an update of that row.
  ASSERT_TRUE(again->load(imported->getUID()));
  // A name set after the load is not written by an update: the row still says "App".
  again->setName("Changed");
  // An empty source URI does not erase the stored one, whereas the three locations set below are
  // written.
  again->setSourceURI("");
  again->setContentRootURI("/repo/content");
  again->setArchiveURI("/repo/a.zip");
  again->setMetafileURI("/repo/content/APP-META.xml");
  // The same id comes back, which shows an update and not a second insert.
  EXPECT_EQ(id, again->save());
  EXPECT_EQ(1, count("xib_package"));
  // The column `release` needs its backquotes because RELEASE is a reserved word in MySQL.
  EXPECT_EQ(Rows({{"App", "1.0", "1", "http://example.test/app.zip", "/repo/content", "/repo/a.zip",
                   "/repo/content/APP-META.xml"}}),
            registry.queryRows("SELECT name, version, `release`, source_uri, content_root_uri, "
                               "archive_uri, metafile_uri FROM xib_package"));
  EXPECT_EQ(Rows({{"extra", "cls", "xib.extra"}, {"main", "web", "xib.app"}}),
            registry.queryRows("SELECT service_id, service_class, resource_type FROM "
                               "xib_package_service ORDER BY service_id"));
}

TEST_F(PackageDBOTest, QueryCriteria) {
  // Three versions in one series, chosen so that order by text and order by vercmp differ: vercmp
  // gives 1.2, 1.9, 1.10.
  const auto v12 = saved("urn:app", "App", "1.2", "1");
  const auto v110 = saved("urn:app", "App", "1.10", "1");
  const auto v193 = saved("urn:app", "App", "1.9", "3");
  // A package without an ID in a second series. It is the one that is disabled and the one that
  // has both tags.
  auto other = package("", "Old", "2.0", "1");
  other->setTags({{"env", "prod"}, {"tier", "1"}});
  other->disable();
  other->save();
  // The tag is added to a package already stored, so it is the update that has to write it.
  v12->addTag({"env", "prod"});
  v12->save();
  // Taken after the saves, since a package has no series before. The cases below capture both ids
  // by reference.
  const std::int32_t app = v12->getSeries();
  const std::int32_t old = other->getSeries();

  // One filter setup and the versions it must select. The name appears in the trace when the case
  // fails.
  struct Case {
    const char* name;
    std::function<void(PackageDBOFilter&)> set;
    Strings expected;
  };
  // A latest() query applies the maximum before it picks: below 1.9-3 the app series yields 1.9-3
  // rather than nothing, and 2.0-1 drops out. Bounds compare by vercmp, so 1.09-3 and 1.9-03 both
  // equal 1.9-3. A 1.0 name finds only a series made without an ID: "Old" is found, "App" is not.
  // Of series() and seriesID() the later call wins, while different tags must all match. old + app
  // + 100 exceeds both ids, so it is no series here.
  const std::vector<Case> cases = {
      {"no criterion", [](PackageDBOFilter&) {}, {"1.10-1", "1.2-1", "1.9-3", "2.0-1"}},
      {"latest per series", [](PackageDBOFilter& f) { f.latest(); }, {"1.10-1", "2.0-1"}},
      {"latest of one series", [&](PackageDBOFilter& f) { f.latest().seriesID(app); }, {"1.10-1"}},
      {"latest below a maximum",
       [](PackageDBOFilter& f) { f.latest().maxVersion("1.9-3"); },
       {"1.9-3"}},
      {"minimum is inclusive",
       [](PackageDBOFilter& f) { f.minVersion("1.9-3"); },
       {"1.10-1", "1.9-3", "2.0-1"}},
      {"maximum is inclusive",
       [](PackageDBOFilter& f) { f.maxVersion("1.9-3"); },
       {"1.2-1", "1.9-3"}},
      {"equal bounds by vercmp",
       [](PackageDBOFilter& f) { f.minVersion("1.09-3").maxVersion("1.9-03"); },
       {"1.9-3"}},
      {"series by package ID",
       [](PackageDBOFilter& f) { f.series("urn:app", ""); },
       {"1.10-1", "1.2-1", "1.9-3"}},
      {"series by 1.0 name", [](PackageDBOFilter& f) { f.series("", "Old"); }, {"2.0-1"}},
      {"another ID of the same name",
       [](PackageDBOFilter& f) { f.series("urn:other", "App"); },
       {}},
      {"an ID and a 1.0 name", [](PackageDBOFilter& f) { f.series("urn:other", "Old"); }, {}},
      {"no ID and another vendor's name", [](PackageDBOFilter& f) { f.series("", "App"); }, {}},
      {"series after series ID",
       [&](PackageDBOFilter& f) { f.seriesID(app).series("", "Old"); },
       {"2.0-1"}},
      {"series ID after series",
       [&](PackageDBOFilter& f) { f.series("", "Old").seriesID(app); },
       {"1.10-1", "1.2-1", "1.9-3"}},
      {"unknown series ID", [&](PackageDBOFilter& f) { f.seriesID(old + app + 100); }, {}},
      {"UID", [&](PackageDBOFilter& f) { f.UID(v193->getUID()); }, {"1.9-3"}},
      {"unknown UID", [](PackageDBOFilter& f) { f.UID(createGUID()); }, {}},
      {"one tag", [](PackageDBOFilter& f) { f.tagValue("env", "prod"); }, {"1.2-1", "2.0-1"}},
      {"two tags",
       [](PackageDBOFilter& f) { f.tagValue("env", "prod").tagValue("tier", "1"); },
       {"2.0-1"}},
      {"a tag's second value replaces the first",
       [](PackageDBOFilter& f) { f.tagValue("tier", "2").tagValue("tier", "1"); },
       {"2.0-1"}},
      {"enabled", [](PackageDBOFilter& f) { f.enabled(true); }, {"1.10-1", "1.2-1", "1.9-3"}},
      {"disabled", [](PackageDBOFilter& f) { f.enabled(false); }, {"2.0-1"}},
      {"hostile texts are values",
       [](PackageDBOFilter& f) { f.series("x' OR '1'='1", "\" OR 1=1 -- "); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter for each case, because criteria add up on the object they are set on.
    PackageDBOFilter filter;
    c.set(filter);
    EXPECT_EQ(c.expected, versionsOf(filter));
  }

  // A query appends to the list it is given.
  PackageDBO::List found;
  // One entry is put in beforehand. The series has three versions, so the list must end with 1 + 3
  // = 4 entries.
  found.push_back(v12);
  PackageDBOImp(context).query(found, PackageDBOFilter().seriesID(app));
  ASSERT_EQ(4u, found.size());
  // Compares pointers: the entry given by the caller is still the same object, in first place.
  EXPECT_EQ(v12, found.front());
  // Starts at 1 to look only at what the query added. 36 is the length of a GUID in text form.
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_TRUE(found[i]->getUID().size() == 36);
}

// A query reads each package whole in its own select: what it returns is what a load reads.
TEST_F(PackageDBOTest, AQueryReadsEachPackageAsALoadDoes) {
  // Together the three packages cover a master, an add-on linked to it with all its locations set,
  // and a package without an ID, whose unset columns are NULL.
  const auto master = saved("urn:master", "Master", "1.5", "2");
  auto addon = package("urn:addon", "AddOn", "1.0", "1");
  addon->setMaster("urn:master", "1.x");
  addon->setSourceURI("/src");
  addon->setArchiveURI("/archive.zip");
  addon->setMetafileURI("/meta.xml");
  addon->setContentRootURI("/root");
  addon->disable();
  addon->save();
  auto named = package("", "Old", "2.0", "1");
  named->save();
  // Turns a package into a list of texts, so that one comparison covers all these fields and a
  // failure prints both sides. It takes the base type and so serves loaded and queried packages
  // alike. Add a new persistent field here, or a query that fails to read it goes unnoticed.
  auto fieldsOf = [](PackageDBO& p) {
    return Strings{p.getUID(),
                   p.getType(),
                   p.isEnabled() ? "y" : "n",
                   p.getName(),
                   p.getVersion(),
                   p.getRelease(),
                   p.getSpecVersion(),
                   p.isAddon() ? "y" : "n",
                   p.getArchiveURI(),
                   p.getMetafileURI(),
                   p.getSourceURI(),
                   p.getContentRootURI(),
                   p.getPackageID(),
                   p.getCommercialName(),
                   std::to_string(p.getSeries()),
                   std::to_string(p.getMasterSeries())};
  };
  PackageDBO::List found;
  PackageDBOImp(context).query(found, PackageDBOFilter());
  ASSERT_EQ(3u, found.size());
  for (const auto& each : found) {
    SCOPED_TRACE(each->getUID());
    PackageDBOImp loaded(context);
    ASSERT_TRUE(loaded.load(each->getUID()));
    // Must stand before the save below, which changes the archive URI of the row that loaded was
    // read from.
    EXPECT_EQ(fieldsOf(loaded), fieldsOf(*each));
    // A package read by a query is stored: it updates its row.
    each->setArchiveURI("/moved/" + each->getName());
    // The object came out of a query and was never loaded by UID; its save still has to find its
    // own row.
    each->save();
    // loaded holds the old URI by now and only lends its row id; the new value is read straight
    // from the table.
    EXPECT_EQ("/moved/" + each->getName(), packageColumn("archive_uri", loaded.getId()));
  }
  EXPECT_NE(master->getSeries(), addon->getSeries());
}

TEST_F(PackageDBOTest, MasterUIDSelectsTheAddOnsWhoseMatchHolds) {
  // Version 1.5 and release 2 are the values that the match conditions below are tested against.
  const auto master = saved("urn:master", "Master", "1.5", "2");
  const auto otherMaster = saved("urn:other", "Other", "1.5", "2");
  struct AddOn {
    const char* version;
    const char* master;
    const char* match;
  };
  // Each add-on has a version of its own, so the version alone identifies it in the results.
  // Against master 1.5-2, ">= '1.0'" holds, ">= '2.0'" does not, an empty match accepts, and
  // "release > 1" holds as 2 > 1. The text that is no condition selects nothing and must not make
  // the query fail.
  const AddOn addons[] = {
      {"1.0", "urn:master", "version >= '1.0'"},
      {"2.0", "urn:master", "version >= '2.0'"},
      {"3.0", "urn:master", ""},
      {"4.0", "urn:master", "/application/release > 1"},
      {"5.0", "urn:master", "not a condition ("},
      {"6.0", "urn:other", ""},
  };
  std::shared_ptr<PackageDBOImp> first;
  for (const AddOn& addon : addons) {
    auto dbo = package("urn:addon", "Addon", addon.version, "1");
    dbo->setMaster(addon.master, addon.match);
    dbo->save();
    // Kept to ask later for the add-ons of a package that is itself an add-on.
    if (!first) first = dbo;
  }
  EXPECT_EQ(Strings({"1.0-1", "3.0-1", "4.0-1"}),
            versionsOf(PackageDBOFilter().masterUID(master->getUID())));
  EXPECT_EQ(Strings({"6.0-1"}), versionsOf(PackageDBOFilter().masterUID(otherMaster->getUID())));
  // An add-on is no master, and a UID of no package selects nothing.
  EXPECT_EQ(Strings(), versionsOf(PackageDBOFilter().masterUID(first->getUID())));
  EXPECT_EQ(Strings(), versionsOf(PackageDBOFilter().masterUID(createGUID())));
  // The minimum applies to the add-on's version, not to the master's: 1.0-1 matches the master but
  // falls below 2.0, which leaves 3.0-1 and 4.0-1.
  EXPECT_EQ(Strings({"3.0-1", "4.0-1"}),
            versionsOf(PackageDBOFilter().masterUID(master->getUID()).minVersion("2.0")));
}

TEST_F(PackageDBOTest, RemoveAndRemoveAll) {
  PackageDBOImp(context).removeAll();  // an empty registry
  const auto gone = saved("urn:app", "App", "1.0", "1");
  // Service and tag give the package dependent rows, which the removal has to take along.
  gone->addService({"main", "web", "xib.app"});
  gone->addTag({"t", "v"});
  gone->save();
  const auto kept = saved("urn:app", "App", "1.1", "1");
  // A registry object of another type, without a package. It shows at the end that removeAll()
  // deletes only the objects of packages.
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('r-1', 'xib.resource')");

  LogCapture log;
  // Never saved, so there is no row to remove. The refusal comes without a log line or a rollback.
  PackageDBOImp transient(context);
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { transient.remove(); }));
  EXPECT_TRUE(log.lines().empty());

  // From here on the object is spent: load() and save() both refuse, each with its own message.
  gone->remove();
  EXPECT_EQ(1, count("xib_package"));
  EXPECT_EQ(0, count("xib_package_service"));
  EXPECT_EQ(0, count("xib_registry_object_tag"));
  EXPECT_EQ(1, count("xib_package_series"));  // the series stays
  EXPECT_EQ("Operation not allowed for instance of object marked for removal.",
            xibMessageOf([&] { gone->load(kept->getUID()); }));
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { gone->save(); }));
  // Of the calls since the capture began only the refused save logs anything; neither the
  // successful removal nor the refused load adds a line.
  EXPECT_EQ((Strings{"PackageDBOImp::save catch Xib Controller exception:Operation not allowed "
                     "for object in transient state.",
                     "Session rollback"}),
            log.lines());

  // A series still used by a package configuration is refused as a whole: nothing goes.
  registry.execute("INSERT INTO xib_package_configuration (uid, series_id, is_primary) SELECT '" +
                   createGUID() + "', id, 'y' FROM xib_package_series");
  // A second capture, so that the lines of the earlier save are not part of this comparison.
  LogCapture refused;
  EXPECT_ANY_THROW(PackageDBOImp(context).removeAll());
  EXPECT_EQ((Strings{"PackageDBOImp::removeAll catch uknown exception", "Session rollback"}),
            refused.lines());
  // The package is still there, and so are both registry objects: that of the package and "r-1".
  EXPECT_EQ(1, count("xib_package"));
  EXPECT_EQ(2, count("xib_registry_object"));
  // Without this the next removeAll() would be refused for the same reason.
  registry.execute("DELETE FROM xib_package_configuration");

  PackageDBOImp(context).removeAll();
  EXPECT_EQ(0, count("xib_package"));
  EXPECT_EQ(0, count("xib_package_series"));
  EXPECT_EQ(Rows({{"r-1"}}), registry.queryRows("SELECT uid FROM xib_registry_object"));
}

TEST_F(PackageDBOTest, AFailedSaveWritesNothingAndCanBeRepeated) {
  auto dbo = package("urn:app", "App", "1.0", "1");
  dbo->addTag({"t", "v"});
  // 17 characters. The series is inserted before the package row, so the failure comes when there
  // is already something to roll back.
  dbo->setVersion(std::string(17, '1'));  // wider than the column: fails after the series
  LogCapture log;
  EXPECT_ANY_THROW(dbo->save());
  // Log texts are compared whole, so the expected ones must repeat what is logged letter by
  // letter.
  EXPECT_EQ((Strings{"PackageDBOImp::save catch uknown exception", "Session rollback"}),
            log.lines());
  // All four tables must be empty, including the series written before the failure.
  for (const char* table :
       {"xib_package_series", "xib_registry_object", "xib_package", "xib_registry_object_tag"}) {
    EXPECT_EQ(0, count(table)) << table;
  }
  // The object forgot the rolled-back series and row: a second save inserts them whole.
  EXPECT_EQ(0, dbo->getSeries());
  // The same object is used again; only the version is put right.
  dbo->setVersion("1.0");
  const std::int32_t id = dbo->save();
  EXPECT_EQ(std::to_string(dbo->getSeries()), packageColumn("series_id", id));
  EXPECT_EQ(1, count("xib_package_series"));
  // The tag was given before the failed save and is not added again: it stayed pending in the
  // object.
  EXPECT_EQ(1, count("xib_registry_object_tag"));
}

TEST_F(PackageDBOTest, APackageRolledBackWithItsTransactionIsNotUpdatedBlindly) {
  auto dbo = package("urn:app", "App", "1.0", "1");
  {
    // The save takes part in this outer transaction, so it returns normally and the object counts
    // as stored. The rollback then removes the row without the object learning of it.
    Xib::Controller::Transaction transaction(descriptor);
    dbo->save();
    transaction.rollback();
  }
  EXPECT_EQ(0, count("xib_package"));
  // New data for the second save. It must not be written for a package that is gone, or tag and
  // service rows without an owner would remain.
  dbo->addTag({"t", "v"});
  dbo->addService({"main", "web", "xib.app"});
  LogCapture log;
  // The object keeps its UID after the rollback, and the message names it.
  const std::string expected = "Package with UID '" + dbo->getUID() + "' not found.";
  // The object still believes it is stored and so tries an update. Finding no row is an error
  // here, not a reason to insert.
  EXPECT_EQ(expected, xibMessageOf([&] { dbo->save(); }));
  EXPECT_EQ((Strings{"PackageDBOImp::save catch Xib Controller exception:" + expected,
                     "Session rollback"}),
            log.lines());
  for (const char* table : {"xib_package_series", "xib_registry_object", "xib_package",
                            "xib_registry_object_tag", "xib_package_service"}) {
    EXPECT_EQ(0, count(table)) << table;
  }
}

TEST_F(PackageDBOTest, LoadOfAnotherKindOrNoObjectChangesNothing) {
  const auto stored = saved("urn:app", "App", "1.0", "1");
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + createGUID() +
                   "', 'xib.resource')");
  // The UID was generated inside the INSERT text, so it is read back by the type.
  const std::string resource =
      registry.queryText("SELECT uid FROM xib_registry_object WHERE type = 'xib.resource'");
  PackageDBOImp dbo(context);
  ASSERT_TRUE(dbo.load(stored->getUID()));
  // The UID exists but belongs to another type of object, which counts as not found: false,
  // without an exception.
  EXPECT_FALSE(dbo.load(resource));
  EXPECT_FALSE(dbo.load(createGUID()));
  EXPECT_EQ(stored->getUID(), dbo.getUID());
  EXPECT_EQ("xib.package", dbo.getType());
  // Saving after the two failed loads shows which row the object is bound to. Only the package may
  // become disabled; the resource must keep its "y".
  dbo.disable();
  dbo.save();
  EXPECT_EQ(Rows({{"xib.package", "n"}, {"xib.resource", "y"}}),
            registry.queryRows("SELECT type, enabled FROM xib_registry_object ORDER BY type"));
}

// Two first versions of one series saved at once: the second waits for the first one's series
// row and fails cleanly when it commits; saved again, it joins the series.
TEST_F(PackageDBOTest, ConcurrentFirstVersionsMakeOneSeries) {
  std::mutex mutex;
  std::condition_variable changed;
  bool firstSaved = false;
  std::string firstError;
  // Built before the thread starts, so that only its save overlaps with the other transaction.
  auto second = package("urn:race", "Race", "1.1", "1");
  // Saves version 1.0 and holds the transaction open, so that the series row is written but not
  // committed while the main thread saves 1.1. Until the join the main thread leaves registry
  // alone, because this thread polls with it.
  std::thread holder([&] {
    try {
      Xib::Controller::Transaction transaction(descriptor);
      saved("urn:race", "Race", "1.0", "1");
      {
        // The flag is set under the mutex, so the waiting thread cannot check it, miss the
        // notification and then sleep.
        std::lock_guard<std::mutex> lock(mutex);
        firstSaved = true;
      }
      changed.notify_all();
      // Commit once the other save waits for the series row (bounded).
      for (int i = 0; i < 100; ++i) {
        bool waiting = false;
        try {
          // Counts transactions that wait for a lock, limited to connections on this scratch
          // database, so that other work on the same server is not mistaken for the second save.
          waiting = registry.queryInt(
                        "SELECT COUNT(*) FROM information_schema.innodb_trx t JOIN "
                        "information_schema.processlist p ON p.id = t.trx_mysql_thread_id "
                        "WHERE t.trx_state = 'LOCK WAIT' AND p.db = '" +
                        registry.name() + "'") > 0;
        } catch (const std::exception&) {
        }
        // The second save is now blocked on the lock, which is the situation the test is after.
        if (waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      transaction.commit();
    } catch (const std::exception& e) {
      firstError = e.what();
    }
    Xib::Controller::resetTransactionContext();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers both a notification that came before the wait and a spurious wakeup.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstSaved; });
  }
  ASSERT_TRUE(firstSaved);
  // The second save waits for the first transaction's series row and, once that is
  // committed, joins the series instead of failing on its unique package ID.
  std::string secondError;
  try {
    // Runs outside any outer transaction and blocks until the holder commits. It is called once
    // and has to succeed without a retry.
    second->save();
  } catch (const std::exception& e) {
    secondError = e.what();
  }
  // The join comes before firstError is read, since the other thread may write it until it ends.
  holder.join();
  EXPECT_EQ("", firstError);
  EXPECT_EQ("", secondError);
  EXPECT_EQ(1, count("xib_package_series"));
  EXPECT_EQ(2, count("xib_package"));
  EXPECT_EQ(2, count("xib_registry_object"));
  EXPECT_EQ(registry.queryText("SELECT id FROM xib_package_series"),
            std::to_string(second->getSeries()));
  PackageDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(second->getUID()));
  EXPECT_EQ("urn:race", loaded.getPackageID());
}

// Packages of several vendors that share an application name: each package ID is a series of
// its own, found again by that ID; only packages without an ID are grouped by their name.
TEST_F(PackageDBOTest, PackagesOfOneNameFromSeveralVendorsKeepTheirSeries) {
  struct Case {
    const char* packageID;
    const char* version;
  };
  // Three vendors with the same name, then a second version from the first of them. Two vendors
  // also share version 1.0. The result is 3 series for 4 packages.
  const std::vector<Case> cases = {{"vendor-a.blog", "1.0"},
                                   {"vendor-b.blog", "1.0"},
                                   {"vendor-c.blog", "2.0"},
                                   {"vendor-a.blog", "2.0"}};
  std::map<std::string, std::int32_t> seriesOf;
  std::vector<std::pair<std::string, std::string>> uids;  // uid, package ID
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.packageID) + " " + c.version);
    std::shared_ptr<PackageDBOImp> dbo;
    // A save that throws is recorded as a failure of its case and the rest still run; continue
    // keeps the null dbo from being used.
    try {
      dbo = saved(c.packageID, "Blog", c.version, "1");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const auto known = seriesOf.find(c.packageID);
    // The first package of an ID must get a series unlike those seen so far; a later one must get
    // the series remembered for its ID.
    if (known == seriesOf.end()) {
      for (const auto& other : seriesOf) EXPECT_NE(other.second, dbo->getSeries());
      seriesOf[c.packageID] = dbo->getSeries();
    } else {
      EXPECT_EQ(known->second, dbo->getSeries());
    }
    uids.emplace_back(dbo->getUID(), c.packageID);
  }
  EXPECT_EQ(3, count("xib_package_series"));
  EXPECT_EQ(4, count("xib_package"));
  // Reads all packages back after the last save, so a series that a later vendor took over would
  // show here.
  for (const auto& uid : uids) {
    PackageDBOImp loaded(context);
    ASSERT_TRUE(loaded.load(uid.first));
    EXPECT_EQ(uid.second, loaded.getPackageID());
  }
  // A package without an ID of that name is not filed under any vendor's series.
  const auto unnamed = saved("", "Blog", "1.0", "1");
  for (const auto& other : seriesOf) EXPECT_NE(other.second, unnamed->getSeries());
  PackageDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(unnamed->getUID()));
  EXPECT_EQ("Blog", loaded.getPackageID());
}

// The stored package a new one would duplicate: the one of its series whose full version is the
// same in vercmp's order ("1.01" is "1.1"). Another release, another vendor's series of the same
// name and the series of a package without an ID hold none of the others' versions.
TEST_F(PackageDBOTest, AStoredVersionIsFoundInItsOwnSeriesOnly) {
  // Three series of one name, each with a different version, so that a hit in the wrong series
  // gives a recognizable UID.
  const std::string a = saved("vendor-a.shop", "Shop", "1.01", "1")->getUID();
  const std::string b = saved("vendor-b.shop", "Shop", "2.0", "1")->getUID();
  const std::string unnamed = saved("", "Shop", "3.0", "1")->getUID();
  struct Case {
    const char* packageID;
    const char* version;
    const char* release;
    std::string expected;
  };
  // An empty expectation means that nothing is stored. 1.1-1 finds the stored 1.01-1, but 1.1-2
  // does not. 2.0-1 is found for vendor-b only, not for vendor-a or the unknown vendor-c. Without
  // an ID, 3.0-1 is found in the series named "Shop", while 1.01-1 belongs to vendor-a and is not.
  const std::vector<Case> cases = {
      {"vendor-a.shop", "1.01", "1", a}, {"vendor-a.shop", "1.1", "1", a},
      {"vendor-a.shop", "1.1", "2", ""}, {"vendor-a.shop", "2.0", "1", ""},
      {"vendor-b.shop", "2.0", "1", b},  {"vendor-c.shop", "2.0", "1", ""},
      {"", "3.0", "1", unnamed},         {"", "1.01", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.packageID) + " " + c.version + "-" + c.release);
    // The package asked about is never saved, so the cases do not affect each other.
    EXPECT_EQ(c.expected, package(c.packageID, "Shop", c.version, c.release)->findStoredVersion());
  }
}

// Two connections saving the first two versions of a new package at the same moment, each in
// a transaction of its own: both are stored, in one series.
TEST_F(PackageDBOTest, FirstVersionsSavedAtTheSameMomentBothSucceed) {
  // Whether the two saves really collide depends on timing, so the race is run many times.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new ID for each round, because the race exists only while the series has not been created.
    const std::string packageID = "urn:same-moment-" + std::to_string(round);
    std::mutex mutex;
    std::condition_variable ready;
    int waiting = 0;
    std::string errors[2];
    std::int32_t series[2] = {0, 0};
    // The body of both threads. Each call writes only its own element of errors and series, so
    // these need no lock; the main thread reads them after the join.
    auto import = [&](int which) {
      try {
        auto dbo = package(packageID, "Same", which == 0 ? "1.0" : "2.0", "1");
        // Opened before the meeting point, so that only the save and the commit are left to do
        // once both threads are released.
        Xib::Controller::Transaction transaction(descriptor);
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++waiting;
          ready.notify_all();
          // Waits for the other thread for at most 10 seconds. If that one failed before it
          // arrived, this one goes on alone and the round still ends.
          ready.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 2; });
        }
        dbo->save();
        transaction.commit();
        // Set only after the commit succeeded; after a failure it stays 0 and the error text tells
        // why.
        series[which] = dbo->getSeries();
      } catch (const std::exception& e) {
        errors[which] = e.what();
      }
      // Needed on both threads: the main thread runs the next round, which must start without a
      // transaction from this one.
      Xib::Controller::resetTransactionContext();
    };
    // One import runs here and the other on the main thread, each with its own transaction.
    std::thread other(import, 1);
    import(0);
    other.join();
    EXPECT_EQ("", errors[0]);
    EXPECT_EQ("", errors[1]);
    EXPECT_EQ(series[0], series[1]);
    EXPECT_EQ(1,
              registry.queryInt("SELECT COUNT(*) FROM xib_package_series WHERE xib_package_id = '" +
                                packageID + "'"));
  }
  // Two versions in each of 20 rounds make 40 packages.
  EXPECT_EQ(2 * kRounds, count("xib_package"));
}

// The factory's service objects over the rows that saved packages wrote.
TEST_F(PackageDBOTest, PackageServicesAreFoundByPackageSeriesAndServiceID) {
  // Only the interface is used here, to show that the factory hands out package objects.
  std::shared_ptr<PackageDBO> made = factory.newPackageDBO();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ("xib.package", made->getType());
  // The service ID "main" occurs in all three packages, so a query by service ID needs the series
  // or the package to narrow it down.
  auto v1 = package("urn:app", "App", "1.0", "1");
  v1->addService({"main", "web", "xib.app"});
  v1->addService({"db", "data", "xib.db"});
  v1->save();
  auto v2 = package("urn:app", "App", "2.0", "1");
  v2->addService({"main", "web2", "xib.app2"});
  v2->save();
  auto other = package("urn:shop", "Shop", "1.0", "1");
  other->addService({"main", "shop", "xib.shop"});
  other->save();
  // A row whose package is gone is never found.
  registry.execute("SET FOREIGN_KEY_CHECKS = 0");
  // No package has this id, so the foreign key would refuse the row. In MySQL a plain SET changes
  // the check for the current connection only, so both settings and the insert have to go through
  // the same one.
  registry.execute(
      "INSERT INTO xib_package_service (package_id, service_id) VALUES (99999, 'main')");
  registry.execute("SET FOREIGN_KEY_CHECKS = 1");

  const auto fresh = factory.newPackageServiceDBO();
  // The joined text is empty only if all four fields are.
  EXPECT_EQ("", fresh->getPackageUID() + fresh->getServiceID() + fresh->getResourceType() +
                    fresh->getServiceClass());

  using Found = std::vector<std::string>;
  // UIDs differ from run to run, so each is replaced by a label for its package. "?" marks a
  // service of none of the three, and sorting gives the rows a fixed order.
  const auto find = [&](const PackageServiceDBOFilter& filter) {
    PackageServiceDBO::List found;
    factory.newPackageServiceDBO()->query(found, filter);
    Found rows;
    for (const auto& service : found) {
      rows.push_back(std::string(service->getPackageUID() == v1->getUID()      ? "v1"
                                 : service->getPackageUID() == v2->getUID()    ? "v2"
                                 : service->getPackageUID() == other->getUID() ? "other"
                                                                               : "?") +
                     ":" + service->getServiceID() + ":" + service->getServiceClass() + ":" +
                     service->getResourceType());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Without criteria the four services of the saved packages come back, but not the row with
  // package_id 99999.
  EXPECT_EQ(Found({"other:main:shop:xib.shop", "v1:db:data:xib.db", "v1:main:web:xib.app",
                   "v2:main:web2:xib.app2"}),
            find(PackageServiceDBOFilter()));
  // Criteria combine: the series excludes the "main" of the shop, the service ID excludes "db".
  EXPECT_EQ(Found({"v1:main:web:xib.app", "v2:main:web2:xib.app2"}),
            find(PackageServiceDBOFilter().series(v1->getSeries()).serviceID("main")));
  EXPECT_EQ(Found({"v1:db:data:xib.db", "v1:main:web:xib.app"}),
            find(PackageServiceDBOFilter().packageUID(v1->getUID())));
  EXPECT_EQ(Found(), find(PackageServiceDBOFilter().packageUID(createGUID())));
  // The quotes are part of the value. Were they read as SQL, rows would come back.
  EXPECT_EQ(Found(), find(PackageServiceDBOFilter().serviceID("main' OR '1'='1")));

  // Appends; an id of no row loads nothing.
  PackageServiceDBO::List found(1);
  factory.newPackageServiceDBO()->query(found, PackageServiceDBOFilter().serviceID("db"));
  factory.newPackageServiceDBO()->query(found, PackageServiceDBOFilter().serviceID("db"));
  EXPECT_EQ(3u, found.size());
  EXPECT_EQ(nullptr, found.front());
  EXPECT_FALSE(fresh->load(0));
  // The failed load left the object as empty as it was.
  EXPECT_EQ("", fresh->getServiceID());
}

}  // namespace
