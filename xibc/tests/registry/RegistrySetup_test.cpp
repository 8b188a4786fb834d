// Setting up a registry database: the library's createRegistrySchema and the
// xib-registry-setup program, each against fresh databases on the harness's server; a registry
// older than the library brought up to date at open, or refused there naming the program.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/process/Process.h"
#include "korvel/testing/Descriptors.h"
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBAccess/RegistryDatabase.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Registry::DBAccess::createRegistrySchema;
using Xib::Registry::DBAccess::quoteDatabaseName;
using Xib::Registry::DBAccess::registrySchemaTables;

// A database of the harness's server without the registry's schema.
struct EmptyDatabase {
  korvel::testing::ScratchDatabase database{"xibsetup"};
  // Gives the connection settings under the keys configurationText reads: DriverLibrary, Host,
  // Port, Database, UserName and Password. Tests copy the map and change single entries to build a
  // failing variant.
  std::map<std::string, std::string> parameters() const {
    return xibtest::ScratchRegistry::parametersFor(database.name());
  }
  // Opens a connection of its own for each query, so the answer comes from what the server holds
  // and not from a session the code under test has left open.
  long long count(const std::string& sql) {
    return xibtest::OdbcConnection(database.connectionString()).queryInt(sql);
  }
  // Counts how many names from registrySchemaTables exist in this database: 0 before a setup, 28
  // after. information_schema.tables lists views as well as tables, so one query covers both. The
  // table xib_schema_version is not in that list, which is why admin.tablesIn finds 29 where this
  // finds 28.
  long long registryNames() {
    std::string names;
    for (const auto& table : registrySchemaTables()) {
      // The first name goes in as 'a' and later ones as , 'b', which gives 'a', 'b' for the IN
      // list. An empty schema list would leave IN (), which the server rejects as a syntax error.
      names += std::string(names.empty() ? "'" : ", '") + table.first + "'";
    }
    return count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                 database.name() + "' AND table_name IN (" + names + ")");
  }
};

TEST(RegistrySetupTest, CreatesEveryTableAndViewAndRunsAgain) {
  EmptyDatabase empty;
  ASSERT_EQ(0, empty.registryNames());
  createRegistrySchema(empty.parameters());
  EXPECT_EQ(28, empty.registryNames());
  EXPECT_EQ(28u, registrySchemaTables().size());

  // The row goes in between the two runs. A second run that dropped and recreated the tables would
  // still leave 28 names, so only this row shows that the data stays.
  xibtest::OdbcConnection(empty.database.connectionString())
      .execute("INSERT INTO xib_registry_object (uid, type) VALUES ('kept', 'xib.resource')");
  createRegistrySchema(empty.parameters());
  EXPECT_EQ(28, empty.registryNames());
  EXPECT_EQ(1, empty.count("SELECT COUNT(*) FROM xib_registry_object WHERE uid = 'kept'"));
}

// MySQL commits an open transaction implicitly when it meets a CREATE statement. If
// createRegistrySchema worked on the caller's connection, the pending row would be committed
// before the rollback and the count below would be 1.
TEST(RegistrySetupTest, NeverJoinsTheCallersTransaction) {
  xibtest::ScratchRegistry registry("xibsetup");
  {
    Xib::Controller::Transaction transaction(registry.descriptor());
    xibtest::insertObject(registry.descriptor(), "pending");
    createRegistrySchema(registry.parameters());
    transaction.rollback();
  }
  EXPECT_EQ(0, xibtest::countObjects(registry, "pending"));
  Xib::Controller::resetTransactionContext();
}

// The library call raises when the database is missing, whereas the setup program creates it, as
// CreatesAMissingDatabaseWhateverItsNameHolds checks. The process id keeps the name from matching
// a database of a parallel run.
TEST(RegistrySetupTest, ADatabaseThatCannotBeReachedRaises) {
  auto parameters =
      xibtest::ScratchRegistry::parametersFor("xib_no_such_database_" + std::to_string(getpid()));
  EXPECT_ANY_THROW(createRegistrySchema(parameters));
}

// ---- the program ------------------------------------------------------------------------

struct SetupRun {
  // Stays -1 when the program could not be started, which matches none of the statuses 0, 1 and 2
  // that the tests expect.
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file in binary, so the raw bytes of a key file, NULs included, come back
// unaltered. A file that is empty or cannot be opened gives an empty string and no error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with `args`, its output and errors in files of the test's own; bounded.
// As account 65534 when `asOther` (the caller being root).
SetupRun runProgram(const char* program, const std::vector<std::string>& args,
                    bool asOther = false) {
  // The process id separates parallel test processes and the counter separates the runs within
  // one, so no run reads another's output.
  static int counter = 0;
  const std::string base = ::testing::TempDir() + "xib_setup_" + std::to_string(getpid()) + "_" +
                           std::to_string(++counter);
  const std::string outPath = base + ".out", errPath = base + ".err";
  SetupRun run;
  // The files are opened here and not by the child, because access is checked at open: a child
  // running as another account can still write to them although their mode is 0600. O_CLOEXEC
  // keeps the original descriptors out of the child, which gets them only as 0, 1 and 2.
  const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // With /dev/null as its input, a program that tried to read would meet end of file at once
  // instead of waiting on a terminal.
  const int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  korvel::process::SpawnOptions options;
  options.program = program;
  // The program's path is argv[0], so the entries of args start at argv[1].
  options.argv = {program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = korvel::process::currentEnvironment();
  options.descriptors = {{0, inFd}, {1, outFd}, {2, errFd}};
  // Changing to another account needs root, so a caller has to check for that before it passes
  // asOther.
  if (asOther) options.account = korvel::process::accountOf(65534);
  // Declared outside the try block so that a failed start still reaches the closing of the
  // descriptors below. The child is then not valid and the run returns with status -1.
  korvel::process::Process child;
  try {
    child = korvel::process::Process::spawn(options);
  } catch (const korvel::process::SpawnError& e) {
    ADD_FAILURE() << "cannot start " << program << ": " << e.what();
  }
  // The child has its own copies by now, so the parent's can go. A descriptor is negative when its
  // open failed, and then there is nothing to close.
  if (outFd >= 0) ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  if (inFd >= 0) ::close(inFd);
  if (!child.valid()) return run;
  // A program still running after 120 seconds is killed and then waited for again, so that it is
  // reaped and has a status. The failure is recorded without ending the function, so whatever the
  // program had written is still returned for the caller's messages.
  std::optional<korvel::process::ExitStatus> status = child.waitFor(std::chrono::seconds(120));
  if (!status) {
    child.kill(SIGKILL);
    status = child.wait();
    ADD_FAILURE() << program << " did not end";
  }
  run.status = status->shellCode();
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

SetupRun runSetup(const std::vector<std::string>& args) {
  return runProgram(XIB_REGISTRY_SETUP, args);
}

// Writes the parameters as the XML configuration file the programs read; Database becomes Name,
// UserName becomes LoginName and Password becomes LoginPassword. Values go in unescaped, so they
// must not hold characters special to XML such as < or &. A missing key makes at() throw
// std::out_of_range.
std::string configurationText(const std::map<std::string, std::string>& p) {
  return "<XibRegistry><Database><DriverLibrary>" + p.at("DriverLibrary") +
         "</DriverLibrary><Host>" + p.at("Host") + "</Host><Port>" + p.at("Port") +
         "</Port><Name>" + p.at("Database") + "</Name><LoginName>" + p.at("UserName") +
         "</LoginName><LoginPassword>" + p.at("Password") +
         "</LoginPassword></Database></XibRegistry>";
}

// The first round creates the schema and the second meets a complete one. Both have to end with
// status 0 and print nothing, so the program can be run repeatedly without a special case for a
// database already set up.
TEST(RegistrySetupProgramTest, SetsUpAFreshDatabaseQuietlyAndAgain) {
  EmptyDatabase empty;
  const xibtest::TempFile file(configurationText(empty.parameters()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const SetupRun run = runSetup({file.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(28, empty.registryNames());
  }
}

// Status 2 stands for a wrong command line and status 1 for a setup that failed. Each case also
// fixes a part of the message that must appear and, where a password is involved, the text that
// must not.
TEST(RegistrySetupProgramTest, FailuresSayWhatAndNeverShowThePassword) {
  EmptyDatabase empty;
  const std::string secret = "Wr0ng-S3cret-" + std::to_string(getpid());
  auto wrongPassword = empty.parameters();
  wrongPassword["Password"] = secret;
  // A server error that quotes the database name, which here holds the real password (too long
  // a name, so the server refuses to create it).
  auto quotedPassword = empty.parameters();
  const std::string password = quotedPassword.at("Password");
  // The prefix has 12 characters and the padding 64, so the name has at least 76 even before the
  // password is counted, above MySQL's limit of 64 for a database name.
  quotedPassword["Database"] = "xib_missing_" + password + std::string(64, 'x');

  const xibtest::TempFile wrong(configurationText(wrongPassword));
  const xibtest::TempFile quoting(configurationText(quotedPassword));
  // The elements are left open, so the file starts like a real configuration but is not
  // well-formed.
  const xibtest::TempFile broken("<XibRegistry><Database>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;       // expected in the error text
    std::string neverSays;  // never in the error text
  };
  const Case cases[] = {
      {"no argument", {}, 2, "usage: xib-registry-setup <registry configuration file>", ""},
      {"two arguments", {wrong.path(), wrong.path()}, 2, "usage:", ""},
      {"an empty path", {""}, 2, "usage:", ""},
      {"a missing file",
       {wrong.path() + ".missing"},
       1,
       "Cannot read the Xib registry configuration file " + wrong.path() +
           ".missing: there is no such file.",
       ""},
      {"a malformed file",
       {broken.path()},
       1,
       "Failed to parse the Xib registry configuration file " + broken.path() +
           ": it is not a well-formed XML document.",
       ""},
      {"a wrong password", {wrong.path()}, 1, wrong.path() + ": ", secret},
      {"a password in the server's text", {quoting.path()}, 1, "***", password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetupRun run = runSetup(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The check is skipped for an empty neverSays because find("") returns 0 and not npos, so the
    // expectation would fail for every such case.
    if (!c.neverSays.empty()) {
      EXPECT_EQ(run.err.find(c.neverSays), std::string::npos) << run.err;
    }
    // Exactly one newline means the whole message, the server's text included, fits on a single
    // line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The wrong-password file names this very database, so a count of 0 shows that the failed runs
  // left no registry table or view in it.
  EXPECT_EQ(0, empty.registryNames());
}

// A package whose service "web" has the password setting "pw".
const std::string kPasswordDescriptor = korvel::testing::descriptors::keyed();

TEST(RegistrySetupProgramTest, MakesTheKeyOnceAndNoPasswordIsStoredInClearText) {
  namespace se = Velmora::SymmetricEncryption;
  // The current key is shared by the whole process. It is cleared first so that the key checked
  // later can only have come from the configuration, not from an earlier test.
  se::setCurrentKey("", nullptr, 0);
  EmptyDatabase empty;
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array. The key
  // file appears beside the configuration file, so a directory of its own lets one removal at the
  // end take both.
  char pattern[] = "/tmp/xib_setup_key_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string path = dir + "/registry.xml";
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the program is started.
  std::ofstream(path) << configurationText(empty.parameters());

  std::string key;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const SetupRun run = runSetup({path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct stat status;
    ASSERT_EQ(0, ::stat((path + ".key").c_str(), &status));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so the mode has to be
    // exactly 0600 and not merely include it.
    EXPECT_EQ(0600u, status.st_mode & 07777);
    // An AES-128 key is 128 bits, which is 16 bytes: the file holds the bare key with no header,
    // encoding or newline.
    EXPECT_EQ(16, status.st_size);
    EXPECT_EQ(::geteuid(), status.st_uid);
    const std::string bytes = slurp(path + ".key");
    if (round == 1) {
      EXPECT_EQ(key, bytes) << "the key is never replaced";
    }
    key = bytes;
  }

  // The configuration brings the key when the process has none, and passwords are stored
  // encrypted with it.
  Xib::Controller::RegistryConfiguration configuration(path);
  // Constructing the configuration has a side effect: with no current key set, it loads the file
  // named after its own path plus .key and makes that the process's key. The next checks compare
  // it byte for byte with what the program wrote.
  EXPECT_EQ(path + ".key", configuration.getEncryptionKeyFile());
  ASSERT_EQ("AES-128-CBC", se::currentKey().schema());
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()), se::currentKey().key());
  const std::string descriptor = dir + "/keyed.xml";
  std::ofstream(descriptor) << kPasswordDescriptor;
  Xib::Registry::Package package(configuration, Xib::Meta::PackageInfo(kPasswordDescriptor));
  package.relocate(dir, descriptor + ".zip", descriptor);
  package.save();
  // Written directly with SQL, this row supplies the configuration uid that the application takes
  // as its default just below.
  xibtest::OdbcConnection(empty.database.connectionString())
      .execute(
          "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES "
          "('6c6f6e67-0000-4000-8000-000000000001', " +
          std::to_string(package.getSeries()) + ", 'y')");
  Xib::Registry::Application application(configuration, package);
  application.setDefaultConfiguration("6c6f6e67-0000-4000-8000-000000000001");
  application.save();
  Xib::Registry::Resource web(configuration, application, "web");
  // One setting is a password and the other an ordinary value, and both are saved together. The
  // checks below look for the clear text in every stored value, not only in the row named pw.
  Xib::Registry::PropertySet settings;
  settings.insert(Xib::Registry::Property("pw").appendValue("Clear-S3cret"));
  settings.insert(Xib::Registry::Property("title").appendValue("shown"));
  web.setProperties(settings);
  web.save();
  EXPECT_EQ(0, empty.count("SELECT COUNT(*) FROM xib_registry_object_setting WHERE value LIKE "
                           "'%Clear-S3cret%'"));
  // A stored password starts with its schema between dollar signs, here $AES-128-CBC$, followed by
  // the encrypted value. Without this check, a password that was dropped instead of stored would
  // also pass the one above.
  EXPECT_EQ(1, empty.count("SELECT COUNT(*) FROM xib_registry_object_setting WHERE name = 'pw' "
                           "AND value LIKE '$AES-128-CBC$%'"));

  // With no key at all a password is refused with the fix named, and nothing is stored.
  se::setCurrentKey("", nullptr, 0);
  Xib::Controller::RegistryConfiguration keyless =
      xibtest::ScratchRegistry::configurationFor(empty.database.name());
  Xib::Registry::Resource other(keyless, application, "web");
  other.setProperties(settings);
  try {
    // ADD_FAILURE records a failure but does not throw, so reaching it means save() accepted the
    // password without a key; the catch block handles only what save() raises.
    other.save();
    ADD_FAILURE() << "saved";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("run xib-registry-setup")) << e.what();
  }
  EXPECT_EQ(0, empty.count("SELECT COUNT(*) FROM xib_registry_object_setting WHERE value LIKE "
                           "'%Clear-S3cret%'"));
  // The one resource is web, saved earlier with the key. A second row would mean that the refused
  // save had written part of its data before raising.
  EXPECT_EQ(1, empty.count("SELECT COUNT(*) FROM xib_resource"));

  // A key file that anyone may read is refused, never used.
  ASSERT_EQ(0, ::chmod((path + ".key").c_str(), 0644));
  // The braces matter: written with parentheses, the statement would declare a new variable called
  // path instead of constructing a configuration from the existing one.
  EXPECT_THROW(Xib::Controller::RegistryConfiguration{path}, Xib::Util::Exception);
  // The key was cleared before the keyless save, so an empty schema here shows that the refused
  // file was not loaded before the exception was thrown.
  EXPECT_EQ("", se::currentKey().schema());
  // The program applies the same rule as the library. It ends with status 1 and does not go on
  // with the key file it found.
  const SetupRun refused = runSetup({path});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(std::string::npos, refused.err.find("may be read or written by group or others"))
      << refused.err;
  // The directory name comes from mkdtemp and holds no quote character, so single quotes are
  // enough for the shell. The result is taken and discarded because a failed removal does not
  // affect the test.
  const int removed = std::system(("rm -rf '" + dir + "'").c_str());
  (void)removed;
}

// ---- the database itself ----------------------------------------------------------------

TEST(RegistryDatabaseTest, NamesAreQuotedSoTheyCannotEndTheIdentifier) {
  // A backtick inside the name is doubled and one is put at each end, so two backticks become 2 *
  // 2 + 2 = 6. Everything else, such as UTF-8 bytes, quotes and backslashes, passes through
  // unchanged because it has no meaning inside a backtick-quoted identifier.
  const std::pair<std::string, std::string> cases[] = {
      {"registry", "`registry`"},
      {"a`b", "`a``b`"},
      {"x`; DROP DATABASE y; -- ", "`x``; DROP DATABASE y; -- `"},
      {"``", "``````"},
      {"r\xc3\xa9gistre 'q' \"d\" \\", "`r\xc3\xa9gistre 'q' \"d\" \\`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, quoteDatabaseName(c.first)) << c.first;
  EXPECT_EQ("The registry database has no name.",
            xibtest::xibMessageOf([] { quoteDatabaseName(""); }));
  // The length has to be given: built from the literal alone, the string would stop at the NUL and
  // be just "a", which is a valid name.
  EXPECT_EQ("The registry database's name holds a NUL character.",
            xibtest::xibMessageOf([] { quoteDatabaseName(std::string("a\0b", 3)); }));
}

// The harness's account, which may create databases and accounts.
struct Admin {
  xibtest::OdbcConnection connection{korvel::testing::TestDb::get().connectionString("")};
  // Quotes text as an SQL string value by putting a backslash before each quote and backslash, so
  // a'b becomes 'a\'b'. This is for values compared in a query; a name used as an identifier goes
  // through quoteDatabaseName instead, whose rules differ.
  static std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "'";
  }
  // BINARY compares the names byte for byte, so a database whose name differs only in case is not
  // counted. The result is therefore 0 or 1.
  long long databasesNamed(const std::string& name) {
    return connection.queryInt(
        "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE BINARY SCHEMA_NAME = " +
        literal(name));
  }
  // Views are counted along with base tables, and so is any table outside registrySchemaTables.
  long long tablesIn(const std::string& database) {
    return connection.queryInt(
        "SELECT COUNT(*) FROM information_schema.tables WHERE BINARY table_schema = " +
        literal(database));
  }
  // IF EXISTS lets this run for a name whose database was never created, as in the test where
  // creation is refused.
  void drop(const std::string& name) {
    connection.execute("DROP DATABASE IF EXISTS " + quoteDatabaseName(name));
  }
};

// A database name of this test's own that no database has yet; dropped at the end.
struct NewDatabaseName {
  // The tail follows the unique part, giving for example xibnew_4321_1 plus the tail. Constructing
  // the object creates no database; that is left to the program under test.
  explicit NewDatabaseName(const std::string& tail) {
    static int counter = 0;
    name = "xibnew_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + tail;
  }
  // Uses a connection of its own, so the cleanup does not depend on an Admin in the test still
  // being alive.
  ~NewDatabaseName() { Admin().drop(name); }
  std::string name;
};

TEST(RegistrySetupProgramTest, CreatesAMissingDatabaseWhateverItsNameHolds) {
  EmptyDatabase sentinel;
  Admin admin;
  const NewDatabaseName plain("");
  // Pasted between plain backticks, this name would close the identifier with its first character,
  // drop the sentinel's database and turn the rest into a comment. Quoted properly, it is just an
  // unusual name.
  const NewDatabaseName hostile("`; DROP DATABASE " + sentinel.database.name() + "; --");
  for (const NewDatabaseName* database : {&plain, &hostile}) {
    SCOPED_TRACE(database->name);
    ASSERT_EQ(0, admin.databasesNamed(database->name));
    auto parameters = sentinel.parameters();
    parameters["Database"] = database->name;
    const xibtest::TempFile file(configurationText(parameters));
    // The first round has to create the database and the second has to accept the one that is
    // there, with the same status and the same silence.
    for (int round = 0; round < 2; ++round) {
      const SetupRun run = runSetup({file.path()});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(1, admin.databasesNamed(database->name));
    // The registry's 28 tables and views, and its schema version.
    EXPECT_EQ(29, admin.tablesIn(database->name));
  }
  // The sentinel's database is still there, so the DROP statement inside the hostile name was not
  // executed.
  EXPECT_EQ(1, admin.databasesNamed(sentinel.database.name()));
}

// An account of this test's own, on the hosts the harness's clients come from; dropped at the
// end.
struct Account {
  Account() {
    name = "xib_nocreate_" + std::to_string(getpid());
    password = "Acc0unt-S3cret-" + std::to_string(getpid());
    for (const char* host : {"localhost", "127.0.0.1"}) {
      admin.connection.execute("CREATE USER IF NOT EXISTS '" + name + "'@'" + host +
                               "' IDENTIFIED BY '" + password + "'");
    }
  }
  ~Account() {
    for (const char* host : {"localhost", "127.0.0.1"}) {
      admin.connection.execute("DROP USER IF EXISTS '" + name + "'@'" + host + "'");
    }
  }
  void grantAllOn(const std::string& database) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
      admin.connection.execute("GRANT ALL PRIVILEGES ON " + quoteDatabaseName(database) +
                               ".* TO '" + name + "'@'" + host + "'");
    }
  }
  // Declared before the strings and used in the constructor and destructor bodies; members outlive
  // the destructor body, so the connection is still open when the accounts are dropped.
  Admin admin;
  std::string name;
  std::string password;
};

TEST(RegistrySetupProgramTest, AnAccountThatMayNotCreateTheDatabaseIsToldSoPlainly) {
  Account account;
  const NewDatabaseName missing("");
  EmptyDatabase existing;
  // The grant covers the existing database only. The account can therefore log in, and what fails
  // below is the creation of the missing database, not the login.
  account.grantAllOn(existing.database.name());

  auto parameters = existing.parameters();
  parameters["UserName"] = account.name;
  parameters["Password"] = account.password;
  parameters["Database"] = missing.name;
  const xibtest::TempFile refused(configurationText(parameters));
  const SetupRun run = runSetup({refused.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The message has to name the configuration file, the database and the account together, so that
  // the reader knows which file to change or which right to grant.
  EXPECT_NE(run.err.find(refused.path() + ": The database \"" + missing.name +
                         "\" does not exist or cannot be reached, and the account \"" +
                         account.name + "\" may not create it"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find(account.password), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // Asked through the administrator's connection, because an account without rights on a database
  // would not see it listed even if it existed.
  EXPECT_EQ(0, account.admin.databasesNamed(missing.name));

  // The database it was given, it may set up.
  parameters["Database"] = existing.database.name();
  const xibtest::TempFile granted(configurationText(parameters));
  const SetupRun allowed = runSetup({granted.path()});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.err, "");
  EXPECT_EQ(28, existing.registryNames());
}

// ---- the schema's version ---------------------------------------------------------------

// A registry as an older library left it: no operation mark columns, no recorded version.
void makeOlder(xibtest::ScratchRegistry& registry) {
  registry.execute(
      "ALTER TABLE xib_application DROP COLUMN op_name, DROP COLUMN op_host, DROP COLUMN op_pid,"
      " DROP COLUMN op_start");
  registry.execute("DROP TABLE xib_schema_version");
}

// The C++ literal yields op\_% in SQL, where the backslash makes the underscore stand for itself;
// unescaped, it would match any character. The full count is 4: op_name, op_host, op_pid and
// op_start.
long long operationColumns(xibtest::ScratchRegistry& registry) {
  return registry.queryInt(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + registry.name() +
      "' AND TABLE_NAME = 'xib_application' AND COLUMN_NAME LIKE 'op\\_%'");
}

// The message of what browsing the applications raises, "" when nothing.
std::string browseApplications(const Xib::Controller::RegistryConfiguration& configuration) {
  try {
    Xib::Controller::Registry facade(configuration);
    auto browser = facade.newApplicationBrowser(Xib::Registry::ApplicationBrowser::Filter());
    browser.browse();
  } catch (const std::exception& e) {
    Xib::Controller::resetTransactionContext();
    return e.what();
  }
  Xib::Controller::resetTransactionContext();
  return std::string();
}

TEST(RegistrySchemaVersionTest, AnOlderRegistryIsBroughtUpToDateAtOpenWhenTheAccountMay) {
  // Made before the operation mark, and made when the mark was narrower (version 1).
  for (const bool withoutMark : {true, false}) {
    SCOPED_TRACE(withoutMark ? "no operation mark" : "a narrower operation mark");
    xibtest::ScratchRegistry registry("xibolder");
    // A fresh registry already records the library's current version. This confirms the starting
    // point before the registry is made older.
    EXPECT_EQ(Xib::Registry::DBAccess::registrySchemaVersion(),
              registry.queryInt("SELECT version FROM xib_schema_version"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('kept', 'xib.resource')");
    if (withoutMark) {
      makeOlder(registry);
    } else {
      // All four columns stay and only op_name shrinks, to 64 characters. The version table goes
      // in this case too, so the update must cope with columns that are absent and with columns
      // that are present but too narrow.
      registry.execute("ALTER TABLE xib_application MODIFY COLUMN op_name VARCHAR(64) NULL");
      registry.execute("DROP TABLE xib_schema_version");
    }
    EXPECT_EQ("", browseApplications(xibtest::ScratchRegistry::configurationFor(registry.name())));
    EXPECT_EQ(4, operationColumns(registry));
    // The width shows that an existing column was altered: with the narrowed registry it would
    // still be 64 if the update only added missing columns.
    EXPECT_EQ(128, registry.queryInt("SELECT CHARACTER_MAXIMUM_LENGTH FROM "
                                     "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                     registry.name() +
                                     "' AND TABLE_NAME = 'xib_application' AND COLUMN_NAME = "
                                     "'op_name'"));
    EXPECT_EQ(Xib::Registry::DBAccess::registrySchemaVersion(),
              registry.queryInt("SELECT version FROM xib_schema_version"));
    // The row was inserted before the registry was made older, so finding it again shows that the
    // update changed the tables in place.
    EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = 'kept'"));
  }
}

TEST(RegistrySchemaVersionTest, AnOlderRegistryTheAccountMayNotAlterIsRefusedAtOpenNamingTheFix) {
  xibtest::ScratchRegistry registry("xibolder");
  makeOlder(registry);
  Account account;
  for (const char* host : {"localhost", "127.0.0.1"}) {
    // These rights cover rows only. Without ALTER and CREATE the account can neither add the
    // columns nor record a version, which is why grantAllOn is not used here.
    account.admin.connection.execute("GRANT SELECT, INSERT, UPDATE, DELETE ON " +
                                     quoteDatabaseName(registry.name()) + ".* TO '" + account.name +
                                     "'@'" + host + "'");
  }
  Xib::Controller::RegistryConfiguration limited =
      xibtest::ScratchRegistry::configurationFor(registry.name());
  limited.setDBAuthInfo(account.name, account.password);
  const std::string refused = browseApplications(limited);
  EXPECT_NE(std::string::npos, refused.find("has schema version 0, older than this library's"))
      << refused;
  EXPECT_NE(std::string::npos, refused.find("run xib-registry-setup")) << refused;
  // "Unknown column" is how MySQL reports a query on a missing column. Its absence shows that the
  // version was checked before any such query could fail.
  EXPECT_EQ(std::string::npos, refused.find("Unknown column")) << refused;
  EXPECT_EQ(0, operationColumns(registry));

  // Once the setup program has run, the same account opens it.
  const xibtest::TempFile file(configurationText(registry.parameters()));
  // This run uses the harness's own account from registry.parameters(), which may alter the
  // tables, while the limited account's rights stay as they were.
  const SetupRun run = runSetup({file.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The same configuration object is used again, so its earlier refusal must not be remembered:
  // the version has to be looked up afresh when the registry is next opened.
  EXPECT_EQ("", browseApplications(limited));
  EXPECT_EQ(4, operationColumns(registry));
}

// Everything a registry holds that a program could change: each table's and view's columns,
// each view's definition, each table's rows (by checksum) and the recorded version.
std::string dumpOf(xibtest::ScratchRegistry& registry) {
  std::string dump;
  const std::string schema = "TABLE_SCHEMA = '" + registry.name() + "'";
  for (const auto& row : registry.queryRows(
           "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, "
           "'-') FROM information_schema.COLUMNS WHERE " +
           schema + " ORDER BY TABLE_NAME, ORDINAL_POSITION")) {
    for (const std::string& field : row) dump += field + " ";
    dump += "\n";
  }
  for (const auto& row : registry.queryRows("SELECT TABLE_NAME, VIEW_DEFINITION FROM "
                                            "information_schema.VIEWS WHERE " +
                                            schema + " ORDER BY TABLE_NAME")) {
    dump += row[0] + " AS " + row[1] + "\n";
  }
  for (const auto& table : registry.queryRows("SELECT TABLE_NAME FROM information_schema.TABLES "
                                              "WHERE TABLE_TYPE = 'BASE TABLE' AND " +
                                              schema + " ORDER BY TABLE_NAME")) {
    // CHECKSUM TABLE works on base tables only, hence the filter on TABLE_TYPE above. EXTENDED
    // makes the server read every row, and the result is one row holding the table's name and its
    // checksum.
    for (const auto& row : registry.queryRows("CHECKSUM TABLE `" + table[0] + "` EXTENDED")) {
      dump += row[0] + " " + row[1] + "\n";
    }
  }
  return dump;
}

TEST(RegistrySchemaVersionTest, ANewerRegistryIsRefusedAtOpenByTheLibraryAndBothProgramsUnchanged) {
  xibtest::ScratchRegistry registry("xibnewer");
  const int newer = Xib::Registry::DBAccess::registrySchemaVersion() + 1;
  // As a newer release would leave it: a later version, a view with a column of its own, and an
  // application marked by one of its operations.
  registry.execute("UPDATE xib_schema_version SET version = " + std::to_string(newer));
  registry.execute(
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_string` AS"
      " SELECT `registry_object_id`, `name`, `value`, 1 AS `newer_column`"
      " FROM `xib_v_resource_configuration` WHERE `value` IS NOT NULL");
  const std::string appUID = ::createGUID();
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + appUID +
                   "', 'xib.application')");
  // The insert above gives no id, so this one finds it by uid. The mark names a host under the
  // reserved domain .invalid, so it cannot belong to a process on this machine.
  registry.execute(
      "INSERT INTO xib_application (registry_object_id, op_name, op_host, op_pid, op_start) "
      "SELECT id, "
      "'configure', 'elsewhere.invalid', 1, '1' FROM xib_registry_object WHERE uid = '" +
      appUID + "'");
  // Taken after the registry has been made newer and before anything tries to open it, so any
  // difference at the end comes from the library calls or the programs.
  const std::string before = dumpOf(registry);
  // With a library at version 5 the registry records 6, and the expected text reads "has schema
  // version 6, newer than this library's 5".
  const std::string versions = "has schema version " + std::to_string(newer) +
                               ", newer than this library's " + std::to_string(newer - 1);

  // The library: a read and a write alike.
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(registry.name());
  const std::string browsed = browseApplications(configuration);
  EXPECT_NE(std::string::npos, browsed.find(versions)) << browsed;
  EXPECT_NE(std::string::npos, browsed.find("use that release")) << browsed;
  std::string written;
  try {
    Xib::Controller::Registry facade(configuration);
    Xib::Registry::Application application = facade.getApplication(appUID);
    // If the version were not checked, this would replace the mark read from the registry with
    // none. If nothing is raised, written stays empty and the search for the versions fails the
    // test.
    application.replaceOperation(application.readOperation(), std::nullopt);
  } catch (const std::exception& e) {
    written = e.what();
  }
  Xib::Controller::resetTransactionContext();
  EXPECT_NE(std::string::npos, written.find(versions)) << written;

  // Both programs.
  const xibtest::TempFile file(configurationText(registry.parameters()));
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  // The marks program is run both to list and to clear, since a check made only on the clearing
  // path would let the listing read a registry it does not know.
  const Case cases[] = {
      {XIB_REGISTRY_SETUP, {file.path()}},
      {XIB_REGISTRY_MARKS, {file.path()}},
      {XIB_REGISTRY_MARKS, {file.path(), "--clear", appUID}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    const SetupRun run = runProgram(c.program, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(std::string::npos, run.err.find(versions)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("use that release")) << run.err;
  }
  EXPECT_EQ(before, dumpOf(registry));
  // No key file either.
  EXPECT_NE(0, ::access((file.path() + ".key").c_str(), F_OK));
}

// Bad configuration files and command lines, given to both programs: each message names the
// file and says what is wrong with it; a wrong command line is status 2 with the usage.
TEST(RegistryProgramsTest, BadConfigurationFilesAndCommandLinesSayWhatIsWrong) {
  EmptyDatabase empty;
  const xibtest::TempFile good(configurationText(empty.parameters()));
  const xibtest::TempFile notXml("this is no XML document\n", ".conf");
  const xibtest::TempFile emptyFile("");
  const xibtest::TempFile secret(configurationText(empty.parameters()));
  // With mode 0600 only the owner may read the file. Root could read it regardless, which is why
  // the case that uses it runs the program as account 65534.
  ASSERT_EQ(0, ::chmod(secret.path().c_str(), 0600));
  char folderPattern[] = "/tmp/xib_registry_folder_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folderPattern));
  const std::string folder = folderPattern;
  const std::string missing = good.path() + ".missing";
  const bool root = ::geteuid() == 0;

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program's name; "" stands for no argument
    int status;
    std::string says;  // on standard error, or on standard output for status 0
    bool asOther = false;
  };
  const std::vector<Case> cases = {
      {"a missing file",
       {missing},
       1,
       "Cannot read the Xib registry configuration file " + missing + ": there is no such file."},
      {"a folder",
       {folder},
       1,
       "Cannot read the Xib registry configuration file " + folder +
           ": it is a folder, not a file."},
      {"a file that is no XML",
       {notXml.path()},
       1,
       "Failed to parse the Xib registry configuration file " + notXml.path() +
           ": it is not a well-formed XML document."},
      {"an empty file",
       {emptyFile.path()},
       1,
       "Failed to parse the Xib registry configuration file " + emptyFile.path() +
           ": it is empty, not an XML document."},
      {"a file the account may not read",
       {secret.path()},
       1,
       "Cannot read the Xib registry configuration file " + secret.path() +
           ": this account (uid 65534) may not read it",
       true},
      {"a short option", {"-h"}, 2, "usage: "},
      {"an unknown option", {"--bogus"}, 2, "usage: "},
      {"no argument", {}, 2, "usage: "},
      {"--help", {"--help"}, 0, "--version"},
  };
  for (const char* program : {XIB_REGISTRY_SETUP, XIB_REGISTRY_MARKS}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      // Only root can start a program as another account, so for other users this one case is left
      // out and the rest still run.
      if (c.asOther && !root) continue;
      const SetupRun run = runProgram(program, c.args, c.asOther);
      EXPECT_EQ(run.status, c.status) << run.err;
      // Help that was asked for goes to standard output with status 0, while complaints go to
      // standard error, so the text is looked for where the status says it belongs.
      const std::string& said = c.status == 0 ? run.out : run.err;
      EXPECT_NE(std::string::npos, said.find(c.says)) << said;
      // Only failures of the configuration file are held to one line; the usage text printed with
      // status 2 is not checked for its length here.
      if (c.status == 1) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      }
      if (c.status != 0) {
        EXPECT_EQ(run.out, "");
      }
    }
  }
  // The marks program's own command line: --clear needs a file before it and a UID after it.
  const std::vector<std::vector<std::string>> wrong = {
      {"--clear"},
      {"--clear", "x"},
      {good.path(), "--clear"},
      {good.path(), "--clear", ""},
      {good.path(), "-h"},
      {good.path(), "--clear", "x", "y"},
  };
  // Status 2 and not 1 shows that the arguments are judged before any file is opened: in "--clear
  // x" neither word may be taken for a configuration file that is missing. An empty UID counts as
  // none given.
  for (const auto& args : wrong) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const SetupRun run = runProgram(XIB_REGISTRY_MARKS, args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("usage: xib-registry-marks")) << run.err;
  }
  ::rmdir(folder.c_str());
  // The database named in the good file is still without registry tables and views, so none of the
  // rejected command lines led to a setup.
  EXPECT_EQ(0, empty.registryNames());
}

}  // namespace
