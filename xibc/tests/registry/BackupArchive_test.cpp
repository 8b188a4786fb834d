// The application backup archive against the harness's server: a backup captured, written,
// read and extracted into a second registry under another key; a hand-written archive of the
// oldest format restored; damaged and hostile documents refused before anything is written;
// the validation messages; the lookup of the archive's package; an extraction that fails half
// way leaving nothing.
#include "xib/Registry/BackupArchive.h"

#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/BackupArchiveStore.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::BackupArchive;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::details::application_backup_info;
using Xib::Registry::details::resource_backup_info;
using Xib::Registry::details::setting_backup_info;
using xibtest::ScratchRegistry;
using Rows = std::vector<std::vector<std::string>>;

// Global settings with a password; a "web" service and below it a "db" service with a password.
const std::string kDescriptor = korvel::testing::descriptors::shop();

// Every table an extraction writes into.
const char* const kBackupTables[] = {
    "xib_application_backup",
    "xib_resource_backup",
    "xib_resource_requirement_backup",
    "xib_registry_object WHERE type IN ('xib.application.backup', 'xib.resource.backup')",
    "xib_registry_object_setting s JOIN xib_registry_object o ON o.id = s.registry_object_id "
    "WHERE o.type IN ('xib.application.backup', 'xib.resource.backup')",
};

// Makes the key from consecutive bytes: seed 7 gives 7 to 22, seed 42 gives 42 to 57. The key is
// current for the whole process, so protecting and revealing passwords after this call uses it
// until the next installKey or the clearing in TearDown. The tests switch between seeds to play
// two registries with different keys.
void installKey(std::uint8_t seed) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
}

// Every value goes into one property under a single UUID; their order in the vector becomes the
// order number seen later in the settings rows and in settingsOf.
Property property(const std::string& name, const std::vector<std::string>& values,
                  const std::string& uuid) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  result.setUUID(uuid);
  return result;
}

// A file that can't be opened gives an empty string rather than an error here. The tests notice it
// through replaced(), which reports the text it fails to find.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string dumped(const BackupArchive& archive) {
  std::ostringstream out;
  archive.dump(out);
  return out.str();
}

// Reading happens in the archive's constructor, so a refused document shows up as an exception
// from this call. The stream lives only for the length of the call.
BackupArchive readArchive(const RegistryConfiguration& configuration, const std::string& text) {
  std::istringstream in(text);
  return BackupArchive(configuration, in);
}

// Changes the first occurrence only, which is why callers include enough surrounding text to pin
// the place they mean. A text that isn't found is reported as a test failure, since otherwise a
// "damaged" document would silently equal the good one; the text then comes back unchanged.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  EXPECT_NE(std::string::npos, at) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The archive without anything a registry makes anew (UIDs, row ids), for comparing a capture
// with the capture of its restored copy.
application_backup_info withoutIdentities(application_backup_info info) {
  for (resource_backup_info& resource : info.resources) {
    // The UIDs of resource backups are given anew by each registry, but whether a resource has a
    // parent must survive. A non-empty parent UID therefore becomes the fixed word "parent" and an
    // empty one stays empty. resource_uid is left alone, because a restore must keep it.
    resource.id = 0;
    resource.uid.clear();
    resource.parent_uid = resource.parent_uid.empty() ? "" : "parent";
  }
  return info;
}

// Folds the fields of a setting into one string so that whole lists can be compared and printed on
// failure. The second value of admin_name, for instance, becomes
// "admin_name=second/a0000000-0000-4000-8000-000000000001#1"; a setting without a UID has nothing
// between "/" and "#".
std::vector<std::string> settingsOf(const std::vector<setting_backup_info>& settings) {
  std::vector<std::string> result;
  for (const setting_backup_info& s : settings) {
    result.push_back(s.name + "=" + s.value + "/" + s.uid + "#" + std::to_string(s.order_num));
  }
  return result;
}

// Compares field by field so that a failure names the field. The package configuration and the
// resources' row ids are not compared; a test that cares about them checks them itself. Resources
// and requirements are matched by position, so their order counts too.
void expectEqual(const application_backup_info& a, const application_backup_info& b) {
  EXPECT_EQ(a.app_uid, b.app_uid);
  EXPECT_EQ(a.ext_backup_id, b.ext_backup_id);
  EXPECT_EQ(a.package_info.package_id, b.package_info.package_id);
  EXPECT_EQ(a.package_info.name, b.package_info.name);
  EXPECT_EQ(a.package_info.version, b.package_info.version);
  EXPECT_EQ(a.package_info.release, b.package_info.release);
  EXPECT_EQ(settingsOf(a.settings), settingsOf(b.settings));
  // The sizes are asserted, not just expected, because the loop below indexes both vectors with
  // the same i. A fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(a.resources.size(), b.resources.size());
  for (std::size_t i = 0; i < a.resources.size(); ++i) {
    const resource_backup_info& x = a.resources[i];
    const resource_backup_info& y = b.resources[i];
    EXPECT_EQ(x.uid, y.uid);
    EXPECT_EQ(x.parent_uid, y.parent_uid);
    EXPECT_EQ(x.resource_uid, y.resource_uid);
    EXPECT_EQ(x.parent_resource_uid, y.parent_resource_uid);
    EXPECT_EQ(x.service_id, y.service_id);
    EXPECT_EQ(x.ext_backup_id, y.ext_backup_id);
    EXPECT_EQ(settingsOf(x.settings), settingsOf(y.settings));
    ASSERT_EQ(x.requirements.size(), y.requirements.size());
    for (std::size_t j = 0; j < x.requirements.size(); ++j) {
      EXPECT_EQ(x.requirements[j].uid, y.requirements[j].uid);
      EXPECT_EQ(x.requirements[j].type, y.requirements[j].type);
      EXPECT_EQ(x.requirements[j].requirement_id, y.requirements[j].requirement_id);
      EXPECT_EQ(x.requirements[j].ext_backup_id, y.requirements[j].ext_backup_id);
      EXPECT_EQ(x.requirements[j].branch, y.requirements[j].branch);
    }
  }
}

// One registry with the package "Shop" 2.0-1 registered (series named "Shop").
struct Site {
  // Points the configuration at the scratch database, writes the descriptor to a file and inserts
  // the series, the registry object and the package that refers to both. The rows must go in in
  // this order, since each later one needs the id of an earlier one.
  explicit Site(const std::string& prefix) : registry(prefix) {
    const auto p = registry.parameters();
    configuration.setDBConnectionInfo("", XIB_MYSQLBRIDGE_DRIVER, p.at("Host"), p.at("Port"),
                                      p.at("Database"));
    configuration.setDBAuthInfo(p.at("UserName"), p.at("Password"));
    // The process id and the registry's name keep the files of parallel runs, and of two sites in
    // one test, apart.
    metafile =
        "/tmp/xib_backup_archive_test_" + std::to_string(getpid()) + "_" + registry.name() + ".xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anything reads it.
    std::ofstream(metafile) << kDescriptor;
    seriesId = createGUID();
    packageUID = createGUID();
    // The series has two identifiers: seriesId is the GUID that an archive carries as package_id,
    // while series, read back below, is the numeric row id that other tables refer to.
    registry.execute("INSERT INTO xib_package_series (xib_package_id, xib10_name) VALUES ('" +
                     seriesId + "', 'Shop')");
    series = std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_series"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + packageUID +
                     "', 'xib.package')");
    // The SELECT turns the package's UID into the row id of its registry object within the same
    // statement. The column name release needs its backquotes because it is a reserved word in
    // MySQL.
    registry.execute(
        "INSERT INTO xib_package (registry_object_id, series_id, name, version, `release`, "
        "metafile_uri) SELECT id, " +
        series + ", 'Shop', '2.0', '1', '" + metafile + "' FROM xib_registry_object WHERE uid = '" +
        packageUID + "'");
    package = std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package"));
  }
  ~Site() { std::remove(metafile.c_str()); }

  // The argument is pasted in after FROM, so it may be a bare table name, a table with a WHERE
  // clause or a whole join, as the entries of kBackupTables are.
  long long count(const std::string& tableAndCondition) {
    return registry.queryInt("SELECT COUNT(*) FROM " + tableAndCondition);
  }
  // Takes a snapshot keyed by the table text, so that two snapshots can be compared with one
  // EXPECT_EQ and a difference names its table. Only the numbers of rows are seen: a changed value
  // in an existing row would not show.
  std::map<std::string, long long> backupRowCounts() {
    std::map<std::string, long long> counts;
    for (const char* table : kBackupTables) counts[table] = count(table);
    return counts;
  }
  // The columns of a row are 0 name, 1 value, 2 order number and 3 UUID, which is what indexes
  // such as stored[2][1] in the tests rely on. Sorting by name and then by order number makes the
  // row positions predictable.
  Rows settingRows(const std::string& objectUid) {
    return registry.queryRows(
        "SELECT s.name, s.value, s.order_num, s.uuid FROM xib_registry_object_setting s JOIN "
        "xib_registry_object o ON o.id = s.registry_object_id WHERE o.uid = '" +
        objectUid + "' ORDER BY s.name, s.order_num");
  }

  // Members are destroyed in reverse order of declaration, so the configuration goes before the
  // scratch registry it is connected to.
  ScratchRegistry registry;
  RegistryConfiguration configuration;
  // seriesId and packageUID are GUIDs; series and package hold numeric row ids as text, ready to
  // be put into SQL.
  std::string metafile, seriesId, packageUID, series, package;
};

class BackupArchiveTest : public ::testing::Test {
 protected:
  // The key must be there before makeBackup runs, as that protects passwords with it.
  void SetUp() override { installKey(7); }
  // The transaction context and the key outlive a single test. Resetting both keeps a failed
  // transaction or a key left by one test from reaching the next.
  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  }

  // An application of the source's package with a configuration, protected passwords, a
  // three-level resource tree (web, db below it, cache below db) and a reference of db;
  // returns the UID of its backup.
  std::string makeBackup(Site& site) {
    // Builds the data from the outside in: configuration rows, the application with its settings,
    // a shared resource, the tree, and last the backup, which can only capture what has been saved
    // by then. It also sets sharedUID for the caller.
    const std::string applicationUID = createGUID();
    site.registry.execute(
        "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" +
        createGUID() + "', " + site.series + ", 'y')");
    // The highest id is that of the row just inserted, because nothing else writes to the scratch
    // registry meanwhile.
    const std::string configurationId =
        std::to_string(site.registry.queryInt("SELECT MAX(id) FROM xib_package_configuration"));
    // The password is stored protected under the current key, as capture expects to reveal it,
    // while admin_name is stored as plain text. The first test checks that both arrive readable in
    // the archive.
    site.registry.execute(
        "INSERT INTO xib_package_global_setting (package_config_id, name, value, order_num) "
        "VALUES (" +
        configurationId + ", 'admin_password', '" +
        Xib::Registry::DBAccess::protectPasswordValue("config pw") + "', 0), (" + configurationId +
        ", 'admin_name', 'cfg', 0)");
    site.registry.execute(
        "INSERT INTO xib_package_resource_configuration (package_config_id, service_id, "
        "resource_type) VALUES (" +
        configurationId + ", 'db', 'database')");
    // MAX(id) picks the resource configuration inserted just above, so this statement must follow
    // it directly.
    site.registry.execute(
        "INSERT INTO xib_package_resource_setting (resource_config_id, name, value, order_num) "
        "SELECT MAX(id), 'db_password', '" +
        Xib::Registry::DBAccess::protectPasswordValue("cfg db pw") +
        "', 0 FROM xib_package_resource_configuration");
    site.registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + applicationUID +
                          "', 'xib.application')");
    site.registry.execute(
        "INSERT INTO xib_application (registry_object_id, package_id, package_config_id, name) "
        "SELECT id, " +
        site.package + ", " + configurationId + ", 'shop' FROM xib_registry_object WHERE uid = '" +
        applicationUID + "'");
    auto dbo = site.configuration.getDBOFactory()->newApplicationDBO();
    // A failed load is only expected against, not asserted: googletest's fatal assertions need a
    // function returning void, and this one returns the UID.
    EXPECT_TRUE(dbo->load(applicationUID));
    PropertySet settings;
    // The ampersand and angle brackets force the XML writer to escape, and the second value gives
    // the order number 1 something to test.
    settings.insert(
        property("admin_name", {"R&D <root>", "second"}, "a0000000-0000-4000-8000-000000000001"));
    // Here the value is handed over already protected, whereas the db resource below is given its
    // password in clear. The archive must show clear text in both cases. The quotes inside the
    // password check that it passes through SQL and XML unchanged.
    settings.insert(property("admin_password",
                             {Xib::Registry::DBAccess::protectPasswordValue("s3cret 'p\"w")},
                             "a0000000-0000-4000-8000-000000000002"));
    dbo->setProperties(settings);
    dbo->save();

    Xib::Registry::Resource shared(site.configuration);
    shared.setServiceID("mysql");
    shared.setResourceType("mysql.server");
    // Saved first because the reference made for db needs the UID of an existing resource.
    sharedUID = shared.save();
    Xib::Registry::Application application(site.configuration);
    EXPECT_TRUE(application.load(applicationUID));
    // The second constructor argument sets the place in the tree: the application for web, web for
    // db, db for cache. Each parent is saved before its child is made.
    Xib::Registry::Resource web(site.configuration, application, "web");
    PropertySet webSettings;
    webSettings.insert(property("title", {"My shop"}, "b0000000-0000-4000-8000-000000000001"));
    web.setProperties(webSettings);
    web.save();
    Xib::Registry::Resource db(site.configuration, web, "db");
    PropertySet dbSettings;
    // Two values under a password name: both must be revealed on capture, each with its own order
    // number.
    dbSettings.insert(
        property("db_password", {"pa55 word", "x"}, "c0000000-0000-4000-8000-000000000002"));
    // Not a password of "db": carried as stored.
    dbSettings.insert(
        property("admin_password", {"plain"}, "c0000000-0000-4000-8000-000000000003"));
    db.setProperties(dbSettings);
    Xib::Registry::ResourceReference toShared(sharedUID, "mysql.server");
    toShared.setRequirementID("database-server");
    toShared.setBranch("main");
    db.setResourceReferences({toShared});
    db.save();
    // The third level uses the service "db" again, which lets the tree grow deeper with the two
    // services the descriptor has.
    Xib::Registry::Resource cache(site.configuration, db, "db");
    cache.save();

    Xib::Registry::ApplicationBackup backup(site.configuration, application);
    backup.setBackupID("ext-1");
    return backup.save();
  }

  // UID of the shared resource from the latest makeBackup call; the first test compares it with
  // the requirement found in the archive.
  std::string sharedUID;
};

// Takes a backup round the whole way: source under key 7, document, target under key 42, and
// capture again from there. Two separate registries are needed to show that the archive itself
// carries everything, passwords included.
TEST_F(BackupArchiveTest, CaptureWriteReadExtractAndCaptureAgainGiveTheSameArchive) {
  Site source("xibarcs");
  Site target("xibarct");
  const std::string backupUid = makeBackup(source);

  // This option makes the capture carry the settings of the package configuration as well; without
  // it only a reference is kept, as CaptureFailuresAndOptions shows.
  const BackupArchive captured(source.configuration, backupUid,
                               BackupArchive::opt_with_package_config);
  const application_backup_info& info = captured.info();
  EXPECT_EQ("ext-1", info.ext_backup_id);
  EXPECT_EQ(source.seriesId, info.package_info.package_id);
  EXPECT_EQ("Shop", info.package_info.name);
  // Passwords in clear text, in name and order; other values exactly as stored.
  EXPECT_EQ((std::vector<std::string>{
                "admin_name=R&D <root>/a0000000-0000-4000-8000-000000000001#0",
                "admin_name=second/a0000000-0000-4000-8000-000000000001#1",
                "admin_password=s3cret 'p\"w/a0000000-0000-4000-8000-000000000002#0"}),
            settingsOf(info.settings));
  // Asserted because the checks below index into the package configuration. Its settings have no
  // UIDs, hence the "/#0" endings.
  ASSERT_TRUE(info.package_config_info.complete);
  EXPECT_EQ((std::vector<std::string>{"admin_name=cfg/#0", "admin_password=config pw/#0"}),
            settingsOf(info.package_config_info.settings));
  ASSERT_EQ(1u, info.package_config_info.resource_configurations.size());
  EXPECT_EQ((std::vector<std::string>{"db_password=cfg db pw/#0"}),
            settingsOf(info.package_config_info.resource_configurations[0].settings));
  // Resources are listed parents first: web at 0 without a parent, db at 1 below it and cache at 2
  // below db. The checks on index 1 depend on this order.
  ASSERT_EQ(3u, info.resources.size());
  EXPECT_EQ("", info.resources[0].parent_uid);
  EXPECT_EQ(info.resources[0].uid, info.resources[1].parent_uid);
  EXPECT_EQ(info.resources[1].uid, info.resources[2].parent_uid);
  EXPECT_EQ(
      (std::vector<std::string>{"admin_password=plain/c0000000-0000-4000-8000-000000000003#0",
                                "db_password=pa55 word/c0000000-0000-4000-8000-000000000002#0",
                                "db_password=x/c0000000-0000-4000-8000-000000000002#1"}),
      settingsOf(info.resources[1].settings));
  ASSERT_EQ(1u, info.resources[1].requirements.size());
  EXPECT_EQ(sharedUID, info.resources[1].requirements[0].uid);

  const std::string document = dumped(captured);
  EXPECT_NE(std::string::npos, document.find("signature=\"serialization::archive\""));
  // The class attributes are checked literally, since readers of the format match class id,
  // tracking level and record version.
  EXPECT_NE(std::string::npos, document.find("<app_backup class_id=\"0\" tracking_level=\"0\" "
                                             "version=\"1\">"));
  EXPECT_NE(std::string::npos, document.find("R&amp;D &lt;root&gt;"));

  // Into the second registry, under another key.
  installKey(42);
  // The document holds clear text, so the source's key is not needed to read it; the key now
  // installed is the one the target's rows will be protected with.
  BackupArchive read = readArchive(target.configuration, document);
  // The target's series has a different GUID from the source's, so the package is found here by
  // its series name, version and release.
  EXPECT_TRUE(read.packageRegistered());
  const auto before = target.backupRowCounts();
  const std::string restoredUid = read.extractApplicationBackup();
  EXPECT_TRUE(isValidGUID(restoredUid));
  EXPECT_NE(before, target.backupRowCounts());

  // Passwords protected under the target's key, decrypting to the captured clear text.
  const Rows stored = target.settingRows(restoredUid);
  ASSERT_EQ(3u, stored.size());
  EXPECT_EQ("R&D <root>", stored[0][1]);
  ASSERT_TRUE(Xib::Registry::DBAccess::isProtectedPasswordValue(stored[2][1])) << stored[2][1];
  EXPECT_EQ("s3cret 'p\"w", Xib::Registry::DBAccess::revealPasswordValue(stored[2][1]));
  // Under another key the value must not come back; CBC padding lets about one wrong key in
  // 256 decrypt to garbage instead of failing, so either outcome is accepted.
  installKey(7);
  try {
    EXPECT_NE("s3cret 'p\"w", Xib::Registry::DBAccess::revealPasswordValue(stored[2][1]));
  } catch (const std::exception&) {
  }
  // Back to the target's key, because the capture below has to reveal the passwords stored under
  // it.
  installKey(42);

  // Captured again from the target: the same archive apart from the registry's own UIDs.
  const BackupArchive again(target.configuration, restoredUid, BackupArchive::opt_none);
  application_backup_info expected = withoutIdentities(info);
  // Capture reports the series of the registry it reads from, so the expected package id is the
  // target's and not the one in the source's archive.
  expected.package_info.package_id = target.seriesId;
  expectEqual(expected, withoutIdentities(again.info()));
  // The second capture was made with opt_none, so its package configuration is not complete;
  // expectEqual leaves that part out.
  EXPECT_FALSE(again.info().package_config_info.complete);

  // Extracting twice gives two independent backups.
  EXPECT_NE(restoredUid, read.extractApplicationBackup());
  EXPECT_EQ(2, target.count("xib_application_backup"));
}

// Starts from a document that the writer did not produce, so a mistake shared by writer and reader
// can't hide. It follows the archive through reading, writing, remapping and extraction.
TEST_F(BackupArchiveTest, AHandWrittenArchiveOfTheOldestFormatRestores) {
  Site target("xibarcf");
  const std::string text = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  BackupArchive archive = readArchive(target.configuration, text);
  const application_backup_info& info = archive.info();
  EXPECT_EQ("R&D <admin> \"q\" 'a'", info.settings[0].value);
  EXPECT_EQ(1u, info.package_config_info.resource_configurations.size());
  // The row id is not part of what the fixture supplies, so it stays 0 after reading.
  EXPECT_EQ(0, info.resources[0].id);

  // Written again and read back: every field survives.
  const BackupArchive reread = readArchive(target.configuration, dumped(archive));
  expectEqual(info, reread.info());
  // Compared on its own, because expectEqual does not look at the package configuration.
  EXPECT_EQ(settingsOf(info.package_config_info.settings),
            settingsOf(reread.info().package_config_info.settings));

  // The requirement's reference remapped once (a->b, b->c leaves b).
  Xib::Util::SharedModifiableMap<std::string, std::string> map;
  // The requirement's UID, starting 66666666, must become the one starting 77777777. The second
  // entry would turn that into 88888888 if the result were looked up again, so it shows that each
  // reference is mapped just once.
  map.insert("66666666-7777-4888-9999-000000000000", "77777777-7777-4888-9999-000000000000");
  map.insert("77777777-7777-4888-9999-000000000000", "88888888-7777-4888-9999-000000000000");
  // Only the copy is remapped, yet the check reads the original: copies of an archive share one
  // set of records, so a change through one is seen through the other.
  BackupArchive copy = archive;
  copy.remapResourceReferences(map);
  EXPECT_EQ("77777777-7777-4888-9999-000000000000",
            archive.info().resources[0].requirements[0].uid);

  const std::string uid = archive.extractApplicationBackup();
  // The fixture writes this UID in upper case, and it is stored in lower case.
  EXPECT_EQ("5d0c3e4a-1b2c-4d5e-8f90-a1b2c3d4e5f6",
            target.registry.queryText("SELECT app_uid FROM xib_application_backup"));
  // The stored requirement has the remapped UID, which confirms that extraction works from the
  // shared records changed above.
  EXPECT_EQ("77777777-7777-4888-9999-000000000000",
            target.registry.queryText("SELECT uid FROM xib_resource_requirement_backup"));
  bool isNull = false;
  // The flag is needed to tell a stored NULL from an empty string. A missing external backup id
  // must end up as NULL.
  target.registry.queryText("SELECT ext_backup_id FROM xib_resource_backup", &isNull);
  EXPECT_TRUE(isNull);
  const Rows stored = target.settingRows(uid);
  ASSERT_EQ(2u, stored.size());
  // Row 1 is the password, after admin_name in name order. It has no UUID in the archive, and that
  // is stored as NULL.
  EXPECT_EQ(ScratchRegistry::kNull(), stored[1][3]);
  EXPECT_EQ("fixture secret", Xib::Registry::DBAccess::revealPasswordValue(stored[1][1]));
  EXPECT_TRUE(Xib::Registry::DBAccess::isProtectedPasswordValue(stored[1][1]));
  // The join has no filter because this registry holds a single resource backup with a single
  // setting at this point.
  const std::string resourceSetting = target.registry.queryText(
      "SELECT s.value FROM xib_registry_object_setting s JOIN xib_resource_backup r ON "
      "r.registry_object_id = s.registry_object_id");
  EXPECT_EQ("db secret", Xib::Registry::DBAccess::revealPasswordValue(resourceSetting));
  EXPECT_TRUE(Xib::Registry::DBAccess::isProtectedPasswordValue(resourceSetting));
}

// Each case makes one change to a good document, so a refusal can be laid to that change. The row
// counts are compared once at the end, over all the cases and prefixes together.
TEST_F(BackupArchiveTest, DamagedArchivesAreRefusedAndWriteNothing) {
  Site target("xibarcd");
  const std::string good = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  // A well-formed start for the "too large" case: the size limit is passed by exactly the length
  // of this text, and the rest is only blanks.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
      "<!DOCTYPE boost_serialization>\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not XML", "hello"},
      {"wrong signature", replaced(good, "serialization::archive", "serialization::other")},
      {"version 99", replaced(good, "version=\"10\">", "version=\"99\">")},
      {"version 9", replaced(good, "version=\"10\">", "version=\"9\">")},
      {"version not a number", replaced(good, "version=\"10\">", "version=\"1x\">")},
      {"huge count", replaced(good, "<count>2</count>", "<count>300000000</count>")},
      {"negative count", replaced(good, "<count>2</count>", "<count>-1</count>")},
      {"count beyond the items", replaced(good, "<count>2</count>", "<count>3</count>")},
      {"count below the items", replaced(good, "<count>2</count>", "<count>1</count>")},
      {"unknown class id", replaced(good, "class_id=\"7\"", "class_id=\"70\"")},
      {"class id out of order", replaced(good, "class_id=\"3\"", "class_id=\"4\"")},
      {"tracked object", replaced(good, "class_id=\"8\" tracking_level=\"0\"",
                                  "class_id=\"8\" tracking_level=\"1\"")},
      {"object reference", replaced(good, "<item class_id=\"10\"", "<item object_id=\"_0\"")},
      {"record version 2", replaced(good, "class_id=\"1\" tracking_level=\"0\" version=\"1\"",
                                    "class_id=\"1\" tracking_level=\"0\" version=\"2\"")},
      {"misspelt element", replaced(good, "<release>1</release>", "<releas>1</releas>")},
      {"fields out of order", replaced(good, "<name>Shop</name>\n\t\t<version>2.0</version>",
                                       "<version>2.0</version>\n\t\t<name>Shop</name>")},
      {"complete 2", replaced(good, "<complete>1</complete>", "<complete>2</complete>")},
      {"order not a number",
       replaced(good, "<order_num>0</order_num>", "<order_num>x</order_num>")},
      {"junk after the archive", replaced(good, "</app_backup>", "</app_backup><extra/>")},
      {"no end tag", replaced(good, "</boost_serialization>", "")},
      {"two archives", good + good},
      {"invalid application UID", replaced(good, "5D0C3E4A-1B2C-4D5E-8F90-A1B2C3D4E5F6", "x")},
      {"too large", head + std::string(BackupArchive::kMaxDocumentBytes, ' ')},
  };
  const auto before = target.backupRowCounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(readArchive(target.configuration, c.text));
  }
  // Cut anywhere: every prefix is refused, none crashes.
  for (std::size_t cut = 0; cut < good.size() - 1; cut += 7) {
    SCOPED_TRACE(cut);
    EXPECT_ANY_THROW(readArchive(target.configuration, good.substr(0, cut)));
  }
  EXPECT_EQ(before, target.backupRowCounts());
}

// The test above accepts any exception. This one insists on Xib::Util::Exception with the count in
// its message, so running out of memory while reserving room for 300000000 items would fail it.
TEST_F(BackupArchiveTest, HugeCountsAreClearErrorsNotAllocationFailures) {
  Site target("xibarch");
  const std::string good = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  try {
    readArchive(target.configuration,
                replaced(good, "<count>2</count>", "<count>300000000</count>"));
    FAIL() << "read";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("300000000")) << e.what();
  }
}

// Fills a record by hand with one or more mistakes at each level and checks both the wording and
// the order of the messages. The validator adds to the vector and does not stop at the first
// mistake.
TEST_F(BackupArchiveTest, ValidationCollectsEveryMessage) {
  application_backup_info info;
  info.app_uid = "not-a-guid";
  info.package_config_info.settings.resize(1);
  info.package_config_info.resource_configurations.resize(1);
  info.package_config_info.resource_configurations[0].settings.resize(1);
  // Of the two settings only the second gets a name, so just #0 is reported. Settings are counted
  // from 0 in the messages, but resources, requirements and resource configurations from 1.
  info.settings.resize(2);
  info.settings[1].name = "named";
  info.resources.resize(2);
  info.resources[0].uid = "a0000000-0000-4000-8000-000000000001";
  // A parent UID that isn't empty must be valid, so "bad" is reported. The second resource has an
  // empty one, which means no parent and gives no message.
  info.resources[0].parent_uid = "bad";
  info.resources[0].resource_uid = "a0000000-0000-4000-8000-000000000002";
  info.resources[0].requirements.resize(1);
  // This requirement has a bad UID and no type, and so gives two messages.
  info.resources[0].requirements[0].uid = "b";
  info.resources[1].uid = "a0000000-0000-4000-8000-000000000003";
  info.resources[1].resource_uid = "a0000000-0000-4000-8000-000000000004";
  info.resources[1].settings.resize(1);
  std::vector<std::string> messages;
  Xib::Registry::details::validateApplicationBackup(info, messages);
  EXPECT_EQ((std::vector<std::string>{
                "Application UUID is invalid or empty.",
                "Package name is empty.",
                "Package version is empty.",
                "Package release is empty.",
                "Package configuration : setting #0 name is empty.",
                "Resource configuration #1 : resource type is empty.",
                "Resource configuration #1 : setting #0 name is empty.",
                "Global settings : setting #0 name is empty.",
                "Resource #1 : parent resource UUID is invalid.",
                "Resource #1 : Resource requirement #1 : UUID is invalid or empty.",
                "Resource #1 : Resource requirement #1 : type is empty.",
                "Resource #2 : setting #0 name is empty.",
            }),
            messages);

  // The reader raises them all at once, each on its line.
  RegistryConfiguration configuration;
  BackupArchive empty(configuration);
  const std::string text = dumped(empty);
  try {
    readArchive(configuration, text);
    FAIL() << "read";
  } catch (const Xib::Util::Exception& e) {
    // An empty archive gives only the four messages about the application and the package, each
    // ending in a line break. Empty lists of settings and resources are allowed.
    EXPECT_EQ(
        "Application UUID is invalid or empty.\nPackage name is empty.\nPackage version is "
        "empty.\nPackage release is empty.\n",
        std::string(e.what()));
  }
}

// Changes the package id and version in the fixture and checks packageRegistered() for each
// combination. For the missing package it goes on to the extraction, which must throw before it
// writes.
TEST_F(BackupArchiveTest, TheArchivesPackageIsFoundBySeriesOrNameAndAMissingOneWritesNothing) {
  Site target("xibarcp");
  const std::string good = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  struct Case {
    const char* name;
    std::string packageId, version;
    bool found;
  };
  const Case cases[] = {
      {"by name", "", "2.0", true},
      {"by series id", target.seriesId, "2.0", true},
      {"unknown series id falls back to the name", "no-such-series", "2.0", true},
      {"other version", "", "3.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's package_id is empty, so the first case puts back what was there. The GUID of
    // the series is known only at run time, which is why it is filled in here.
    std::string text =
        replaced(good, "<package_id></package_id>", "<package_id>" + c.packageId + "</package_id>");
    text = replaced(text, "<version>2.0</version>", "<version>" + c.version + "</version>");
    BackupArchive archive = readArchive(target.configuration, text);
    EXPECT_EQ(c.found, archive.packageRegistered());
    if (!c.found) {
      const auto before = target.backupRowCounts();
      try {
        archive.extractApplicationBackup();
        FAIL() << "extracted";
      } catch (const Xib::Util::Exception& e) {
        // The series is quoted as '' because this case leaves the package id empty; the name,
        // version and release come from the archive.
        EXPECT_EQ("Failed to find 'Shop' package in '' series with version '3.0' and release '1'.",
                  std::string(e.what()));
      }
      EXPECT_EQ(before, target.backupRowCounts());
    }
  }
}

TEST_F(BackupArchiveTest, AnExtractionThatFailsHalfWayLeavesNothing) {
  Site target("xibarcx");
  const std::string good = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  const auto before = target.backupRowCounts();
  struct Case {
    const char* name;
    std::string text;
  };
  // Each fails after the application backup's rows are written.
  const Case cases[] = {
      {"requirement type too long for its column",
       replaced(good, "<type>mysql.server</type>", "<type>" + std::string(300, 't') + "</type>")},
      {"resource setting name too long",
       replaced(good, "<name>db_password</name>", "<name>" + std::string(80, 'n') + "</name>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupArchive archive = readArchive(target.configuration, c.text);
    EXPECT_ANY_THROW(archive.extractApplicationBackup());
    // Clears what the failed extraction left in the transaction context, so that the next case and
    // the count below start outside any transaction.
    Xib::Controller::resetTransactionContext();
    EXPECT_EQ(before, target.backupRowCounts());
  }
  // Inside the caller's transaction the failure ends that transaction too.
  BackupArchive archive = readArchive(target.configuration, cases[0].text);
  {
    Xib::Controller::Transaction outer(target.configuration.getStorageDescriptor());
    EXPECT_ANY_THROW(archive.extractApplicationBackup());
    EXPECT_ANY_THROW(outer.commit());
  }
  EXPECT_EQ(before, target.backupRowCounts());
}

// The fixture's archive with resource backups whose UIDs and parent UIDs are given (the first
// keeps the fixture's settings and requirement, the others have none).
std::string withResources(const std::string& fixture,
                          const std::vector<std::pair<std::string, std::string>>& links) {
  // The class attributes stand only on the first item of a type, so this text finds the start of
  // the resource list. The following items are written as plain <item> elements.
  const std::string open = "\t\t<item class_id=\"8\"";
  const std::size_t first = fixture.find(open);
  const std::size_t end = fixture.find("\t</resources>");
  std::string items;
  for (std::size_t i = 0; i < links.size(); ++i) {
    std::string item;
    if (i == 0) {
      // Takes everything from the first item to the end of the list. This works because the
      // fixture has one resource backup.
      item = fixture.substr(first, end - first);
      item = replaced(item, "<uid>9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d</uid>",
                      "<uid>" + links[i].first + "</uid>");
    } else {
      // The loop index is the last digit of resource_uid: item 1 gets
      // 11111111-2222-4333-8444-555555555551. This gives a GUID of the right length for indexes up
      // to 9.
      item = "\t\t<item>\n\t\t\t<uid>" + links[i].first +
             "</uid>\n\t\t\t<parent_uid></parent_uid>\n\t\t\t<resource_uid>"
             "11111111-2222-4333-8444-55555555555" +
             std::to_string(i) +
             "</resource_uid>\n\t\t\t<parent_resource_uid></parent_resource_uid>\n\t\t\t"
             "<service_id>web</service_id>\n\t\t\t<ext_backup_id></ext_backup_id>\n\t\t\t"
             "<settings><count>0</count><item_version>1</item_version></settings>\n\t\t\t"
             "<requirements><count>0</count><item_version>1</item_version></requirements>\n"
             "\t\t</item>\n";
    }
    // Both kinds of item still have an empty parent_uid here, so one replacement serves for both.
    // An empty second part of the link leaves the resource without a parent.
    items += replaced(item, "<parent_uid></parent_uid>",
                      "<parent_uid>" + links[i].second + "</parent_uid>");
  }
  std::string text = fixture.substr(0, first) + items + fixture.substr(end);
  // The text searched for runs from the count to the first resource item, so that the count of
  // resources is changed and not an equal count of some other list. At least one link must be
  // given for it to be found.
  return replaced(text,
                  "<count>1</count>\n\t\t<item_version>1</item_version>\n\t\t<item class_id=\"8\"",
                  "<count>" + std::to_string(links.size()) +
                      "</count>\n\t\t<item_version>1</item_version>\n\t\t<item class_id=\"8\"");
}

// Checks the same links twice, through the reader and through a direct call of the extraction, and
// expects the same message from both. A forest that is listed out of order must pass.
TEST_F(BackupArchiveTest, ParentLinksThatLoopAreRefusedBeforeAnyRowIsWritten) {
  Site target("xibarcl");
  const std::string fixture = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  const std::string a = "a1000000-0000-4000-8000-00000000000a";
  const std::string b = "a1000000-0000-4000-8000-00000000000b";
  const std::string c = "a1000000-0000-4000-8000-00000000000c";
  // The same GUID as a in other letters: links and duplicates must be matched without regard to
  // case.
  const std::string upperA = "A1000000-0000-4000-8000-00000000000A";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
    std::string message;
  };
  const Case cases[] = {
      {"one naming itself", {{a, a}}, "Resource #1 : parent links form a loop.\n"},
      {"one naming itself in upper case",
       {{a, upperA}},
       "Resource #1 : parent links form a loop.\n"},
      {"two naming each other", {{a, b}, {b, a}}, "Resource #1 : parent links form a loop.\n"},
      {"a ring of three below a good one",
       {{c, ""}, {a, b}, {b, a}},
       "Resource #2 : parent links form a loop.\n"},
      {"a ring of three", {{a, c}, {b, a}, {c, b}}, "Resource #1 : parent links form a loop.\n"},
      {"one UID twice",
       {{a, ""}, {upperA, ""}},
       "Resource #2 : UUID is already the UUID of resource #1.\n"},
  };
  // One snapshot is enough for all the cases, since none of them may write a row.
  const auto before = target.backupRowCounts();
  // Inside this loop c is the test case and hides the UID of the same name, which is used again
  // for the forest below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readArchive(target.configuration, withResources(fixture, c.links));
      FAIL() << "read";
    } catch (const Xib::Util::Exception& e) {
      // The whole text is compared, so exactly one message is expected for a loop: it names the
      // first resource in the list that lies on it. With {c, ""}, {a, b}, {b, a} that is resource
      // #2.
      EXPECT_EQ(c.message, std::string(e.what()));
    }
    // Records that never went through the reader are refused by the extraction as well.
    application_backup_info info =
        readArchive(target.configuration, withResources(fixture, {{a, ""}})).info();
    // Starts from one valid resource and fills up with copies of it, so that only the links and
    // UIDs set below differ. Each copy gets its own resource_uid, which leaves the links as the
    // only thing to refuse.
    info.resources.resize(c.links.size(), info.resources[0]);
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      info.resources[i].uid = c.links[i].first;
      info.resources[i].parent_uid = c.links[i].second;
      info.resources[i].resource_uid = createGUID();
    }
    try {
      // Calls the store directly with the records, passing by the reader's checks.
      Xib::Registry::DBAccess::extractApplicationBackup(target.configuration.getStorageDescriptor(),
                                                        info);
      FAIL() << "extracted";
    } catch (const Xib::Util::Exception& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
    }
    EXPECT_EQ(before, target.backupRowCounts());
  }

  // A forest (parents named in any case and in any order) restores with its links, and goes
  // again whole.
  BackupArchive forest =
      readArchive(target.configuration, withResources(fixture, {{a, c}, {b, upperA}, {c, ""}}));
  const std::string uid = forest.extractApplicationBackup();
  EXPECT_EQ(2, target.count("xib_resource_backup WHERE parent_resource_backup_id IS NOT NULL"));
  EXPECT_EQ(1, target.count("xib_resource_backup WHERE parent_resource_backup_id IS NULL"));
  Xib::Registry::ApplicationBackup restored(target.configuration);
  ASSERT_TRUE(restored.load(uid));
  // Removing the application backup must also take its resource backups, requirements, settings
  // and registry objects, as the counts show.
  restored.remove();
  EXPECT_EQ(before, target.backupRowCounts());
}

// Makes the loops by SQL, because the reader and the extraction refuse them. Removal has to end
// and leave no row, whether backups are removed one at a time, all together or through a single
// resource backup.
TEST_F(BackupArchiveTest, BackupTreesWhoseParentLinksLoopAreRemovedWhole) {
  Site target("xibarcr");
  const std::string fixture = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  const auto before = target.backupRowCounts();
  const std::string a = "a2000000-0000-4000-8000-00000000000a";
  const std::string b = "a2000000-0000-4000-8000-00000000000b";
  const std::string c = "a2000000-0000-4000-8000-00000000000c";
  const std::string d = "a2000000-0000-4000-8000-00000000000d";
  // Rows as an earlier restore could leave them: the links of a chain turned into loops (one
  // backup naming itself, two naming each other below a good one).
  const auto loopRows = [&](const std::string& uid) {
    target.registry.execute(
        "UPDATE xib_resource_backup r JOIN xib_application_backup ab ON ab.id = r.app_backup_id "
        "JOIN xib_registry_object o ON o.id = ab.registry_object_id SET "
        "r.parent_resource_backup_id = r.id WHERE o.uid = '" +
        uid +
        "' AND "
        "r.parent_resource_backup_id IS NULL");
  };
  // Each backup without a parent made the child of its own child: two naming each other.
  const auto loopPairs = [&] {
    target.registry.execute(
        "UPDATE xib_resource_backup r JOIN xib_resource_backup p ON p.parent_resource_backup_id "
        "= r.id SET r.parent_resource_backup_id = p.id WHERE r.parent_resource_backup_id IS "
        "NULL");
  };
  struct Case {
    const char* name;
    bool removeAll;
  };
  // The variable is called c2 because the body still needs c as a UID.
  for (const Case& c2 : {Case{"one application backup", false}, Case{"all of them", true}}) {
    SCOPED_TRACE(c2.name);
    const std::string first =
        readArchive(target.configuration, withResources(fixture, {{a, ""}, {b, a}}))
            .extractApplicationBackup();
    const std::string second =
        readArchive(target.configuration, withResources(fixture, {{c, ""}, {d, c}}))
            .extractApplicationBackup();
    // loopRows must come first. It takes the root of the first backup out of reach of loopPairs,
    // which then changes only the second one. The other way round, both would become pairs and
    // loopRows would find no root left.
    loopRows(first);
    loopPairs();
    // Confirms that no root is left, so a removal that started from rows without a parent would
    // find nothing.
    EXPECT_EQ(0, target.count("xib_resource_backup WHERE parent_resource_backup_id IS NULL"));
    if (c2.removeAll) {
      Xib::Registry::ApplicationBackupAccessor::removeAll(target.configuration);
    } else {
      for (const std::string& uid : {first, second}) {
        Xib::Registry::ApplicationBackup backup(target.configuration);
        ASSERT_TRUE(backup.load(uid));
        backup.remove();
      }
    }
    // The rows must be back to the first snapshot before the next round, which restores the same
    // UIDs again.
    EXPECT_EQ(before, target.backupRowCounts());
  }
  // One resource backup of a loop goes with the rest of its loop.
  const std::string uid =
      readArchive(target.configuration, withResources(fixture, {{a, ""}, {b, a}}))
          .extractApplicationBackup();
  loopPairs();
  // The registry gives resource backups new UIDs on extraction, so the one to load is read from
  // the table and not taken from a.
  const std::string resourceUid = target.registry.queryText(
      "SELECT o.uid FROM xib_resource_backup r JOIN xib_registry_object o ON o.id = "
      "r.registry_object_id ORDER BY r.id LIMIT 1");
  Xib::Registry::ResourceBackup resource(target.configuration);
  ASSERT_TRUE(resource.load(resourceUid));
  resource.remove();
  // Both resource backups of the pair are gone although only one was removed. The application
  // backup itself remains and is removed next.
  EXPECT_EQ(0, target.count("xib_resource_backup"));
  Xib::Registry::ApplicationBackup backup(target.configuration);
  ASSERT_TRUE(backup.load(uid));
  backup.remove();
  EXPECT_EQ(before, target.backupRowCounts());
}

// Each message must name the setting, so a user can find it; a plain database error would not do.
// The counts show that the lengths are checked before the first row goes in.
TEST_F(BackupArchiveTest, ValuesTooLongForTheirColumnAreRefusedByNameBeforeAnyRowIsWritten) {
  Site target("xibarcv");
  const std::string fixture = readFile(XIB_TEST_FIXTURES "/app-backup-v10.xml");
  const auto before = target.backupRowCounts();
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Only the start of the message is fixed, because the length of the encrypted form is not
  // spelled out here. The 3000 characters would fit in clear: it is the encrypted form that passes
  // the limit.
  const std::string passwordLimit =
      "The value of setting 'db_password' is too long: encrypted, it takes ";
  const Case cases[] = {
      {"an application setting of 4001 characters",
       replaced(fixture, "<value>R&amp;D", "<value>" + std::string(4001, 'v') + "R&amp;D"),
       "The value of setting 'admin_name' is too long: it takes 4020 characters; the limit is "
       "4000 characters."},
      {"a password whose encrypted form is too long",
       replaced(fixture, "<value>db secret</value>",
                "<value>" + std::string(3000, 'p') + "</value>"),
       passwordLimit},
      {"a setting name of 65 characters",
       replaced(fixture, "<name>db_password</name>", "<name>" + std::string(65, 'n') + "</name>"),
       "The setting name '" + std::string(64, 'n') +
           "...' is 65 characters long; the limit is 64 "
           "characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupArchive archive = readArchive(target.configuration, c.text);
    try {
      archive.extractApplicationBackup();
      FAIL() << "extracted";
    } catch (const Xib::Util::Exception& e) {
      // A result of 0 means that the message begins with the expected text, which lets the
      // password case leave its end open.
      EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
    }
    EXPECT_EQ(before, target.backupRowCounts());
  }
  // 4000 characters fit exactly.
  BackupArchive fits = readArchive(
      target.configuration,
      replaced(fixture, "<value>R&amp;D &lt;admin&gt; &quot;q&quot; &apos;a&apos;</value>",
               "<value>" + std::string(4000, 'v') + "</value>"));
  // There is no explicit check: an exception would fail the test. Together with the first case
  // this pins the limit at 4000 characters inclusive.
  fits.extractApplicationBackup();
}

// Covers a UID that isn't in the registry, what opt_none leaves out, and a capture without a key.
TEST_F(BackupArchiveTest, CaptureFailuresAndOptions) {
  Site source("xibarco");
  try {
    // The archive is a temporary, as only the exception from its constructor matters.
    BackupArchive(source.configuration, "a0000000-0000-4000-8000-00000000000f",
                  BackupArchive::opt_none);
    FAIL() << "captured";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_EQ("Failed to find application backup with UID a0000000-0000-4000-8000-00000000000f",
              std::string(e.what()));
  }
  const std::string backupUid = makeBackup(source);
  const BackupArchive plain(source.configuration, backupUid, BackupArchive::opt_none);
  // Without the option the UID of the package configuration is still recorded, but its settings
  // are not, and the document says so with a complete value of 0.
  EXPECT_FALSE(plain.info().package_config_info.complete);
  EXPECT_FALSE(plain.info().package_config_info.uid.empty());
  EXPECT_TRUE(plain.info().package_config_info.settings.empty());
  const std::string document = dumped(plain);
  EXPECT_NE(std::string::npos, document.find("<complete>0</complete>"));

  // A protected password without a key cannot be carried in clear text.
  Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  EXPECT_ANY_THROW(BackupArchive(source.configuration, backupUid, BackupArchive::opt_none));
}

}  // namespace
