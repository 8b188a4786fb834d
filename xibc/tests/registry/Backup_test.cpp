// Backups against the harness's server: an application with a three-level resource tree backed
// up and read back, the requirement backups of its references, failures and kills in the middle
// of a backup, removals, and the browsers with their filters.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Registry/ResourceRequirementBackup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Controller::Transaction;
using Xib::Registry::Application;
using Xib::Registry::ApplicationBackup;
using Xib::Registry::ApplicationBackupAccessor;
using Xib::Registry::ApplicationBackupBrowser;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;
using Xib::Registry::ResourceBackup;
using Xib::Registry::ResourceBackupAccessor;
using Xib::Registry::ResourceBackupBrowser;
using Xib::Registry::ResourceReference;
using Xib::Registry::ResourceRequirementBackup;
using Xib::Registry::ResourceRequirementBackupBrowser;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Rows = std::vector<std::vector<std::string>>;

// A package whose global settings hold a password, with a "web" service ("environment") and,
// below it, a "db" service ("database") whose settings hold a password too.
const std::string kDescriptor = korvel::testing::descriptors::shop();

// Every table a backup writes into, with the condition that picks its rows.
const char* const kBackupTables[] = {
    "xib_application_backup",
    "xib_resource_backup",
    "xib_resource_requirement_backup",
    "xib_registry_object WHERE type IN ('xib.application.backup', 'xib.resource.backup')",
    "xib_registry_object_setting s JOIN xib_registry_object o ON o.id = s.registry_object_id "
    "WHERE o.type IN ('xib.application.backup', 'xib.resource.backup')",
    "xib_registry_object_tag t JOIN xib_registry_object o ON o.id = t.registry_object_id "
    "WHERE o.type IN ('xib.application.backup', 'xib.resource.backup')",
};

// Every live row, as text, table by table.
const char* const kLiveQueries[] = {
    "SELECT id, uid, type, enabled FROM xib_registry_object WHERE type NOT LIKE '%.backup' "
    "ORDER BY id",
    "SELECT s.registry_object_id, s.name, s.value, s.order_num, s.uuid FROM "
    "xib_registry_object_setting s JOIN xib_registry_object o ON o.id = s.registry_object_id "
    "WHERE o.type NOT LIKE '%.backup' ORDER BY 1, 2, 4",
    "SELECT * FROM xib_resource ORDER BY id",
    "SELECT * FROM xib_resource_adjacency_list ORDER BY id",
    "SELECT * FROM xib_application ORDER BY id",
    "SELECT * FROM xib_package ORDER BY id",
};

// Values are appended in the given order, so a property's first argument is value 0. With an empty
// uuid, setUUID is not called and the Property keeps whatever UUID it was constructed with.
Property property(const std::string& name, const std::vector<std::string>& values,
                  const std::string& uuid = std::string()) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  if (!uuid.empty()) result.setUUID(uuid);
  return result;
}

// Name, UUID and values of each property, in name order.
std::vector<std::vector<std::string>> fieldsOf(const PropertySet& properties) {
  // A property without values still yields a row of two fields, so it stays visible in a
  // comparison. With two values the row has four fields, for example admin_name, its UUID, root,
  // second.
  std::vector<std::vector<std::string>> result;
  for (const Property& p : properties) {
    std::vector<std::string> row{p.getName(), p.getUUID()};
    for (unsigned i = 0; i < p.size(); ++i) row.push_back(p.getValue(i));
    result.push_back(row);
  }
  return result;
}

// Fixture with a scratch registry, a configuration that connects to it and a descriptor file on
// disk for the package. The registry starts without an application: a test calls makeTree, which
// fills the UID members, and then takes backups. Checks go past the classes under test by running
// SQL directly through the registry.
class BackupTest : public ::testing::Test {
 protected:
  // Everything a later load needs is set up here: the connection, the descriptor file and the key
  // under which makeApplication protects passwords. The file name joins the process ID and the
  // registry name, so test processes running at the same time do not overwrite each other's
  // descriptor.
  BackupTest() {
    const auto p = registry.parameters();
    configuration.setDBConnectionInfo("", XIB_MYSQLBRIDGE_DRIVER, p.at("Host"), p.at("Port"),
                                      p.at("Database"));
    configuration.setDBAuthInfo(p.at("UserName"), p.at("Password"));
    metafile = "/tmp/xib_backup_test_" + std::to_string(getpid()) + "_" + registry.name() + ".xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything can read it.
    std::ofstream(metafile) << kDescriptor;
    installKey(7);
  }
  ~BackupTest() override { std::remove(metafile.c_str()); }
  // Runs after each test, even one that an ASSERT ended early, and before the fixture's members
  // are destroyed. The transaction context and the current key are not held by the fixture, so
  // without this step they would carry over into the next test of the same process.
  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  }

  // Builds the 16 bytes that AES-128 needs as a run starting at the seed: 7 gives 7 to 22, 99
  // gives 99 to 114. The same seed yields the same key again, which lets a test switch to another
  // key and back.
  static void installKey(std::uint8_t seed) {
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
  }

  // A package and an application of it whose settings hold a protected password.
  void makeApplication() {
    // Inserts the rows by hand in the order of their dependencies: series, package object,
    // package, services, configuration, application object, application. Generated ids are read
    // back between the steps because later rows refer to them. The settings come last, through the
    // application's database object.
    packageUID = createGUID();
    applicationUID = createGUID();
    registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('" + packageUID +
                     "')");
    // MAX(id) names the row just inserted only because nothing else writes to this scratch
    // registry in the meantime. The same holds for the configuration id below.
    const std::string series =
        std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_series"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + packageUID +
                     "', 'xib.package')");
    // INSERT ... SELECT takes the object's numeric id from its UID. If the object row were not
    // there yet, the SELECT would be empty and the statement would insert nothing without
    // reporting an error, so the insert above must come first.
    registry.execute(
        "INSERT INTO xib_package (registry_object_id, series_id, name, version, `release`, "
        "metafile_uri) SELECT id, " +
        series + ", 'Shop', '2.0', '1', '" + metafile + "' FROM xib_registry_object WHERE uid = '" +
        packageUID + "'");
    const std::string package = std::to_string(
        registry.queryInt("SELECT p.id FROM xib_package p JOIN xib_registry_object o ON o.id = "
                          "p.registry_object_id WHERE o.uid = '" +
                          packageUID + "'"));
    // The service IDs must agree with those in the descriptor file and with the names that
    // makeTree passes when it creates the resources.
    registry.execute(
        "INSERT INTO xib_package_service (package_id, service_id, resource_type) VALUES (" +
        package + ", 'web', 'environment'), (" + package + ", 'db', 'database')");
    registry.execute(
        "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" +
        createGUID() + "', " + series + ", 'y')");
    const std::string configurationId =
        std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_configuration"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + applicationUID +
                     "', 'xib.application')");
    registry.execute(
        "INSERT INTO xib_application (registry_object_id, package_id, package_config_id, name) "
        "SELECT id, " +
        package + ", " + configurationId + ", 'shop' FROM xib_registry_object WHERE uid = '" +
        applicationUID + "'");

    // As applying a configuration stores them: passwords protected.
    auto dbo = configuration.getDBOFactory()->newApplicationDBO();
    // A fatal assertion can stand only in a function returning void, and it leaves just this
    // function; the calling test goes on.
    ASSERT_TRUE(dbo->load(applicationUID));
    PropertySet settings;
    // Two values under one name produce two setting rows that differ in order_num, so a backup
    // that loses or swaps values shows up in the comparisons.
    settings.insert(
        property("admin_name", {"root", "second"}, "a0000000-0000-4000-8000-000000000001"));
    // The values are protected here before they go to the database object. The first one holds a
    // space, a single quote and a double quote, so that a quoting mistake on the way to the backup
    // and back would change it.
    settings.insert(property("admin_password",
                             {Xib::Registry::DBAccess::protectPasswordValue("s3cret 'p\"w"),
                              Xib::Registry::DBAccess::protectPasswordValue("other")},
                             "a0000000-0000-4000-8000-000000000002"));
    dbo->setProperties(settings);
    dbo->save();
  }

  // The live tree: web (top) with its child db; db references a resource of no application
  // (a requirement that a backup records) and web (which it does not).
  void makeTree() {
    // The order matters: the shared resource is saved first because its UID goes into the
    // reference, and web is saved before db is built as its child. The result is two resources of
    // the application and one outside it, so a full backup yields two resource backups and one
    // requirement backup.
    makeApplication();
    Resource shared(configuration);
    shared.setServiceID("mysql");
    shared.setResourceType("mysql.server");
    sharedUID = shared.save();

    Application application(configuration);
    ASSERT_TRUE(application.load(applicationUID));
    Resource web(configuration, application, "web");
    PropertySet webSettings;
    webSettings.insert(property("title", {"My shop"}, "b0000000-0000-4000-8000-000000000001"));
    web.setProperties(webSettings);
    web.setTags({{"site", "main"}});
    webUID = web.save();

    Resource db(configuration, web, "db");
    PropertySet dbSettings;
    dbSettings.insert(property("db_name", {"shop"}, "c0000000-0000-4000-8000-000000000001"));
    // This password is handed over in clear, unlike the application's, which makeApplication
    // protects itself. Tests read it back as clear text from the backup.
    dbSettings.insert(
        property("db_password", {"pa55 word", "x"}, "c0000000-0000-4000-8000-000000000002"));
    db.setProperties(dbSettings);
    ResourceReference toShared(sharedUID, "mysql.server");
    toShared.setRequirementID("database-server");
    toShared.setBranch("main");
    db.setResourceReferences({toShared});
    dbUID = db.save();
  }

  // The argument is pasted behind FROM as it stands, so it may carry joins and a WHERE clause, for
  // example "xib_resource_backup WHERE app_backup_id IS NULL".
  long long count(const std::string& tableAndCondition) {
    return registry.queryInt("SELECT COUNT(*) FROM " + tableAndCondition);
  }

  // The key is the table text with its condition, so comparing two of these maps compares the
  // counts table by table and a mismatch prints the table concerned.
  std::map<std::string, long long> backupRowCounts() {
    std::map<std::string, long long> counts;
    for (const char* table : kBackupTables) counts[table] = count(table);
    return counts;
  }

  void expectNoBackupRows() {
    // EXPECT rather than ASSERT, so that one run reports each table that still has rows.
    for (const char* table : kBackupTables) EXPECT_EQ(0, count(table)) << table;
  }

  // A snapshot to take before an operation and compare afterwards. The queries leave out objects
  // whose type ends in .backup and sort their rows, so two snapshots are equal exactly when the
  // selected live data is.
  std::vector<Rows> liveRows() {
    std::vector<Rows> rows;
    for (const char* query : kLiveQueries) rows.push_back(registry.queryRows(query));
    return rows;
  }

  long long objectId(const std::string& uid) {
    return registry.queryInt("SELECT id FROM xib_registry_object WHERE uid = '" + uid + "'");
  }

  // Returns the values as stored, without any decoding. The object's id is left out on purpose: it
  // differs between a resource and its backup, and the rows of the two could not be compared
  // otherwise.
  Rows settingRows(const std::string& uid) {
    return registry.queryRows(
        "SELECT name, value, order_num, uuid FROM xib_registry_object_setting WHERE "
        "registry_object_id = " +
        std::to_string(objectId(uid)) + " ORDER BY name, order_num");
  }

  // Returns a backup that has not been saved yet, so callers can still set tags or save it inside
  // a transaction of their own. The Application is local and gone on return; the backup is used
  // without it. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  ApplicationBackup backupOfApplication(const std::string& backupID = "ext-1") {
    Application application(configuration);
    EXPECT_TRUE(application.load(applicationUID));
    ApplicationBackup backup(configuration, application);
    backup.setBackupID(backupID);
    return backup;
  }

  // Collects the resource backups that belong to one application backup. browse() has to run
  // before hasNext() and next(). Several tests rely on the order of the result for the tree of
  // makeTree: index 0 is the backup of web, index 1 the backup of db.
  std::vector<ResourceBackup> resourceBackupsOf(const std::string& applicationBackupUID) {
    ResourceBackupBrowser::Filter filter;
    filter.applicationBackupUID(applicationBackupUID);
    ResourceBackupBrowser browser(configuration, filter);
    browser.browse();
    std::vector<ResourceBackup> found;
    while (browser.hasNext()) found.push_back(browser.next());
    return found;
  }

  // Declared first, so it is constructed before the configuration that connects to it and
  // destroyed after it.
  ScratchRegistry registry;
  RegistryConfiguration configuration;
  std::string metafile;
  // Empty until makeApplication sets the first two and makeTree the other three.
  std::string packageUID, applicationUID, sharedUID, webUID, dbUID;
};

// Follows one backup through its states: unsaved, saved, loaded again by UID through a new handle,
// and saved a second time. Stored rows are compared through SQL and readable values through the
// classes, because passwords differ between the two views.
TEST_F(BackupTest, ABackupMirrorsTheLiveTreeWithSettingsVerbatimAndPasswordsReadableInClear) {
  makeTree();
  const auto live = liveRows();
  ApplicationBackup backup = backupOfApplication();
  // Before the save: what the application gave it.
  EXPECT_EQ(applicationUID, backup.getApplicationUID());
  EXPECT_EQ(packageUID, backup.getPackageUID());
  // The UID is assigned by the save; an empty one marks a backup that is not stored yet.
  EXPECT_EQ("", backup.getUID());
  EXPECT_EQ("xib.application.backup", backup.getType());
  backup.setTags({{"made-by", "test"}});
  const std::string uid = backup.save();
  EXPECT_TRUE(isValidGUID(uid));
  EXPECT_EQ(live, liveRows());

  // The application's settings, row for row; the passwords still protected at rest.
  EXPECT_EQ(settingRows(applicationUID), settingRows(uid));
  // The comparison above would also hold if both sides were stored in clear, so the protection is
  // checked by itself. Each row is name, value, order_num, uuid, and the two password values give
  // two rows to check.
  for (const auto& row : settingRows(uid)) {
    if (row[0] == "admin_password") {
      EXPECT_TRUE(Xib::Registry::DBAccess::isProtectedPasswordValue(row[1])) << row[1];
    }
  }

  // A handle built from the configuration alone knows nothing of the saved one, so what it returns
  // has come from the database.
  ApplicationBackup loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(applicationUID, loaded.getApplicationUID());
  EXPECT_EQ(packageUID, loaded.getPackageUID());
  EXPECT_EQ("ext-1", loaded.getBackupID());
  EXPECT_EQ((ApplicationBackup::Tags{{"made-by", "test"}}), loaded.getTags());
  EXPECT_EQ(
      (std::vector<std::vector<std::string>>{
          {"admin_name", "a0000000-0000-4000-8000-000000000001", "root", "second"},
          {"admin_password", "a0000000-0000-4000-8000-000000000002", "s3cret 'p\"w", "other"}}),
      fieldsOf(loaded.getProperties()));

  // One backup per resource, in a tree that mirrors the resources.
  const std::vector<ResourceBackup> resources = resourceBackupsOf(uid);
  ASSERT_EQ(2u, resources.size());
  const ResourceBackup& web = resources[0];
  const ResourceBackup& db = resources[1];
  EXPECT_EQ(webUID, web.getResourceUID());
  EXPECT_EQ(dbUID, db.getResourceUID());
  EXPECT_EQ("xib.resource.backup", db.getType());
  EXPECT_EQ(uid, web.getApplicationBackupUID());
  EXPECT_EQ(uid, db.getApplicationBackupUID());
  // web is at the top, so both its parent links are empty. For db the two links differ: the parent
  // backup is the backup of web, while the parent resource is the live web itself.
  EXPECT_EQ("", web.getParentBackupUID());
  EXPECT_EQ(web.getUID(), db.getParentBackupUID());
  EXPECT_EQ("", web.getParentResourceUID());
  EXPECT_EQ(webUID, db.getParentResourceUID());
  EXPECT_EQ("web", web.getServiceID());
  EXPECT_EQ("db", db.getServiceID());
  EXPECT_EQ(settingRows(webUID), settingRows(web.getUID()));
  EXPECT_EQ(settingRows(dbUID), settingRows(db.getUID()));
  Resource liveWeb(configuration), liveDb(configuration);
  ASSERT_TRUE(liveWeb.load(webUID));
  ASSERT_TRUE(liveDb.load(dbUID));
  EXPECT_EQ(fieldsOf(liveWeb.getProperties()), fieldsOf(web.getProperties()));
  EXPECT_EQ(fieldsOf(liveDb.getProperties()), fieldsOf(db.getProperties()));
  // The comparison above would still pass if both sides came back unreadable in the same way; this
  // line pins the clear text.
  EXPECT_EQ("pa55 word", db.getProperties().get("db_password")->getValue(0));
  // The backups of resources carry no tags of their own.
  EXPECT_TRUE(web.getTags().empty());

  // Only the reference to the resource of no application is recorded.
  ResourceRequirementBackupBrowser::Filter filter;
  filter.resourceBackupUID(db.getUID());
  ResourceRequirementBackupBrowser requirements(configuration, filter);
  requirements.browse();
  ASSERT_TRUE(requirements.hasNext());
  const ResourceRequirementBackup requirement = requirements.next();
  EXPECT_FALSE(requirements.hasNext());
  // A requirement backup has no UID of its own: it carries the UID of the resource it refers to.
  // The same UID can therefore occur in several rows, one per backup.
  EXPECT_EQ(sharedUID, requirement.getUID());
  EXPECT_EQ(db.getUID(), requirement.getResourceBackupUID());
  EXPECT_EQ("mysql.server", requirement.getType());
  EXPECT_EQ("database-server", requirement.getName());
  EXPECT_EQ("", requirement.getBackupID());
  // Counted over the whole table, which shows that web's backup recorded no requirement either.
  EXPECT_EQ(1, count("xib_resource_requirement_backup"));
  EXPECT_EQ("main", registry.queryText("SELECT branch FROM xib_resource_requirement_backup"));

  // A later save writes the backup ID and nothing else.
  loaded.setBackupID("ext-2");
  // Whole rows are kept, ids included, so a save that deleted and rewrote the resource backups
  // would be noticed even if their content stayed the same.
  const auto before = registry.queryRows("SELECT * FROM xib_resource_backup ORDER BY id");
  EXPECT_EQ(uid, loaded.save());
  EXPECT_EQ("ext-2", registry.queryText("SELECT ext_backup_id FROM xib_application_backup"));
  EXPECT_EQ(before, registry.queryRows("SELECT * FROM xib_resource_backup ORDER BY id"));
  EXPECT_EQ(settingRows(applicationUID), settingRows(uid));
}

// Without an application backup around it, a resource backup still descends into child resources.
// Saving web stores two rows, web and db.
TEST_F(BackupTest, AResourceBackupOnItsOwnTakesItsSubtree) {
  makeTree();
  Resource web(configuration);
  ASSERT_TRUE(web.load(webUID));
  ResourceBackup backup(configuration, web);
  EXPECT_EQ(webUID, backup.getResourceUID());
  EXPECT_EQ("", backup.getUID());
  EXPECT_EQ("web", backup.getServiceID());
  backup.setBackupID("rb-1");
  const std::string uid = backup.save();
  EXPECT_EQ(uid, backup.getUID());
  EXPECT_EQ(2, count("xib_resource_backup WHERE app_backup_id IS NULL"));
  // The external ID goes to the resource on which the save was called; the child's stays NULL. web
  // has no parent resource, db has web, and the order by id shows that the parent's row was
  // written before the child's.
  EXPECT_EQ(
      (Rows{{webUID, ScratchRegistry::kNull(), "rb-1"}, {dbUID, webUID, ScratchRegistry::kNull()}}),
      registry.queryRows("SELECT resource_uid, parent_resource_uid, ext_backup_id FROM "
                         "xib_resource_backup ORDER BY id"));
  // A second save updates and returns the same UID; a copy shares the record.
  ResourceBackup copy = backup;
  // Set through the copy, then read and saved through the original: both handles refer to the same
  // database object, so a change through one is a change to the other.
  copy.setBackupID("rb-2");
  EXPECT_EQ("rb-2", backup.getBackupID());
  EXPECT_EQ(uid, backup.save());
  EXPECT_EQ(2, count("xib_resource_backup"));
  // The condition on the missing parent picks web's row, since db's row points to web's backup.
  EXPECT_EQ("rb-2", registry.queryText("SELECT ext_backup_id FROM xib_resource_backup WHERE "
                                       "parent_resource_backup_id IS NULL"));
  // Properties stay read only.
  const auto dbo = configuration.getDBOFactory()->newResourceBackupDBO();
  // The calls go to the database object directly, because that is where the refusal has to come
  // from.
  EXPECT_THROW(dbo->addProperty(property("x", {"1"})), Xib::Util::Exception);
  EXPECT_THROW(dbo->clearProperties(), Xib::Util::Exception);
}

TEST_F(BackupTest, UnknownResourcesAndPackagesAreRefusedBeforeAnythingIsWritten) {
  makeTree();
  // No resource is given here, so the save further down has an empty resource UID to look up and
  // fails with that empty UID in its message.
  ResourceBackup orphan(configuration);
  auto dbo = configuration.getDBOFactory()->newResourceBackupDBO();
  // Setting an unknown UID is accepted without complaint; the error appears once the service ID
  // has to be looked up, either by asking for it or by saving.
  dbo->setResourceUID("no-such-resource");
  EXPECT_EQ("Failed to load ID of service for resource 'no-such-resource'.",
            xibMessageOf([&] { dbo->getServiceID(); }));
  EXPECT_EQ("Failed to load ID of service for resource ''.", xibMessageOf([&] { orphan.save(); }));
  ResourceBackup unknown(configuration, dbo);
  EXPECT_EQ("Failed to load ID of service for resource 'no-such-resource'.",
            xibMessageOf([&] { unknown.save(); }));

  // The application exists and only the package UID is unknown, so the failure can come from
  // nothing but the package lookup.
  auto application = configuration.getDBOFactory()->newApplicationBackupDBO();
  application->setApplicationUID(applicationUID);
  application->setPackageUID("00000000-0000-4000-8000-00000000dead");
  ApplicationBackup noPackage(configuration, application);
  EXPECT_EQ("Package '00000000-0000-4000-8000-00000000dead' does not exist.",
            xibMessageOf([&] { noPackage.save(); }));
  expectNoBackupRows();
}

// A backup that fails half-way, or whose outer transaction rolls back, leaves no row in any
// backup table, and the same handle can be saved again afterwards.
TEST_F(BackupTest, AFailedBackupLeavesNoRows) {
  makeTree();
  const auto live = liveRows();
  // One way in which a backup comes to nothing. arrange runs before the save and undo after it;
  // inOuterTransaction decides whether the test wraps the save in a transaction of its own, in
  // which case the save is allowed to succeed.
  struct Case {
    const char* name;
    std::function<void()> arrange;  // makes the save fail
    std::function<void()> undo;
    bool inOuterTransaction;
  };
  // A trigger that signals before the insert makes the server refuse the row. The save therefore
  // breaks off when it reaches the single requirement that this tree yields.
  const std::string signal =
      "CREATE TRIGGER backup_fails BEFORE INSERT ON xib_resource_requirement_backup FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'forced failure'";
  // The first two cases fail through the trigger, without and with an outer transaction. In the
  // third nothing fails and the rollback alone has to remove the rows. In the fourth a 300
  // character backup ID makes the save itself fail.
  const Case cases[] = {
      {"error while copying requirements", [&] { registry.execute(signal); },
       [&] { registry.execute("DROP TRIGGER backup_fails"); }, false},
      {"error inside an outer transaction", [&] { registry.execute(signal); },
       [&] { registry.execute("DROP TRIGGER backup_fails"); }, true},
      {"outer transaction rolled back", [] {}, [] {}, true},
      {"over-wide backup id", [] {}, [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ApplicationBackup backup = backupOfApplication(
        std::string(c.name) == "over-wide backup id" ? std::string(300, 'x') : "ext");
    // Must exist before the save, since the log lines checked below are written while it fails.
    LogCapture log;
    if (c.inOuterTransaction) {
      Transaction outer(configuration.getStorageDescriptor());
      try {
        // This save throws in the trigger case and succeeds in the plain rollback case. Both are
        // acceptable here; what counts is the state of the tables after the rollback.
        backup.save();
      } catch (const std::exception&) {
      }
      // A failed save has rolled the whole transaction back already.
      try {
        outer.rollback();
      } catch (const std::exception&) {
      }
    } else {
      EXPECT_THROW(backup.save(), std::exception);
      const auto lines = log.lines();
      // Guards lines[0] and lines.back() below, which need a log that is not empty.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(0u, lines[0].find("ApplicationBackup"));
      EXPECT_EQ(std::string("Transaction rollback for Backup ID=") +
                    (std::string(c.name) == "over-wide backup id" ? std::string(300, 'x') : "ext"),
                lines.back());
    }
    // The trigger has to go before the retry below, which would otherwise fail for the same
    // reason.
    c.undo();
    expectNoBackupRows();
    EXPECT_EQ(live, liveRows());
    // Nothing of a failed attempt sticks to the handle. (A save that succeeded inside a
    // transaction rolled back later cannot know it: a new handle saves again.)
    if (!c.inOuterTransaction || std::string(c.name) != "outer transaction rolled back") {
      // Saves through the same handle again. The new ID is also what lets the over-wide case
      // succeed this time, because it replaces the 300 characters still set on the handle.
      backup.setBackupID("again");
    } else {
      backup = backupOfApplication("again");
    }
    const std::string uid = backup.save();
    EXPECT_EQ(1, count("xib_application_backup"));
    EXPECT_EQ(2, count("xib_resource_backup"));
    EXPECT_EQ(1, count("xib_resource_requirement_backup"));
    EXPECT_EQ(settingRows(applicationUID), settingRows(uid));
    // Empties the backup tables, so that the next case starts from nothing and its counts of 1, 2
    // and 1 hold again.
    ApplicationBackupAccessor::removeAll(configuration);
    expectNoBackupRows();
  }
  // The database object on its own, outside any transaction: its resource backups share its
  // session, so none of them is committed apart from it.
  registry.execute(signal);
  // Goes below ApplicationBackup, which opens a transaction around its save, to show that the
  // database object by itself also leaves nothing half written.
  auto dbo = configuration.getDBOFactory()->newApplicationBackupDBO();
  dbo->setApplicationUID(applicationUID);
  dbo->setPackageUID(packageUID);
  EXPECT_ANY_THROW(dbo->save());
  registry.execute("DROP TRIGGER backup_fails");
  expectNoBackupRows();
  EXPECT_EQ(live, liveRows());
}

// A process killed while its backup's transaction is open leaves nothing behind.
TEST_F(BackupTest, AHelperKilledInsideTheTransactionLeavesNoRows) {
  makeTree();
  const auto live = liveRows();
  // Lets this session see rows that the helper has written but not committed. At a stricter level
  // the counts would be 0 before the kill as well as after it, and the test would prove nothing.
  registry.execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  korvel::testing::ChildProcess helper(XIB_REGISTRY_BACKUP_HELPER,
                                       {registry.name(), applicationUID});
  // Waits for the helper's first line, so the kill cannot come before the save is complete. If the
  // save failed, the helper prints its error text instead and the assertion shows it.
  ASSERT_EQ("saved", helper.readLine());
  // The helper's rows are written, not committed.
  EXPECT_EQ(1, count("xib_application_backup"));
  EXPECT_EQ(2, count("xib_resource_backup"));
  // SIGKILL cannot be caught, so no destructor and no rollback runs in the helper. The rows go
  // away when the server notices the lost connection and rolls the transaction back.
  helper.kill9();
  // Starts at -1 so that a loop which never counted could not pass for an empty result.
  long long left = -1;
  // The server may need a moment to undo the transaction. The loop polls up to 300 times with 100
  // ms between, about 30 seconds, and stops as soon as all tables together hold 0 rows.
  for (int i = 0; i < 300; ++i) {
    left = 0;
    for (const char* table : kBackupTables) left += count(table);
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(0, left);
  EXPECT_EQ(live, liveRows());
}

TEST_F(BackupTest, RemovingABackupRemovesItsRowsFromEveryBackupTableAndNothingElse) {
  makeTree();
  const auto live = liveRows();
  ApplicationBackup first = backupOfApplication("one");
  const std::string firstUID = first.save();
  // The state to return to: after the second backup is saved and removed, each table must have
  // this many rows again.
  const auto afterFirst = backupRowCounts();
  ApplicationBackup second = backupOfApplication("two");
  // Only the second backup gets a tag, so its removal also has to clear the tag table.
  second.setTags({{"k", "v"}});
  const std::string secondUID = second.save();
  // Lists the rows of every backup object in the registry, whichever backup they belong to. The
  // left joins keep application backups, which have no resource columns, and objects without
  // settings.
  const auto secondRows = [&] {
    return registry.queryRows(
        "SELECT o.uid, o.type, rb.resource_uid, rb.service_id, s.name, s.value FROM "
        "xib_registry_object o LEFT JOIN xib_resource_backup rb ON rb.registry_object_id = o.id "
        "LEFT JOIN xib_registry_object_setting s ON s.registry_object_id = o.id WHERE o.type LIKE "
        "'%.backup' ORDER BY o.id, s.name, s.order_num");
  };
  second.remove();
  // Exactly the first backup's rows are left.
  EXPECT_EQ(afterFirst, backupRowCounts());
  EXPECT_EQ(live, liveRows());
  ApplicationBackup gone(configuration);
  EXPECT_FALSE(gone.load(secondUID));
  EXPECT_TRUE(resourceBackupsOf(secondUID).empty());

  // The second backup is gone at this point, so this holds the rows of the first one before its
  // child is removed.
  const auto firstRows = secondRows();
  // A resource backup of a child alone: its row, object, settings and requirements go.
  std::vector<ResourceBackup> resources = resourceBackupsOf(firstUID);
  ASSERT_EQ(2u, resources.size());
  // Removes the backup of db and leaves that of web, its parent. The one remaining requirement row
  // belonged to db, so that table must be empty afterwards.
  resources[1].remove();
  EXPECT_EQ(1, count("xib_resource_backup"));
  EXPECT_EQ(0, count("xib_resource_requirement_backup"));
  EXPECT_EQ(0, count("xib_registry_object WHERE uid = '" + resources[1].getUID() + "'"));
  EXPECT_NE(firstRows, secondRows());

  // The application backup has already lost one of its resource backups; removing it still has to
  // clear all that is left.
  first.remove();
  expectNoBackupRows();
  EXPECT_EQ(live, liveRows());
  // A removed backup refuses further work.
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { first.remove(); }));
}

TEST_F(BackupTest, RemoveAllOfEachKind) {
  makeTree();
  const auto live = liveRows();
  // Nothing to remove is no error.
  ResourceBackupAccessor::removeAll(configuration);
  ApplicationBackupAccessor::removeAll(configuration);
  backupOfApplication().save();
  Resource web(configuration);
  ASSERT_TRUE(web.load(webUID));
  // Adds a resource backup tree without an application backup, so the next call faces both kinds:
  // two rows under the application backup and two on their own.
  ResourceBackup(configuration, web).save();
  ResourceBackupAccessor::removeAll(configuration);
  EXPECT_EQ(0, count("xib_resource_backup"));
  EXPECT_EQ(0, count("xib_resource_requirement_backup"));
  // The application backup survives the loss of its resource backups, since removeAll for
  // resources does not reach up to it.
  EXPECT_EQ(1, count("xib_application_backup"));
  // Two application backups now exist, one stripped of its resources and one complete, and the
  // call below must cope with both.
  backupOfApplication().save();
  ApplicationBackupAccessor::removeAll(configuration);
  expectNoBackupRows();
  EXPECT_EQ(live, liveRows());
}

// Requirement backups share the UID of the resource they record: finding one and saving its
// backup ID touches exactly the row that was found.
TEST_F(BackupTest, SetBackupIDUpdatesExactlyTheMatchedRowWhenUIDsRepeat) {
  makeTree();
  const std::string firstUID = backupOfApplication("one").save();
  const std::string secondUID = backupOfApplication("two").save();
  // The precondition of this test: both backups recorded the same shared resource, so its UID
  // alone does not identify a row.
  ASSERT_EQ(2, count("xib_resource_requirement_backup WHERE uid = '" + sharedUID + "'"));

  const ResourceBackup secondDb = resourceBackupsOf(secondUID).at(1);
  ResourceRequirementBackupBrowser::Filter filter;
  // Filter calls chain and their criteria are combined: the requirement ID alone would match a row
  // in each of the two backups.
  filter.resourceBackupUID(secondDb.getUID()).requirementID("database-server");
  ResourceRequirementBackupBrowser browser(configuration, filter);
  browser.browse();
  ASSERT_TRUE(browser.hasNext());
  ResourceRequirementBackup requirement = browser.next();
  EXPECT_EQ(secondDb.getUID(), requirement.getResourceBackupUID());
  requirement.setBackupID("req-ext");
  EXPECT_EQ(sharedUID, requirement.save());
  // Sorted by id, the older row comes first and must still be NULL; an update by UID alone would
  // have set both.
  EXPECT_EQ((Rows{{ScratchRegistry::kNull()}, {"req-ext"}}),
            registry.queryRows("SELECT ext_backup_id FROM xib_resource_requirement_backup "
                               "ORDER BY id"));

  // By the external ID: the matched row again, not the oldest of its UID.
  ResourceRequirementBackupBrowser::Filter byExternal;
  byExternal.externalBackupID("req-ext");
  ResourceRequirementBackupBrowser external(configuration, byExternal);
  external.browse();
  ASSERT_EQ(1u, external.getUIDs().size());
  EXPECT_EQ(secondDb.getUID(), external.next().getResourceBackupUID());

  // Load by UID names the oldest row of the UID.
  ResourceRequirementBackup loaded(configuration);
  ASSERT_TRUE(loaded.load(sharedUID));
  // Compared through the owning resource backup, the field that tells the two rows apart: the load
  // must give the first backup's db, although the second was the one last changed.
  EXPECT_EQ(resourceBackupsOf(firstUID).at(1).getUID(), loaded.getResourceBackupUID());
  EXPECT_FALSE(ResourceRequirementBackup(configuration).load("no-such-uid"));

  // Removing one row leaves the other.
  requirement.remove();
  EXPECT_EQ(1, count("xib_resource_requirement_backup"));
  // The row left has no external ID, so it is the first backup's: the removal hit the row the
  // handle was bound to.
  EXPECT_EQ(ScratchRegistry::kNull(),
            registry.queryRows("SELECT ext_backup_id FROM xib_resource_requirement_backup")[0][0]);
}

TEST_F(BackupTest, ARequirementBackupIsOnlyMadeByItsResourceBackup) {
  makeTree();
  // Built from the configuration alone, so it is bound to no row and belongs to no resource
  // backup.
  ResourceRequirementBackup fresh(configuration);
  LogCapture log;
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { fresh.remove(); }));
  // The exact text of the error is left open; the checks that follow matter more: no UID assigned,
  // no row written and the rollback logged.
  EXPECT_NE("no exception", xibMessageOf([&] { fresh.save(); }));
  EXPECT_EQ("", fresh.getUID());
  EXPECT_EQ(0, count("xib_resource_requirement_backup"));
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Transaction rollback", lines.back());
}

// Runs each browser against a fixed stock: two application backups and one resource backup on its
// own. Every application backup holds two resource backups and the lone one brings two more, six
// in all.
TEST_F(BackupTest, BrowsersSelectByEachCriterion) {
  makeTree();
  ApplicationBackup first = backupOfApplication("one");
  const std::string firstUID = first.save();
  const std::string secondUID = backupOfApplication("two").save();
  Resource web(configuration);
  ASSERT_TRUE(web.load(webUID));
  const std::string loneUID = ResourceBackup(configuration, web).save();
  // The quote would end a string literal in SQL, and the rest would make the condition true for
  // every row. A filter that pasted its value into the query would return everything, so the cases
  // with this value expect nothing.
  const std::string hostile = "x' OR '1'='1";

  struct ApplicationCase {
    const char* name;
    std::function<void(ApplicationBackupBrowser::Filter&)> set;
    std::vector<std::string> expected;
  };
  const ApplicationCase applicationCases[] = {
      {"none", [](ApplicationBackupBrowser::Filter&) {}, {firstUID, secondUID}},
      {"UID", [&](ApplicationBackupBrowser::Filter& f) { f.UID(secondUID); }, {secondUID}},
      {"application",
       [&](ApplicationBackupBrowser::Filter& f) { f.applicationUID(applicationUID); },
       {firstUID, secondUID}},
      {"application and package",
       [&](ApplicationBackupBrowser::Filter& f) {
         f.applicationUID(applicationUID).packageUID(packageUID);
       },
       {firstUID, secondUID}},
      {"other package",
       [&](ApplicationBackupBrowser::Filter& f) {
         // The application's UID stands in as the package: it exists in the registry but names no
         // package, so adding this criterion must empty the result.
         f.applicationUID(applicationUID).packageUID(applicationUID);
       },
       {}},
      {"hostile", [&](ApplicationBackupBrowser::Filter& f) { f.UID(hostile); }, {}},
  };
  for (const ApplicationCase& c : applicationCases) {
    SCOPED_TRACE(c.name);
    ApplicationBackupBrowser::Filter filter;
    c.set(filter);
    ApplicationBackupBrowser browser(configuration, filter);
    browser.browse();
    // Compares the vectors as a whole, so the order counts too: the older backup comes first.
    EXPECT_EQ(c.expected, browser.getUIDs());
  }

  const std::vector<ResourceBackup> ofFirst = resourceBackupsOf(firstUID);
  ASSERT_EQ(2u, ofFirst.size());
  struct ResourceCase {
    const char* name;
    std::function<void(ResourceBackupBrowser::Filter&)> set;
    std::size_t expected;
  };
  // Expected sizes follow from the stock of six: web was backed up three times, twice within
  // application backups and once alone, and within the first application backup once. The UID of
  // an application backup matches nothing, although a registry object with that UID exists.
  const ResourceCase resourceCases[] = {
      {"none", [](ResourceBackupBrowser::Filter&) {}, 6},
      {"resource", [&](ResourceBackupBrowser::Filter& f) { f.resourceUID(webUID); }, 3},
      {"resource in one backup",
       [&](ResourceBackupBrowser::Filter& f) {
         f.resourceUID(webUID).applicationBackupUID(firstUID);
       },
       1},
      {"UID of an application backup", [&](ResourceBackupBrowser::Filter& f) { f.UID(firstUID); },
       0},
      {"UID and resource",
       [&](ResourceBackupBrowser::Filter& f) { f.UID(loneUID).resourceUID(webUID); }, 1},
      {"hostile", [&](ResourceBackupBrowser::Filter& f) { f.applicationBackupUID(hostile); }, 0},
  };
  for (const ResourceCase& c : resourceCases) {
    SCOPED_TRACE(c.name);
    ResourceBackupBrowser::Filter filter;
    c.set(filter);
    ResourceBackupBrowser browser(configuration, filter);
    browser.browse();
    EXPECT_EQ(c.expected, browser.getUIDs().size());
  }

  // Past the end, each browser says so with its own source line.
  struct PastEnd {
    const char* name;
    std::function<void()> next;
    // The line in the browser's source where next() throws. Adding or removing lines above that
    // place means adjusting the number in the table below.
    int line;
  };
  ApplicationBackupBrowser::Filter none;
  // A value that matches nothing, so the browser has no object to offer. browse() is not called on
  // any of these three; next() must refuse all the same.
  none.UID(hostile);
  ApplicationBackupBrowser emptyApplications(configuration, none);
  ResourceBackupBrowser::Filter noResource;
  noResource.UID(hostile);
  ResourceBackupBrowser emptyResources(configuration, noResource);
  ResourceRequirementBackupBrowser::Filter noRequirement;
  noRequirement.UID(hostile);
  ResourceRequirementBackupBrowser emptyRequirements(configuration, noRequirement);
  const PastEnd pastEnd[] = {
      {"application", [&] { emptyApplications.next(); }, 116},
      {"resource", [&] { emptyResources.next(); }, 114},
      {"requirement", [&] { emptyRequirements.next(); }, 127},
  };
  for (const PastEnd& c : pastEnd) {
    SCOPED_TRACE(c.name);
    try {
      c.next();
      ADD_FAILURE() << "no exception";
    } catch (const Xib::Util::Exception& e) {
      EXPECT_EQ("Browser is already placed on the last object.", std::string(e.what()));
      // The debug text holds the source position. Searching for the colon and the closing bracket
      // as well, as in ":116]", keeps a longer line number such as 1160 from matching.
      EXPECT_NE(std::string::npos,
                std::string(e.debug_info()).find(":" + std::to_string(c.line) + "]"));
    }
  }
}

TEST_F(BackupTest, BackupPropertiesNeedAStoredBackupAndAReadablePackage) {
  makeTree();
  ApplicationBackup fresh = backupOfApplication();
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { fresh.getProperties(); }));
  auto dbo = configuration.getDBOFactory()->newApplicationBackupDBO();
  // The properties of a backup come from the application it was made of, so the database object
  // refuses to have them set, even to an empty set.
  EXPECT_THROW(dbo->setProperties(PropertySet()), Xib::Util::Exception);
  const std::string uid = fresh.save();
  // Another key cannot read the protected passwords back. CBC padding lets about one wrong key
  // in 256 decrypt to garbage instead of failing; the value itself never comes back.
  installKey(99);
  ApplicationBackup other(configuration);
  // Loading succeeds under the wrong key, so the key matters only once the properties are asked
  // for.
  ASSERT_TRUE(other.load(uid));
  // Both outcomes pass, an exception or a value that differs from the password. Insisting on the
  // exception would make the test fail now and then.
  try {
    EXPECT_NE("s3cret 'p\"w", other.getProperties().get("admin_password")->getValue(0));
  } catch (const std::exception&) {
  }
  installKey(7);
  // Uses the same handle after the right key is back, so the failed or garbled reading must not
  // have stuck to it.
  EXPECT_EQ("s3cret 'p\"w", other.getProperties().get("admin_password")->getValue(0));
}

}  // namespace
