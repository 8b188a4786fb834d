// Whole-application backups of the sample package on the test hosting and the harness's
// MariaDB: back up, change the data, restore, clone, remove, with every registry row and every
// database accounted for after each step; and the refusals and failures that must lose nothing.
#include "korvel/testing/OdbcConnection.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionFixture.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Exception.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;

// The message of the failure a call raises, a panel's failure included.
std::string messageOf(const std::function<void()>& call) {
  // The plain text of a hosting failure gets the prefix "hosting: ", so an expected message can
  // tell it from a failure of the library itself.
  try {
    call();
  } catch (const Xib::Hosting::Exception& e) {
    return "hosting: " + e.getErrorMessage();
  } catch (...) {
    // The bare throw inside the lambda raises the exception being handled again, so the fixture's
    // helper can turn it into text. That works only while this handler is active.
    return xibtest::messageOf([] { throw; });
  }
  // Tests compare against this text to show that a call failed or did not, so a call that returns
  // normally yields it and not an empty string.
  return "no exception";
}

using Counts = std::map<std::string, std::int64_t>;
// Every row of every registry table, as text.
using Rows = std::map<std::string, std::multiset<std::string>>;

// Gives the tests snapshots of the registry, a view of the database server that does not pass
// through the library, and short ways to build, change and inspect applications. The tests take a
// snapshot before a step and compare it with one taken after.
class ApplicationBackupTest : public xibtest::ProvisionFixture {
 protected:
  std::vector<std::string> tables() {
    std::vector<std::string> names;
    // The doubled backslash reaches the server as one, which makes the underscore in the pattern a
    // literal character and not the LIKE wildcard for any one character. Only base tables are
    // listed, so views are not counted.
    for (const auto& row : registry.queryRows(
             "SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
             registry.name() + "' AND table_type = 'BASE TABLE' AND table_name LIKE 'xib\\_%'")) {
      // The named counters only ever grow.
      if (row[0] != "xib_settings_sequenses") names.push_back(row[0]);
    }
    return names;
  }

  // A table without rows still gets an entry, with 0. Two snapshots therefore compare equal only
  // if they list the same tables with the same counts.
  Counts rowCounts() {
    Counts counts;
    for (const std::string& table : tables()) {
      counts[table] = registry.queryInt("SELECT COUNT(*) FROM `" + table + "`");
    }
    return counts;
  }

  // Unlike rowCounts(), a table without rows has no entry here, since the entry is made with its
  // first row.
  Rows allRows() {
    Rows rows;
    for (const std::string& table : tables()) {
      for (const auto& row : registry.queryRows("SELECT * FROM `" + table + "`")) {
        std::string text;
        for (const std::string& value : row) text += value + "|";
        // A multiset keeps equal rows apart, so a duplicated row shows up as a count of 2.
        rows[table].insert(text);
      }
    }
    return rows;
  }

  // Opens the server connection on first use and keeps it for the rest of the test. It is separate
  // from the registry connection, so databases are looked at directly and not through the objects
  // under test.
  korvel::testing::OdbcConnection& admin() {
    if (!admin_) {
      admin_.reset(
          new korvel::testing::OdbcConnection(korvel::testing::TestDb::get().connectionString("")));
    }
    return *admin_;
  }

  // The schemas whose names start with `prefix`, in order.
  std::vector<std::string> schemas(const std::string& prefix) {
    std::vector<std::string> names;
    // Callers that want only the copies of a database pass its name with "_" added: the pattern
    // then asks for at least one more character, which keeps the database itself out of the
    // result. With the bare name the database is included.
    for (const auto& row : admin().queryRows(
             "SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE '" +
             prefix + "%' ORDER BY schema_name")) {
      names.push_back(row[0]);
    }
    return names;
  }

  std::int64_t accounts(const std::string& login) {
    return admin().queryInt("SELECT COUNT(*) FROM mysql.user WHERE user = '" + login + "'");
  }

  // The greeting table of a database, "id:line" per row in id order.
  std::string greetings(const std::string& database) {
    // A table holding the one row (1, 'hello') gives "1:hello;", and an empty table gives an empty
    // text. One comparison thus covers the number of rows, their ids and their content.
    std::string text;
    for (const auto& row :
         admin().queryRows("SELECT id, line FROM `" + database + "`.greeting ORDER BY id")) {
      text += row[0] + ":" + row[1] + ";";
    }
    return text;
  }

  // Each call makes a further application from the package and configuration held by the fixture,
  // so a test that wants a variant must call useVariant() first.
  Application provisioned(const std::string& title = "Hello") {
    Application application = applicationTitled(package, packageConfiguration, title);
    application.provision();
    return application;
  }

  // Returns the name of the first linked resource that is a database. The cast gives null for
  // links of other kinds, which are skipped, and without a database the result is empty, which is
  // why the callers check for that before building SQL from it.
  static std::string databaseOf(const ApplicationResource& resource) {
    for (const Xib::Provision::ResourceReference& reference : resource.referencedResources()) {
      const auto database =
          boost::dynamic_pointer_cast<Xib::Hosting::Database>(reference.hostingResource());
      if (database) return database->name();
    }
    return std::string();
  }

  static std::string title(const ApplicationResource& resource) {
    // Reads from the handle it is given. To see what the registry holds now, the tests pass a
    // handle freshly loaded by UID.
    return resource.settings()["title"][0];
  }

  void setTitle(ApplicationResource resource, const std::string& value) {
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    // The setting is cloned before its value is changed, so the new value reaches the resource
    // through setSettings() and not through the map just read.
    Xib::Controller::Setting setting = resource.settings()["title"].clone();
    setting.setValue(value);
    settings.insert("title", setting);
    resource.setSettings(settings, true);
  }

  // The UIDs an application's rows carry: the application, its resources, their links.
  std::set<std::string> uidsOf(const ApplicationResource& resource) {
    std::set<std::string> uids{resource.application().getUID(), resource.id()};
    // The links are read from the registry record and not from the handle, so the set holds what
    // is really stored.
    for (const Xib::Registry::ResourceReference& link :
         facade.getResource(resource.id()).getResourceReferences()) {
      uids.insert(link.getUID());
    }
    return uids;
  }

  // A variant of the sample package, `edit`ed descriptor, imported and used from then on.
  void useVariant(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& edits) {
    // The variant is built in a copy under the test's work directory, so the sample's sources stay
    // as they are for the other tests.
    const std::string dir = work + "/" + name;
    std::filesystem::copy(XIB_HELLO_SOURCE_1_0, dir, std::filesystem::copy_options::recursive);
    std::ifstream in(dir + "/APP-META.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string meta = text.str();
    for (const auto& edit : edits) {
      // Each edit replaces the first match only and works on the text left by the edits before it,
      // so their order can matter. A search text that is not found fails the test, so a changed
      // sample cannot silently yield an unedited variant.
      const std::size_t at = meta.find(edit.first);
      ASSERT_NE(std::string::npos, at) << edit.first;
      meta.replace(at, edit.first.size(), edit.second);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the archive is made from it.
    std::ofstream(dir + "/APP-META.xml", std::ios::binary | std::ios::trunc) << meta;
    const std::string zip = dir + ".zip";
    // The command changes into the directory first, so the entries sit at the root of the archive
    // and not under the variant's name.
    const std::string pack = "cd '" + dir + "' && '" + XIB_CMAKE + "' -E tar cf '" + zip +
                             "' --format=zip APP-META.xml scripts htdocs";
    ASSERT_EQ(0, std::system(pack.c_str()));
    package = facade.importPackage(zip);
    // The configuration belongs to one package, so the imported variant needs its own, and saving
    // it puts it into the registry. Replacing both members makes provisioned() use the variant
    // from here on.
    packageConfiguration = facade.newPackageConfiguration(package);
    packageConfiguration.save();
  }

  // With a child service "page" (a setting "heading", no requirements).
  void usePackageWithPages() {
    // The last edit matches the service end tag directly before the end of the application, so
    // "page" lands inside that service as its child and not beside it.
    useVariant("paged",
               {{"0b9d2c7e4f10", "0b9d2c7e4f99"},
                {"<name>hello</name>", "<name>hello-paged</name>"},
                {"  </service>\n</application>",
                 "    <service id=\"page\" class=\"page\"><presentation><name>"
                 "Page</name></presentation><settings><setting id=\"heading\" type=\"string\" "
                 "default-value=\"Page\"><name>Heading</name></setting></settings></service>\n"
                 "  </service>\n</application>"}});
  }

  // Makes a child under the given resource from the "page" service of its package. The heading is
  // set before provisioning, so the child is provisioned with it.
  ApplicationResource addPage(ApplicationResource root, const std::string& heading) {
    ApplicationResource page =
        root.newChildResource(Xib::Provision::findServiceResourceType(root.packageInfo(), "page"));
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    Xib::Controller::Setting setting = page.settings()["heading"].clone();
    setting.setValue(heading);
    settings.insert("heading", setting);
    page.setSettings(settings, true);
    page.provision();
    return page;
  }

  // The child resources of an application in the registry: UID -> heading.
  std::map<std::string, std::string> pagesOf(const ApplicationResource& root) {
    std::map<std::string, std::string> pages;
    // The root is loaded again by its UID, so children that a restore brought back or dropped are
    // seen whatever handle the caller holds.
    for (const ApplicationResource& child :
         ApplicationResource::getApplicationResource(root.id(), *context).childResources()) {
      pages[child.id()] = child.settings()["heading"][0];
    }
    return pages;
  }

  // Null until admin() is first called.
  std::unique_ptr<korvel::testing::OdbcConnection> admin_;
};

// Adds to `base` the growth from `from` to `to`, table by table. With base 3, from 1 and to 2 the
// result is 4; a table that did not grow keeps its base count. A table in `to` but not in `from`
// makes at() throw.
Counts plus(Counts base, const Counts& from, const Counts& to) {
  for (const auto& entry : to) base[entry.first] += entry.second - from.at(entry.first);
  return base;
}

TEST_F(ApplicationBackupTest, BackUpChangeRestoreCloneRemoveAndUnprovision) {
  // The state before any application exists. The counts need not be zero, so later checks compare
  // with this snapshot and not with 0.
  const Counts empty = rowCounts();
  Application source = provisioned();
  const Counts provisionedRows = rowCounts();
  const std::string database = databaseOf(source);
  ASSERT_FALSE(database.empty());
  EXPECT_EQ("1:hello;", greetings(database));
  const std::string savedTitle = title(source);

  // Backup: one record, the database copied, the script ran with "backup".
  Xib::Registry::ApplicationBackup backup = source.createApplicationBackup();
  EXPECT_EQ(source.application().getUID(), backup.getApplicationUID());
  EXPECT_EQ(package.getUID(), backup.getPackageUID());
  const Counts backedUp = rowCounts();
  EXPECT_EQ(provisionedRows.at("xib_application_backup") + 1,
            backedUp.at("xib_application_backup"));
  // The copy is found by its name, which is that of the database followed by an underscore and
  // more. Exactly one is expected.
  const std::vector<std::string> copies = schemas(database + "_");
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ("1:hello;", greetings(copies[0]));
  EXPECT_EQ("backup", environments->executed().back().methodName);

  // Change the data and a setting, then restore: both come back, nothing else is left.
  admin().execute("UPDATE `" + database + "`.greeting SET line = 'changed'");
  // The second row shows that a restore replaces the table's content: putting back row 1 alone
  // would leave "1:hello;2:more;".
  admin().execute("INSERT INTO `" + database + "`.greeting VALUES (2, 'more')");
  setTitle(source, "Changed");
  // Confirms that the change reached the registry; otherwise the check after the restore could
  // pass without anything having been restored.
  ASSERT_EQ("Changed", title(ApplicationResource::getApplicationResource(source.id(), *context)));
  const auto restored = source.restoreApplicationBackup(backup);
  // One entry per restored resource. The sample application consists of its root alone, so there
  // is one.
  ASSERT_EQ(1u, restored.size());
  EXPECT_EQ(source.id(), restored.begin()->applicationResource.id());
  EXPECT_EQ(source.id(), restored.begin()->applicationResourceBackup.getResourceUID());
  EXPECT_EQ("1:hello;", greetings(database));
  EXPECT_EQ(savedTitle, title(ApplicationResource::getApplicationResource(source.id(), *context)));
  EXPECT_EQ("restore", environments->executed().back().methodName);
  // The counts equal those right after the backup: the restore neither uses up the backup nor
  // leaves behind rows it made on the way. The next check says the same of the database copies.
  EXPECT_EQ(backedUp, rowCounts());
  EXPECT_EQ(copies, schemas(database + "_"));
  EXPECT_EQ(1u, databases->records().size());

  // Clone into a new application: new UIDs, a database of its own with the backed-up data,
  // and exactly the rows a provisioning makes, none of them naming the source.
  const Rows beforeClone = allRows();
  const std::set<std::string> sourceUIDs = uidsOf(source);
  // Only a handle so far. It is cloneApplicationBackup() that provisions it, with content from the
  // backup.
  Application clone(package, packageConfiguration, *context);
  const auto cloned = clone.cloneApplicationBackup(backup);
  ASSERT_EQ(1u, cloned.size());
  ASSERT_TRUE(clone.isProvisioned());
  const std::set<std::string> cloneUIDs = uidsOf(clone);
  // Equal sizes mean the clone has as many links as the source, and the loop below shows that no
  // UID is common to both.
  EXPECT_EQ(sourceUIDs.size(), cloneUIDs.size());
  for (const std::string& uid : cloneUIDs) EXPECT_EQ(0u, sourceUIDs.count(uid)) << uid;
  const std::string cloneDatabase = databaseOf(clone);
  ASSERT_FALSE(cloneDatabase.empty());
  EXPECT_NE(database, cloneDatabase);
  EXPECT_EQ("1:hello;", greetings(cloneDatabase));
  EXPECT_EQ(savedTitle, title(clone));
  EXPECT_EQ(2u, databases->records().size());
  // Cloning adds what one provisioning adds, on top of the source and its backup. A copied backup
  // record or a leftover from the work would make a count too high.
  EXPECT_EQ(plus(backedUp, empty, provisionedRows), rowCounts());
  const Rows afterClone = allRows();
  for (const auto& table : beforeClone) {
    const auto& now = afterClone.at(table.first);
    for (const std::string& row : table.second) {
      // A row that was altered is no longer found under its old text and counts 0, while a
      // duplicated one counts 2.
      EXPECT_EQ(1u, now.count(row)) << table.first << ": a row of the source changed: " << row;
    }
    for (const std::string& row : now) {
      // Rows present before the clone may name the source, so only the added ones are searched for
      // its UIDs. The search covers the whole text of a row and so finds a UID in any column.
      if (table.second.count(row) != 0) continue;
      for (const std::string& uid : sourceUIDs) {
        EXPECT_EQ(std::string::npos, row.find(uid)) << table.first << " shares " << uid;
      }
    }
  }
  // The two databases are apart.
  admin().execute("UPDATE `" + cloneDatabase + "`.greeting SET line = 'clone'");
  EXPECT_EQ("1:hello;", greetings(database));

  // The clone cannot remove (nor restore) the source's backup; nothing is touched.
  const Counts withClone = rowCounts();
  // The check is on the application the backup was made from. Being created from this backup gives
  // the clone no right to it, whether it passes the record or the UID.
  EXPECT_EQ("not a backup of this application",
            messageOf([&] { clone.removeApplicationBackup(backup); }));
  EXPECT_EQ("not a backup of this application",
            messageOf([&] { clone.removeBackup(backup.getUID()); }));
  EXPECT_EQ("not a backup of this application",
            messageOf([&] { clone.restoreApplicationBackup(backup); }));
  EXPECT_EQ(withClone, rowCounts());
  EXPECT_EQ(copies, schemas(database + "_"));
  EXPECT_EQ("1:clone;", greetings(cloneDatabase));

  // Its owner removes it: the record, its rows and the database copy go.
  source.removeApplicationBackup(backup);
  // Provisioned state plus one provisioning: a table that went from 0 to 1 row must now hold 2,
  // one for the source and one for the clone, and nothing may remain of the backup.
  EXPECT_EQ(plus(provisionedRows, empty, provisionedRows), rowCounts());
  EXPECT_TRUE(schemas(database + "_").empty());
  EXPECT_NE("no exception", messageOf([&] { facade.getApplicationBackup(backup.getUID()); }));

  // Unprovisioning both leaves nothing.
  ApplicationResource::getApplicationResource(clone.id(), *context).unprovision();
  ApplicationResource::getApplicationResource(source.id(), *context).unprovision();
  EXPECT_EQ(empty, rowCounts());
  EXPECT_TRUE(databases->records().empty());
  // Without the underscore the search covers the database itself as well as its copies.
  EXPECT_TRUE(schemas(database).empty());
  EXPECT_TRUE(schemas(cloneDatabase).empty());
  // is_empty() throws when the path does not exist, so the directory itself must still be there,
  // with nothing in it.
  EXPECT_TRUE(std::filesystem::is_empty(work + "/hosting"));
}

TEST_F(ApplicationBackupTest, AFailedBackupLeavesNoRecordAndNoCopy) {
  Application application = provisioned();
  const std::string database = databaseOf(application);
  const Counts before = rowCounts();
  // The deployed backup script fails.
  const std::string script = environments->last()->deployDirectory() + "/scripts/backup";
  std::ofstream(script, std::ios::trunc) << "#!/bin/sh\necho 'disk full' >&2\nexit 5\n";
  const std::string message = messageOf([&] { application.createApplicationBackup(); });
  // What the script wrote to its error output must reach the caller, so that the reason for the
  // failure is not lost.
  EXPECT_NE(std::string::npos, message.find("disk full")) << message;
  // With the script failing, neither the backup record nor the copy of the database may stay
  // behind.
  EXPECT_EQ(before, rowCounts());
  EXPECT_TRUE(schemas(database + "_").empty());
}

// What the library logs at error level, while it is the writer.
class ErrorLines : public Xib::Util::LogWriter {
 public:
  // The writer is global to the library, so the object takes over all logging for as long as it
  // lives. The destructor unsets it, which keeps the library from writing to a destroyed object.
  ErrorLines() { Xib::Util::setLogWriter(this); }
  ~ErrorLines() override { Xib::Util::setLogWriter(nullptr); }
  void write(const std::string&, Xib::Util::LogLevel level, const std::string& text) override {
    // Lines of other levels are dropped, so a test can count the errors exactly.
    if (level == Xib::Util::LOG_LEVEL_ERROR) lines.push_back(text);
  }
  std::vector<std::string> lines;
};

TEST_F(ApplicationBackupTest, ABackupOfAResourceNoBrokerHoldsAnyMoreIsReportedLeftBehind) {
  Application application = provisioned();
  const std::string database = databaseOf(application);
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const std::vector<std::string> copies = schemas(database + "_");
  ASSERT_EQ(1u, copies.size());
  // The hosting forgets the database (its copy stays where it is).
  const std::vector<korvel::hosting::MariaDbDatabase::Record> kept = databases->records();
  // With its state rows gone the broker no longer finds the database, though the database and its
  // copy still exist on the server.
  databases->execute("DELETE FROM " + databases->stateTable(), false);
  {
    // The inner block limits the capture to the removal, so errors logged by the clean-up further
    // down are not collected.
    ErrorLines log;
    application.removeApplicationBackup(backup);
    // The removal does not fail as a whole. It reports the one part it could not remove, and the
    // copy found below shows that the report is true.
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[0].find(" of type xib.database left behind"))
        << log.lines[0];
  }
  EXPECT_EQ(copies, schemas(database + "_"));
  // Clean-up: the hosting knows its database again, the copy goes by hand.
  for (const auto& record : kept) {
    // The saved record goes back with the same id, name, login and password, so the application's
    // link resolves again and unprovision() can remove the database.
    databases->execute("INSERT INTO " + databases->stateTable() +
                           " (id, name, login, password, state) VALUES ('" + record.id + "', '" +
                           record.name + "', '" + record.login + "', '" + record.password +
                           "', 'provisioned')",
                       false);
  }
  // The backup record was removed above, so nothing in the library leads to this copy any more.
  admin().execute("DROP DATABASE `" + copies[0] + "`");
  application.unprovision();
}

TEST_F(ApplicationBackupTest, ARestoreThatFailsHalfWayPutsTheApplicationBack) {
  Application application = provisioned();
  const std::string database = databaseOf(application);
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const std::vector<std::string> copies = schemas(database + "_");
  ASSERT_EQ(1u, copies.size());
  // Data and title now differ from the backup, so the checks below can tell the state before the
  // restore from the one in the backup.
  admin().execute("UPDATE `" + database + "`.greeting SET line = 'changed'");
  setTitle(application, "Changed");
  const Counts before = rowCounts();

  // The database copy is gone behind the engine's back: the settings were already put back
  // when the data cannot be.
  admin().execute("DROP DATABASE `" + copies[0] + "`");
  const std::string message = messageOf([&] { application.restoreApplicationBackup(backup); });
  // Position 0 means the message must begin with this text. The cause and the outcome are looked
  // for further along in it.
  EXPECT_EQ(0u, message.find("restore of application backup " + backup.getUID() + " failed: "))
      << message;
  EXPECT_NE(std::string::npos, message.find("no backup " + copies[0])) << message;
  EXPECT_NE(std::string::npos, message.find("put back as it was before")) << message;
  // "changed" and not "hello": what comes back is the state from just before the restore, not the
  // one in the backup.
  EXPECT_EQ("1:changed;", greetings(database));
  EXPECT_EQ("Changed",
            title(ApplicationResource::getApplicationResource(application.id(), *context)));
  EXPECT_EQ(before, rowCounts());
  // The backup's own copy was dropped by hand, so any copy found here would be left from the state
  // kept during the restore.
  EXPECT_TRUE(schemas(database + "_").empty());

  // A failed clone leaves nothing of itself.
  Application clone(package, packageConfiguration, *context);
  // The same missing copy stops the clone. The checks that follow show that its new rows and its
  // new database are taken back as well.
  EXPECT_NE(std::string::npos,
            messageOf([&] { clone.cloneApplicationBackup(backup); }).find("no backup"));
  EXPECT_FALSE(clone.isProvisioned());
  EXPECT_EQ(before, rowCounts());
  EXPECT_EQ(1u, databases->records().size());
}

TEST_F(ApplicationBackupTest, RefusalsChangeNothing) {
  Application first = provisioned();
  Application second = provisioned();
  // The backup belongs to the first application. Most refusals below aim it at the second, whose
  // data is marked so that an unwanted restore would show as "1:hello;".
  Xib::Registry::ApplicationBackup backup = first.createApplicationBackup();
  const Counts before = rowCounts();
  const std::string database = databaseOf(second);
  admin().execute("UPDATE `" + database + "`.greeting SET line = 'kept'");

  struct Case {
    std::string name;
    std::function<void()> call;
    std::string message;
  };
  // The calls capture by reference and run only in the loop below, so the applications and the
  // backup must outlive this list. The expected texts are built at once.
  const std::vector<Case> cases = {
      {"restore another application's backup", [&] { second.restoreApplicationBackup(backup); },
       "not a backup of this application"},
      {"restore by UID", [&] { second.restoreBackup(backup.getUID()); },
       "not a backup of this application"},
      {"remove another application's backup", [&] { second.removeApplicationBackup(backup); },
       "not a backup of this application"},
      {"unknown backup UID", [&] { second.restoreBackup("7c1f2d7e-0000-4000-8000-000000000000"); },
       "Application backup with UID '7c1f2d7e-0000-4000-8000-000000000000' not found."},
      {"restore with the recorded UIDs while the application exists",
       [&] {
         // A restore into a handle never provisioned would take the recorded UIDs, and those are
         // still in use by the first application.
         Application(package, packageConfiguration, *context).restoreApplicationBackup(backup);
       },
       "application with UID '" + first.application().getUID() +
           "' still exists: restore the backup into it or clone it"},
      {"back up an application never provisioned",
       [&] { Application(package, packageConfiguration, *context).createApplicationBackup(); },
       "application resource is not provisioned (yet)"},
  };
  // The state is compared after each case and not once at the end, so a failure names the call
  // that changed something.
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, messageOf(c.call)) << c.name;
    EXPECT_EQ(before, rowCounts()) << c.name;
    EXPECT_EQ("1:kept;", greetings(database)) << c.name;
    EXPECT_EQ(1u, schemas(databaseOf(first) + "_").size()) << c.name;
  }

  // A backup naming a service its package does not have is refused before anything changes.
  const std::string firstDatabase = databaseOf(first);
  admin().execute("UPDATE `" + firstDatabase + "`.greeting SET line = 'kept'");
  // Without a WHERE clause this alters each stored resource backup. There is just the one, since a
  // single application without children was backed up.
  registry.execute("UPDATE xib_resource_backup SET service_id = 'nope'");
  EXPECT_EQ("no service with id 'nope'",
            messageOf([&] { first.restoreApplicationBackup(backup); }));
  EXPECT_EQ(before, rowCounts());
  // Data that was put back would read "1:hello;", so "kept" shows that the service is checked
  // before the database is touched.
  EXPECT_EQ("1:kept;", greetings(firstDatabase));
}

TEST_F(ApplicationBackupTest, ChildResourcesAreBackedUpRecreatedDroppedAndCloned) {
  usePackageWithPages();
  Application application = provisioned();
  ApplicationResource first = addPage(application, "First");
  const std::string firstUID = first.id();
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();

  // One resource backup per resource, the child's under its parent.
  Xib::Registry::ResourceBackupBrowser::Filter filter;
  // Limits the browser to the resource backups of this one application backup.
  filter.applicationBackupUID(backup.getUID());
  auto browser = facade.newResourceBackupBrowser(filter);
  browser.browse();
  std::map<std::string, std::string> parents;
  while (browser.hasNext()) {
    const Xib::Registry::ResourceBackup next = browser.next();
    parents[next.getResourceUID()] = next.getParentResourceUID();
  }
  // The root is stored with an empty parent and the page with the root's UID. This is the
  // structure the restore needs to put the page back in its place.
  EXPECT_EQ(
      (std::map<std::string, std::string>{{application.id(), ""}, {firstUID, application.id()}}),
      parents);

  // A child takes part only through its application.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { first.createBackup(); }, [&] { first.restoreBackup(backup.getUID()); },
           [&] { first.removeBackup(backup.getUID()); }}) {
    EXPECT_EQ("individual backups are not supported for child resources of application",
              messageOf(call));
  }

  // After the backup the first page goes and another comes; the restore brings the first back
  // with its UID and heading, and drops the other.
  first.unprovision();
  addPage(application, "Second");
  ASSERT_EQ(1u, pagesOf(application).size());
  // Confirms the starting point: the application has one page, and it is not the one in the
  // backup.
  ASSERT_EQ(0u, pagesOf(application).count(firstUID));
  const auto restored = application.restoreApplicationBackup(backup);
  // Two entries, the root and the page brought back. The dropped page is not among them.
  EXPECT_EQ(2u, restored.size());
  EXPECT_EQ((std::map<std::string, std::string>{{firstUID, "First"}}), pagesOf(application));

  // A clone gets a page of its own, under its own root.
  Application clone(package, packageConfiguration, *context);
  const auto cloned = clone.cloneApplicationBackup(backup);
  EXPECT_EQ(2u, cloned.size());
  const auto clonePages = pagesOf(clone);
  ASSERT_EQ(1u, clonePages.size());
  // The clone's page has a UID of its own, while its heading comes from the backup. The two checks
  // after that tie it to the clone's root and application and not to the source's.
  EXPECT_NE(firstUID, clonePages.begin()->first);
  EXPECT_EQ("First", clonePages.begin()->second);
  EXPECT_EQ(clone.id(), facade.getResource(clonePages.begin()->first).getParentUID());
  EXPECT_EQ(clone.application().getUID(),
            facade.getResource(clonePages.begin()->first).getApplicationUID());

  // The backup goes first, while the application that owns it still exists.
  application.removeApplicationBackup(backup);
  ApplicationResource::getApplicationResource(clone.id(), *context).unprovision();
  ApplicationResource::getApplicationResource(application.id(), *context).unprovision();
  // A filter with nothing set lists the resources of all applications, so the check also covers
  // children that an unprovisioned root might have left.
  Xib::Registry::ResourceBrowser::Filter all;
  auto left = facade.newResourceBrowser(all);
  left.browse();
  EXPECT_TRUE(left.getUIDs().empty());
  EXPECT_TRUE(databases->records().empty());
}

TEST_F(ApplicationBackupTest, ASufficientBackupScriptSavesAndRestoresAloneWithoutTheDatabaseCopy) {
  // The edit that matters marks the backup script as sufficient, right after its language. The
  // other edits set the variant apart from the sample.
  useVariant("sufficient",
             {{"0b9d2c7e4f10", "0b9d2c7e4f98"},
              {"<name>hello</name>", "<name>hello-sufficient</name>"},
              {"<backup-script name=\"backup\">\n        <script-language>sh</script-language>",
               "<backup-script name=\"backup\">\n        <script-language>sh</script-language>"
               "<sufficient/>"}});
  Application application = provisioned();
  const std::string database = databaseOf(application);
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  // The script alone is the backup here, so no copy of the database is made, unlike for the plain
  // sample.
  EXPECT_TRUE(schemas(database + "_").empty());
  EXPECT_EQ("backup", environments->executed().back().methodName);
  admin().execute("UPDATE `" + database + "`.greeting SET line = 'changed'");
  // There is no database copy to put back, and the restore must succeed without one.
  application.restoreApplicationBackup(backup);
  // The script restores what it saved (the sample's saves nothing); the database is not touched.
  EXPECT_EQ("restore", environments->executed().back().methodName);
  EXPECT_EQ("1:changed;", greetings(database));
  EXPECT_TRUE(schemas(database + "_").empty());
}

TEST_F(ApplicationBackupTest, RestoreReleasesTheLinksTheBackupDoesNotKnow) {
  Application application = provisioned();
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const Counts backedUp = rowCounts();

  // A database linked after the backup.
  Xib::Provision::ResourceConfiguration configuration;
  configuration.resourceType = Xib::Hosting::DATABASE_RESOURCE_TYPE;
  const auto extra = databases->newResource(configuration);
  // Provisioned for this application as its consumer, but not yet linked to it in the registry.
  // The lambda below makes the link.
  extra->provision(configuration, application.id());
  // Adds a link straight to the stored record: it loads the resource, appends one reference to the
  // existing ones and saves. No broker is asked, so even a UID that belongs to no resource can be
  // linked.
  const auto link = [&](const std::string& uid) {
    Xib::Registry::Resource stored = facade.getResource(application.id());
    auto links = stored.getResourceReferences();
    Xib::Registry::ResourceReference added(uid, Xib::Hosting::DATABASE_RESOURCE_TYPE);
    added.setRequirementID("extra");
    links.push_back(added);
    stored.setResourceReferences(links);
    stored.save();
  };
  link(extra->id());
  const std::string extraName = boost::dynamic_pointer_cast<Xib::Hosting::Database>(extra)->name();
  ASSERT_EQ(2u, databases->records().size());

  // A new handle, since the one above was made before the link was written to the registry.
  Application again = Application::getApplication(application.id(), *context);
  again.restoreApplicationBackup(backup);
  // The restore does more than drop the link: the linked database is removed from the hosting and
  // from the server, and one record remains.
  EXPECT_EQ(1u, databases->records().size());
  EXPECT_TRUE(schemas(extraName).empty());
  EXPECT_EQ(backedUp, rowCounts());

  // A link that no broker knows: the current state cannot be kept first, so the restore is
  // refused before anything changes.
  link("5b7e3c1a-0000-4000-8000-000000000001");
  // Taken after the bad link was added, so the comparison below includes it: the refused restore
  // must leave even that link in place.
  const Counts linked = rowCounts();
  Application third = Application::getApplication(application.id(), *context);
  EXPECT_EQ(
      "resource of type xib.database with id 5b7e3c1a-0000-4000-8000-000000000001 not found by "
      "brokers",
      messageOf([&] { third.restoreApplicationBackup(backup); }));
  EXPECT_EQ(linked, rowCounts());
}

// The road on the sample package, every row and database accounted for at each step.
TEST_F(ApplicationBackupTest, TheWholeRoad) {
  const Counts empty = rowCounts();
  Xib::Registry::Package newer = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
  // The baseline for this test. It includes the second package, which stays to the end, so growth
  // is measured from here and not from `empty`.
  const Counts imported = rowCounts();
  EXPECT_EQ(empty.at("xib_package") + 1, imported.at("xib_package"));

  // Provision 1.0, set a setting and configure.
  Application application = provisioned();
  const Counts provisionedRows = rowCounts();
  const std::string database = databaseOf(application);
  ASSERT_EQ(1u, databases->records().size());
  setTitle(application, "Road");
  application.configure();
  EXPECT_EQ("configure", environments->executed().back().methodName);
  const std::string configured = title(application);
  // The configure script changes the setting it is given, and its result is stored: "Road" comes
  // back as "Road (configure)". The backup and the clone below must carry this value.
  EXPECT_EQ("Road (configure)", configured);
  EXPECT_EQ(provisionedRows, rowCounts());

  // Update 1.0 -> 1.1: the script receives "upgrade 1.0 1"; the data stays.
  application.update(newer);
  const Xib::Hosting::Code* upgrade = nullptr;
  for (const Xib::Hosting::Code& run : environments->executed()) {
    // Goes through the whole list and keeps the last match, so the check does not depend on
    // "upgrade" being the latest script run.
    if (run.methodName == "upgrade") upgrade = &run;
  }
  ASSERT_NE(nullptr, upgrade);
  EXPECT_EQ((std::vector<std::string>{"upgrade", "1.0", "1"}),
            std::vector<std::string>(upgrade->arguments.begin(), upgrade->arguments.end()));
  // Read from the registry, which shows that the application's record now names the new package.
  EXPECT_EQ(newer.getUID(),
            facade.getApplication(application.application().getUID()).getPackageUID());
  EXPECT_EQ("1:hello;", greetings(database));
  const Counts updated = rowCounts();
  // The update replaces rows and does not add any: an old and a new record side by side would
  // raise one of these counts.
  for (const char* table : {"xib_application", "xib_resource", "xib_package"}) {
    EXPECT_EQ(provisionedRows.at(table), updated.at(table)) << table;
  }
  EXPECT_EQ(1u, databases->records().size());

  // Back up (on 1.1).
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  EXPECT_EQ(newer.getUID(), backup.getPackageUID());
  const Counts backedUp = rowCounts();
  const std::vector<std::string> copies = schemas(database + "_");
  ASSERT_EQ(1u, copies.size());

  // Change the data, restore: the data is back.
  admin().execute("DELETE FROM `" + database + "`.greeting");
  setTitle(application, "Changed");
  application.restoreApplicationBackup(backup);
  EXPECT_EQ("1:hello;", greetings(database));
  EXPECT_EQ(configured,
            title(ApplicationResource::getApplicationResource(application.id(), *context)));
  EXPECT_EQ(backedUp, rowCounts());
  EXPECT_EQ(copies, schemas(database + "_"));

  // Clone: a second application with the rows of one provisioning and a database of its own.
  Application clone(facade.getPackage(backup.getPackageUID()), packageConfiguration, *context);
  clone.cloneApplicationBackup(backup);
  const std::string cloneDatabase = databaseOf(clone);
  EXPECT_NE(database, cloneDatabase);
  EXPECT_EQ("1:hello;", greetings(cloneDatabase));
  EXPECT_EQ(configured, title(clone));
  EXPECT_NE(application.application().getUID(), clone.application().getUID());
  // The growth from `imported` to `updated` is what one application on 1.1 takes up. Added to the
  // state with the backup it gives source, backup and clone.
  EXPECT_EQ(plus(backedUp, imported, updated), rowCounts());
  EXPECT_EQ(2u, databases->records().size());

  // Remove the backup: its rows and its copy go; the clone may not remove it.
  EXPECT_EQ("not a backup of this application",
            messageOf([&] { clone.removeApplicationBackup(backup); }));
  application.removeApplicationBackup(backup);
  // Two applications on 1.1 and no backup: the state after the update plus the growth of one
  // application.
  EXPECT_EQ(plus(updated, imported, updated), rowCounts());
  EXPECT_TRUE(schemas(database + "_").empty());

  // Unprovision both: back to the imported packages alone.
  ApplicationResource::getApplicationResource(clone.id(), *context).unprovision();
  // With the clone gone the counts are those of the updated source alone, so its removal took
  // nothing of the source's along.
  EXPECT_EQ(updated, rowCounts());
  ApplicationResource::getApplicationResource(application.id(), *context).unprovision();
  EXPECT_EQ(imported, rowCounts());
  EXPECT_TRUE(databases->records().empty());
  EXPECT_TRUE(schemas(database).empty());
  EXPECT_TRUE(schemas(cloneDatabase).empty());
  EXPECT_TRUE(std::filesystem::is_empty(work + "/hosting"));
}

TEST_F(ApplicationBackupTest, ARestoreIntoANewApplicationTakesTheRecordedUIDsAndResources) {
  Application application = provisioned();
  const std::string applicationUID = application.application().getUID();
  const std::string uid = application.id();
  const std::string database = databaseOf(application);
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  admin().execute("UPDATE `" + database + "`.greeting SET line = 'changed'");
  // The registry loses the application; its database stays.
  Xib::Provision::Engine(*context).unprovisionApplicationResource(application, true, false);
  // A restore with the recorded UIDs is refused while the application exists, so its absence has
  // to be certain before going on.
  ASSERT_NE("no exception", messageOf([&] { facade.getApplication(applicationUID); }));

  Application again(package, packageConfiguration, *context);
  const auto restored = again.restoreApplicationBackup(backup);
  ASSERT_EQ(1u, restored.size());
  // The new handle takes over the identity in the backup, where a clone would get new UIDs.
  EXPECT_EQ(uid, again.id());
  EXPECT_EQ(applicationUID, again.application().getUID());
  // The existing database is linked again and filled from the copy. The single record checked
  // below shows that no second one was made.
  EXPECT_EQ(database, databaseOf(ApplicationResource::getApplicationResource(uid, *context)));
  EXPECT_EQ("1:hello;", greetings(database));
  EXPECT_EQ(1u, databases->records().size());
  EXPECT_TRUE(again.impl().isProvisionComplete());
}

// What the PHP binding raises when the engine ends the request inside a panel call: not a
// failure, and nothing may call into the panel after it.
struct EngineEnds {};

// A broker on the same server whose databases behave like the usual ones until a backup is to be
// put back. Keeping the current state first therefore still works, and the exception comes in the
// middle of the restore.
class EndingDatabases : public korvel::hosting::DatabaseBroker {
 public:
  using DatabaseBroker::DatabaseBroker;
  class Database : public korvel::hosting::MariaDbDatabase {
   public:
    using MariaDbDatabase::MariaDbDatabase;
    void restoreBackup(const std::string&) override { throw EngineEnds(); }
  };
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& id, boost::optional<std::string> consumer) override {
    // The base class does the lookup, and the object returned carries the same id, name, login and
    // password, so it stands for the same database. Only its restoreBackup() differs.
    const auto found = boost::dynamic_pointer_cast<korvel::hosting::MariaDbDatabase>(
        DatabaseBroker::getResource(id, consumer));
    return boost::shared_ptr<Xib::Hosting::Resource>(
        new Database(*this, {found->id(), found->name(), found->login(), found->password()}));
  }
};

TEST_F(ApplicationBackupTest, AnEndingEnginePassesThroughWithoutCallsIntoThePanel) {
  Application application = provisioned();
  Xib::Registry::ApplicationBackup backup = application.createApplicationBackup();
  const Counts before = rowCounts();
  // A second context over the same registry and the same environments, with only the database
  // broker exchanged. The application and its backup were made with the usual one.
  korvel::hosting::TestContext ending(facade);
  ending.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  ending.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE,
                       boost::make_shared<EndingDatabases>(databases->server()));
  // Loaded through the ending context, so the databases this handle works with come from the
  // broker that throws.
  Application handle = Application::getApplication(application.id(), ending);
  // Counted just before the restore, so that only the scripts it runs are measured.
  const std::size_t runs = environments->executed().size();
  // The type itself must come out. An engine that caught it and reported a failed restore would
  // raise something else.
  EXPECT_THROW(handle.restoreApplicationBackup(backup), EngineEnds);
  // The state kept before the restore stays as it was made: no restore of it was attempted.
  EXPECT_EQ(runs + 1, environments->executed().size());
  EXPECT_EQ("backup", environments->executed().back().methodName);
  // One backup record more than before: the kept state is still registered, since removing it
  // would have called into the panel again.
  EXPECT_EQ(before.at("xib_application_backup") + 1, rowCounts().at("xib_application_backup"));
}

}  // namespace
