// The ODBC providers through the real drivers: the local-file provider on SQLite's driver, the
// SQL Server provider on FreeTDS's against a loopback listener (no SQL Server runs here).
#include "DbFixture.h"
#include "dbprovider/JetDatabaseProvider.h"
#include "dbprovider/MSSQLDatabaseProvider.h"
#include "dbprovider/XmlDataWriter.h"
#include "korvel/registry/Registry.h"
#include "winutil/Registry.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <thread>

namespace korvel_util::test {
namespace {

namespace fs = std::filesystem;

// Drives the two ODBC providers through the driver manager. The local-file provider works on real
// SQLite files and is tested for statements, record sets, transactions and export. The SQL Server
// provider meets a listener that hangs up, for the connect failures, and a recording driver, for
// the exact texts it sends. Both depend on registry values and on the service that supplies the
// product root, which the fixture sets up anew for each test. Log lines are compared to see the
// connection strings tried and to make sure that no password gets into them.
constexpr const char* kNetLibKey =
    "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib";

// Stores the network libraries the server side lists, in the order given, as a multi-string.
void setProtocolList(std::initializer_list<const char*> entries) {
  korvel::registry::Key k;
  // An ASSERT in a helper leaves the helper only, not the test, which is why the callers wrap this
  // function in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(korvel::registry::Key::create(korvel::registry::Hive::LocalMachine, kNetLibKey,
                                          korvel::registry::View::Wow64_32, k),
            korvel::registry::kSuccess);
  korvel::registry::RawValue v;
  v.type = korvel::registry::REG_MULTI_SZ;
  for (const char* entry : entries) {
    // One byte more than the length is copied to take in the terminating NUL; a further NUL after
    // the loop ends the list. {"tcp", "sm"} becomes tcp, NUL, sm, NUL, NUL: eight bytes.
    v.data.insert(v.data.end(), entry, entry + std::string(entry).size() + 1);
  }
  v.data.push_back(0);
  ASSERT_EQ(k.setValue("ProtocolList", v), korvel::registry::kSuccess);
}

// The static members are shared by the suite, whereas file_ is a new path for every test.
class OdbcProviders : public ::testing::Test {
 protected:
  // One environment, pipe and product root for the suite: the service client and what it
  // learnt are process-wide. Each test starts with an empty registry and a service of its own.
  static void SetUpTestSuite() {
    registry_ = std::make_unique<korvel::testing::PanelEnvironment>("dbprovider-odbc");
    dir_ = registry_->dir();
    fs::create_directories(dir_ / "root" / "admin" / "db");
  }
  static void TearDownTestSuite() { registry_.reset(); }
  void SetUp() override {
    clearLog();
    registry_->clearRegistry();
    // The product root is written to the configuration before the service starts, so the service
    // has it from its first answer.
    registry_->writeServiceConfig("setting PRODUCT_ROOT_D=" + (dir_ / "root").string() + "\n");
    ASSERT_TRUE(registry_->startService());
    // The counter keeps the tests from opening each other's files. The name has spaces in it, so
    // the path must also survive its way through a connection string.
    file_ = (dir_ / ("local file " + std::to_string(++count_) + ".db")).string();
  }
  void TearDown() override { registry_->stopService(); }
  // For this provider the database argument is a file path and the host is empty. The login and
  // password are filled in to show that they do no harm.
  std::unique_ptr<JetDatabaseProvider> openLocal() {
    auto p = std::make_unique<JetDatabaseProvider>();
    p->connect("", file_, "ignored-login", "ignored-password", 0, "");
    return p;
  }

  static std::unique_ptr<korvel::testing::PanelEnvironment> registry_;
  static fs::path dir_;
  static int count_;
  std::string file_;
};
// Static members of this kind need a definition outside the class.
std::unique_ptr<korvel::testing::PanelEnvironment> OdbcProviders::registry_;
fs::path OdbcProviders::dir_;
int OdbcProviders::count_ = 0;

TEST_F(OdbcProviders, LocalFileConnectsAndPointsTempAtTheProductRoot) {
  auto p = openLocal();
  EXPECT_TRUE(p->isConnected());
  // SetUp merely makes up the path; the file itself comes into being through the connection.
  EXPECT_TRUE(fs::exists(file_));
  // Connecting changes TEMP and TMP for the whole process, not just for the provider, to a folder
  // below the product root.
  const std::string temp = (dir_ / "root" / "admin" / "db").string();
  EXPECT_EQ(std::string(std::getenv("TEMP")), temp);
  EXPECT_EQ(std::string(std::getenv("TMP")), temp);
  p->disconnect();
  EXPECT_FALSE(p->isConnected());
}

TEST_F(OdbcProviders, LocalFileRefusesRemoteHosts) {
  // Even names of the own machine are refused; a local file is opened with an empty host.
  for (const char* host : {"LOCALHOST", "127.0.0.1"}) {
    JetDatabaseProvider p;
    const winutil::vexception e = failure([&] { p.connect(host, file_, "", "", 0, ""); });
    EXPECT_EQ(e.text(), "Jet support only local databases") << host;
    ASSERT_EQ(e.locations().size(), 2u);
    EXPECT_EQ(e.locations()[1].function, "VADODatabaseProvider::connect");
    // Nothing follows the colon because the host is refused before a connection string has been
    // put together.
    EXPECT_EQ(e.locations()[1].detail, "Unable to ADO conect with connection string: ");
    EXPECT_FALSE(p.isConnected());
  }
}

TEST_F(OdbcProviders, LocalFileStatementsRecordSetsAndIdentifiers) {
  auto p = openLocal();
  p->execute("create table ms_jet_counter (id integer primary key autoincrement, val int)");
  EXPECT_EQ(p->nextId("a", "b"), 1);
  // The counter goes on to 2 although the table is empty after each call, as the count below
  // shows: SQLite remembers the last autoincrement value apart from the rows.
  EXPECT_EQ(p->nextId("a", "b"), 2);
  {
    // The inner block ends this record set before the next statements run on the same connection.
    RecordSetPtr rows(p->query("select count(*) from ms_jet_counter"));
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows.text(0), "0");
  }
  p->execute("create table `it's` (id integer, `na me` text, v text)");
  // The literal is in double quotes with the inner ones doubled, so the stored text is: double
  // "quoted". The row also has a NULL, and the next one an empty string, to check that the two
  // stay apart.
  p->execute("insert into `it's` values (1, \"double \"\"quoted\"\"\", NULL)");
  p->execute("insert into `it's` values (2, '" + p->escape("it's") + "', '')");
  p->execute("insert into `it's` values (3, 'three', 'x')");
  EXPECT_TRUE(p->tableExists("it's"));
  EXPECT_FALSE(p->tableExists("IT'S"));
  EXPECT_FALSE(p->tableExists("it"));

  RecordSetPtr rows(p->query("select id, `na me`, v from `it's` order by id"));
  EXPECT_EQ(rows->rowCount(), 3);
  // Column names are matched exactly, spaces and letter case included; -1 means there is no such
  // column.
  EXPECT_EQ(rows->columnIndex("na me"), 1);
  EXPECT_EQ(rows->columnIndex("NA ME"), -1);
  std::vector<std::string> seen;
  while (rows->next()) {
    seen.push_back(rows.text(0) + "|" + rows.text(1) + "|" + rows->value(2, "<null>", false));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1|double \"quoted\"|<null>", "2|it's|", "3|three|x"}));
  // first() and last() place the cursor in front of the row, so next() is needed to step onto it.
  // After last(), next() gives row 3 and the call after that ends the set, where reading a value
  // throws.
  ASSERT_TRUE(rows->first());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows.text(0), "1");
  ASSERT_TRUE(rows->last());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows.text(0), "3");
  EXPECT_FALSE(rows->next());
  EXPECT_THROW(rows->isNull(0, false), winutil::vexception);

  RecordSetPtr none(p->query("select id from `it's` where id > 10"));
  EXPECT_FALSE(none->next());
  EXPECT_FALSE(none->first());
}

TEST_F(OdbcProviders, LocalFileTransactionsErrorsAndExport) {
  auto p = openLocal();
  p->execute("create table t (a text)");
  // Two transactions, one undone and one kept; the export further down finds just 'kept'. The
  // level is back at 0 because each begin has had its counterpart.
  p->begin();
  p->execute("insert into t values ('gone')");
  p->rollback();
  p->begin();
  p->execute("insert into t values ('kept')");
  p->commit();
  EXPECT_EQ(p->transactionLevel(), 0);
  const winutil::vexception e = failure([&] { p->execute("selec 1"); });
  EXPECT_NE(e.text().find("syntax error"), std::string::npos) << e.text();
  // The thrown text and lastError() are the same, so callers may use either.
  EXPECT_EQ(e.text(), p->lastError());
  EXPECT_EQ(e.locations().at(0).function, "VADOConnection::execute");

  // The counter table is created so that the export has something to leave out: the expected text
  // contains table t and nothing more.
  p->execute("create table ms_jet_counter (id integer primary key autoincrement, val int)");
  XmlDataWriter writer;
  writer.startElement("data");
  p->exportData(writer);
  writer.endElement("data");
  writer.finish();
  EXPECT_NE(writer.text().find("<data><table name=\"t\"><row><field name=\"a\">kept</field></row>"
                               "</table></data>"),
            std::string::npos)
      << writer.text();
}

TEST_F(OdbcProviders, NetworkLibraryFromTheRegistryForLocalHostsOnly) {
  // Named pipes give dbnmpntw although tcp stands first in the list. The test with just tcp and
  // sm, further down, ends up with dbmsrpcn.
  ASSERT_NO_FATAL_FAILURE(setProtocolList({"tcp", "np", "sm"}));
  EXPECT_EQ(MSSQLDatabaseProvider::detectNetworkLibrary("LOCALHOST"), "dbnmpntw");
  EXPECT_EQ(MSSQLDatabaseProvider::detectNetworkLibrary("127.0.0.1"), "dbnmpntw");
  EXPECT_EQ(MSSQLDatabaseProvider::detectNetworkLibrary("db.example"), "");
  // Replaces the list by a plain string. That is an error for a local host, but a remote host gets
  // its empty answer without the value being looked at.
  registry_->setString("ProtocolList", "not a multi-string", kNetLibKey);
  EXPECT_THROW(MSSQLDatabaseProvider::detectNetworkLibrary("localhost"), winutil::vexception);
  EXPECT_EQ(MSSQLDatabaseProvider::detectNetworkLibrary("db.example"), "") << "not read";
}

// A loopback listener that takes each connection and closes it at once.
class ClosingListener {
 public:
  // The port is left at 0 in the address, so the system picks a free one and getsockname() tells
  // which. The thread starts last, when the socket is listening and the port is known.
  ClosingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      // The loop ends after 16 connections, on stop_, or when accept() fails, which is how the
      // destructor gets it out of its wait.
      for (int i = 0; i < 16 && !stop_; ++i) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted_;
        close(c);
      }
    });
  }
  ~ClosingListener() {
    // The flag is set first and the shutdown then wakes a waiting accept(). The join is required:
    // destroying a thread object that is still joinable ends the process.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Both this and the counter are used by the test's thread and the listener's, hence the atomics.
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(OdbcProviders, SqlServerConnectFailureThroughTheDriverHidesThePassword) {
  ASSERT_NO_FATAL_FAILURE(setProtocolList({"tcp", "sm"}));
  ClosingListener listener;
  MSSQLDatabaseProvider p;
  clearLog();
  const winutil::vexception e =
      failure([&] { p.connect("127.0.0.1", "panel", "sa", "S3cret;pw}", listener.port(), ""); });
  EXPECT_FALSE(p.isConnected());
  EXPECT_GE(listener.accepted(), 1);
  // The second attempt, without the network library, is the one reported.
  ASSERT_EQ(e.locations().size(), 2u) << e.message();
  EXPECT_EQ(e.locations()[1].detail,
            "Unable to ADO conect with connection string: Driver={FreeTDS};Server={127.0.0.1};"
            "Database={panel};ClientCharset={UTF-8};Port={" +
                std::to_string(listener.port()) + "}");
  EXPECT_EQ(e.message().find("S3cret"), std::string::npos) << e.message();
  std::vector<std::string> attempts;
  for (const std::string& line : logLines()) {
    EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
    // "ADO connect: " is 13 characters long; what remains is the connection string itself.
    if (line.rfind("ADO connect: ", 0) == 0) attempts.push_back(line.substr(13));
  }
  const std::string base =
      "Driver={FreeTDS};Server={127.0.0.1};Database={panel};ClientCharset={UTF-8};Port={" +
      std::to_string(listener.port()) + "}";
  // The first attempt names the network library taken from the registry, the second repeats the
  // same string without it. Neither logged string has the login or the password.
  EXPECT_EQ(attempts, (std::vector<std::string>{base + ";Network Library={dbmsrpcn}", base}));
}

TEST_F(OdbcProviders, SqlServerNamedPipesForLocalhostInCapitals) {
  ASSERT_NO_FATAL_FAILURE(setProtocolList({"tcp", "np", "sm"}));
  ClosingListener listener;
  MSSQLDatabaseProvider p;
  clearLog();
  // An empty database name becomes master in the string. The host counts as local whatever its
  // letter case, yet is passed on as it was written.
  EXPECT_THROW(p.connect("LOCALHOST", "", "sa", "pw", listener.port(), ""), winutil::vexception);
  const std::vector<std::string> lines = logLines();
  ASSERT_FALSE(lines.empty());
  bool first = false;
  for (const std::string& line : lines) {
    if (line ==
        "ADO connect: "
        "Driver={FreeTDS};Server={LOCALHOST};Database={master};ClientCharset={UTF-8};Port={" +
            std::to_string(listener.port()) + "};Network Library={dbnmpntw}") {
      first = true;
    }
  }
  EXPECT_TRUE(first);
}

TEST_F(OdbcProviders, TimeoutsOfTheWrongTypeAreLoggedAndDatesRead) {
  // A time-out of the wrong type is merely logged here and the connection goes ahead, unlike in
  // the MySQL provider, where it stops the connect.
  registry_->setString("ADOConnectionTimeout", "30");
  registry_->setDword("ADOCommandTimeout", 5);
  auto p = openLocal();
  bool logged = false;
  for (const std::string& line : logLines()) {
    if (line.find("Set ADOConnectionTimeout parameter") != std::string::npos) logged = true;
  }
  EXPECT_TRUE(logged);
  p->execute("create table d (t timestamp)");
  p->execute("insert into d values ('2024-01-05 07:08:09')");
  RecordSetPtr rows(p->query("select t from d"));
  ASSERT_TRUE(rows->next());
  // The date comes back in the form in which it was inserted, with its leading zeros.
  EXPECT_EQ(rows.text(0), "2024-01-05 07:08:09");
}

TEST_F(OdbcProviders, SqlServerPasswordStatementIsLoggedMasked) {
  MSSQLDatabaseProvider p;
  // The provider is not connected, so the call fails, but the statement has been logged by then.
  // Masking must therefore happen before the log line is written and not depend on success.
  EXPECT_THROW(p.setUserPassword("sa", "n\"e'w-7", "o'ld-8"), winutil::vexception);
  bool logged = false;
  for (const std::string& line : logLines()) {
    EXPECT_EQ(line.find("w-7"), std::string::npos) << line;
    EXPECT_EQ(line.find("ld-8"), std::string::npos) << line;
    if (line == "ADO query: SP_PASSWORD N'*', N'*'") logged = true;
  }
  EXPECT_TRUE(logged);
}

// Everything the SQL Server provider sends once connected, as the driver receives it: the
// driver manager loads a recording driver in place of FreeTDS's (no SQL Server runs here), which
// answers the provider's queries from a script. Each operation, then the lines it sent.
TEST_F(OdbcProviders, SqlServerStatementTextsAsTheDriverReceivesThem) {
  const fs::path odbc = dir_ / ("recording-" + std::to_string(count_));
  fs::create_directories(odbc);
  // The connection string asks for a driver called FreeTDS, so the recording driver is registered
  // under that name and the provider needs no change.
  std::ofstream(odbc / "odbcinst.ini")
      << "[FreeTDS]\nDriver=" << KORVEL_RECORDING_ODBC_DRIVER << "\n";
  // In each line a tab separates the start of a statement, its column names and then the rows,
  // with commas between columns; FAIL stands for an error. The longer INFORMATION_SCHEMA entry is
  // placed before the shorter one, whose text would fit the same statement.
  std::ofstream(odbc / "results")
      << "select max(\tcount\t41\n"
      << "SELECT @@IDENTITY\tid\t7\n"
      << "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = N'dbo'and "
         "TABLE_TYPE = N'BASE TABLE' and TABLE_NAME\tTABLE_NAME\taccounts\tAccounts\n"
      << "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES\tTABLE_NAME\tAccounts\tDomains\n"
      << "select * from [Accounts]\tid,name\t1,a\n"
      << "select * from [Domains]\tid\n"
      << "DROP\tFAIL\tno such table\n";
  const std::string log = (odbc / "sent").string();
  // ODBCSYSINI tells unixODBC in which folder to find odbcinst.ini, so it has to be set before the
  // first connect of this test.
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  setenv("KORVEL_RECORDING_ODBC_LOG", log.c_str(), 1);
  setenv("KORVEL_RECORDING_ODBC_RESULTS", (odbc / "results").c_str(), 1);
  // Returns what the driver has recorded since the last call: the file is removed after reading,
  // so each operation is compared with its own lines.
  const auto sent = [&] {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(log);
    return lines;
  };
  using Lines = std::vector<std::string>;
  const std::string tableList =
      "EXEC SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = N'dbo'and "
      "TABLE_TYPE = N'BASE TABLE' and NOT TABLE_NAME = N'dtproperties' ";

  MSSQLDatabaseProvider p;
  // The brace in the password is doubled inside the braced value: pw}1 is sent as {pw}}1}. The two
  // SET statements that follow belong to connecting.
  p.connect("db.example", "panel", "admin", "pw}1", 1433, "");
  EXPECT_EQ(sent(), (Lines{"CONNECT Driver={FreeTDS};Server={db.example};Database={panel};"
                           "ClientCharset={UTF-8};Port={1433};UID={admin};PWD={pw}}1}",
                           "EXEC SET DATEFORMAT ymd",
                           "EXEC SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"}));

  struct Case {
    const char* what;
    std::function<void()> run;
    Lines lines;
  };
  std::int64_t id = 0;
  bool exists = false;
  XmlDataWriter writer;
  // The order matters, because the cases share one connection: the identity insert left on for
  // domains by one case is what the next one turns off, and the disconnect has to be last.
  const Case cases[] = {
      {"a statement, translated",
       [&] { p.execute("UPDATE `acc`.`t` SET a = 'it''s', b = \"q\" WHERE c = 1"); },
       {"EXEC UPDATE [acc].[t] SET a = N'it''s', b = N'q' WHERE c = 1"}},
      {"nextId",
       [&] { id = p.nextId("accounts", "id"); },
       {"EXEC select max([id]) from [accounts] with (TABLOCK)"}},
      {"identity insert on, then another table",
       [&] {
         // SQL Server allows IDENTITY_INSERT for one table at a time in a session, so the provider
         // remembers the current table and switches it off before it turns to another.
         p.setIdentityInsert("accounts");
         p.setIdentityInsert("domains");
       },
       {"EXEC set IDENTITY_INSERT [accounts] ON", "EXEC set IDENTITY_INSERT [accounts] OFF",
        "EXEC set IDENTITY_INSERT [domains] ON"}},
      {"identity insert off",
       [&] { p.setIdentityInsert(""); },
       {"EXEC set IDENTITY_INSERT [domains] OFF"}},
      {"an implicit transaction",
       [&] {
         // Without an open transaction beginIfNone() starts one, and commitIfBegun() ends it and
         // restores autocommit.
         p.beginIfNone("");
         p.execute("DELETE FROM x");
         p.commitIfBegun();
       },
       {"AUTOCOMMIT OFF", "EXEC DELETE FROM x", "COMMIT", "AUTOCOMMIT ON"}},
      {"none inside an open one",
       [&] {
         // With a transaction already open the inner pair sends nothing, so the outer rollback
         // still undoes the whole.
         p.begin();
         p.beginIfNone("");
         p.commitIfBegun();
         p.rollback();
       },
       {"AUTOCOMMIT OFF", "ROLLBACK", "AUTOCOMMIT ON"}},
      {"lastInsertId", [&] { id = p.lastInsertId(); }, {"EXEC SELECT @@IDENTITY"}},
      {"tableExists, exact case only",
       [&] { exists = p.tableExists("Accounts"); },
       {"EXEC SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = N'dbo'and "
        "TABLE_TYPE = N'BASE TABLE' and TABLE_NAME = N'Accounts' "}},
      {"the password",
       [&] { p.setUserPassword("admin", "n'ew", "o\"ld"); },
       {"EXEC SP_PASSWORD N'o\"ld', N'n''ew'"}},
      {"the data export: the table list, then each table",
       [&] { p.exportData(writer); },
       {tableList, "EXEC select * from [Accounts]", "EXEC select * from [Domains]"}},
      {"a failing statement",
       [&] { EXPECT_THROW(p.execute("DROP TABLE gone"), winutil::vexception); },
       {"EXEC DROP TABLE gone"}},
      // Whatever is still open is rolled back before the connection goes.
      {"disconnect", [&] { p.disconnect(); }, {"ROLLBACK", "DISCONNECT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // Calling sent() here both checks the lines and clears them for the next case.
    EXPECT_EQ(sent(), c.lines);
    const std::string what = c.what;
    if (what == "nextId") {
      // The script answers 41 as the highest id, and nextId() returns one more.
      EXPECT_EQ(id, 42);
    } else if (what == "lastInsertId") {
      EXPECT_EQ(id, 7);
    } else if (what == "tableExists, exact case only") {
      // The script returns both accounts and Accounts, as a server that ignores letter case would;
      // the provider has to pick the exact spelling itself.
      EXPECT_TRUE(exists);
    }
  }
  // No password of the connection or of the statement reaches the log.
  for (const std::string& line : logLines()) {
    EXPECT_EQ(line.find("pw}1"), std::string::npos) << line;
    // The new password is looked for in its escaped form, the way it stands in the statement sent.
    EXPECT_EQ(line.find("n''ew"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace korvel_util::test
