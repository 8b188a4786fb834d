// The MySQL provider against the harness's MariaDB server.
#include "DbFixture.h"
#include "dbprovider/SqlText.h"
#include "korvel/testing/TestDb.h"
#include "winutil/Registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace korvel_util::test {
namespace {

using korvel::testing::TestDb;

using MySQLProvider = DbTest;

// Exercises the MySQL provider against a live server: connecting and its refusals, statements and
// their errors, identifiers, escaping, transactions, password changes and the retry after a lost
// connection. The tests share a fixture whose provider_ starts out connected to the database db_,
// and scalar() reads back through that provider what a statement left on the server. A test that
// needs other connection settings changes the registry first and then puts a fresh connectNew()
// result into provider_, so its later checks use the new connection. Failures are judged by their
// text and recorded location, leaks by the captured log lines.
bool anyContains(const std::vector<std::string>& lines, const std::string& piece) {
  for (const std::string& l : lines) {
    if (l.find(piece) != std::string::npos) return true;
  }
  return false;
}

// The session settings are read back from the server, not from the provider, so the test proves
// they took effect. READ UNCOMMITTED lets this connection see rows that others have not committed
// yet; the log check ties that level to a statement the provider sends itself.
TEST_F(MySQLProvider, ConnectsWithUtf8mb4AndDirtyReads) {
  EXPECT_TRUE(provider_->isConnected());
  EXPECT_TRUE(provider_->ping());
  EXPECT_EQ(provider_->providerName(), "MySQL");
  EXPECT_FALSE(provider_->version().empty());
  EXPECT_EQ(scalar("select @@character_set_client"), "utf8mb4");
  EXPECT_EQ(scalar("select @@character_set_results"), "utf8mb4");
  EXPECT_EQ(scalar("select @@session.tx_isolation"), "READ-UNCOMMITTED");
  EXPECT_EQ(scalar("select database()"), db_->name());
  EXPECT_TRUE(anyContains(logLines(),
                          "MySQLDatabaseProvider Execute: SET SESSION TRANSACTION "
                          "ISOLATION LEVEL READ UNCOMMITTED"));
  provider_->disconnect();
  EXPECT_FALSE(provider_->isConnected());
}

TEST_F(MySQLProvider, EmptyDatabaseSelectsNoneUntilUseDatabase) {
  provider_ = connectNew("");
  // The server answers NULL for database() while none is selected, and scalar() turns that into
  // "<null>".
  EXPECT_EQ(scalar("select database()"), "<null>");
  provider_->useDatabase(db_->name());
  EXPECT_EQ(scalar("select database()"), db_->name());
}

TEST_F(MySQLProvider, UseDatabaseQuotesTheName) {
  // A backquote is the one character that could end a backquoted identifier, so it has to be
  // doubled. The name is used both in SQL text here and in useDatabase(), and both must mean the
  // same database.
  const std::string odd = db_->name() + "`x";
  provider_->execute("CREATE DATABASE " + backquoted(odd));
  provider_->useDatabase(odd);
  EXPECT_EQ(scalar("select database()"), odd);
  provider_->execute("DROP DATABASE " + backquoted(odd));
  // A name that would end the identifier early stays one (missing) database.
  const winutil::vexception e = failure([&] { provider_->useDatabase("x` ; SELECT `1"); });
  EXPECT_NE(e.text().find("Unknown database"), std::string::npos) << e.text();
}

// The fixture's provider is already connected when this connect starts, so the last check also
// shows that a refused login does not leave the former connection in place. Callers must connect
// again after such a failure.
TEST_F(MySQLProvider, RefusedConnectLeavesTheProviderUnconnected) {
  const auto& t = TestDb::get();
  try {
    provider_->connect(t.host(), db_->name(), t.user(), "wrong-password", t.port(), "");
    FAIL() << "connected";
  } catch (const VDatabase::ConnectException& e) {
    // Searching backwards from position 0 can match at the start only, so this is a "starts with"
    // test; the server's own reason follows the fixed prefix.
    EXPECT_EQ(e.text().rfind("Failed to connect to database: ", 0), 0u) << e.text();
    EXPECT_NE(e.text().find("Access denied"), std::string::npos) << e.text();
    EXPECT_EQ(e.locations().at(0).function, "MySQLDatabaseProvider::connect");
  }
  EXPECT_FALSE(provider_->isConnected());
}

// Each text cut at its NUL is the right one: a cut text would log in (with a password that is
// not the login's) or reach another database.
TEST_F(MySQLProvider, ANulInAConnectTextIsRefusedBeforeConnecting) {
  const auto& t = TestDb::get();
  // The length is given because the constructor from a plain C string would stop at the NUL and
  // yield an empty string.
  const std::string nul("\0", 1);
  struct Case {
    const char* what;
    std::string host, database, login, password;
  };
  const Case cases[] = {
      {"password", t.host(), db_->name(), t.user(), t.password() + nul + "junk"},
      {"login", t.host(), db_->name(), t.user() + nul + "x", t.password()},
      {"database", t.host(), db_->name() + nul + "x", t.user(), t.password()},
      {"host", t.host() + nul + "x", db_->name(), t.user(), t.password()},
  };
  for (const Case& c : cases) {
    try {
      provider_->connect(c.host, c.database, c.login, c.password, t.port(), "");
      FAIL() << c.what << ": connected";
    } catch (const VDatabase::ConnectException& e) {
      EXPECT_NE(e.text().find("holds a NUL character"), std::string::npos) << e.text();
      // The error names the problem without repeating the text: "junk" is the part of the refused
      // password behind its NUL.
      EXPECT_EQ(e.text().find("junk"), std::string::npos) << e.text();
    }
    EXPECT_FALSE(provider_->isConnected()) << c.what;
  }
}

// A time-out stored as a string where a number is expected is an error of its own and not a reason
// to fall back to a default. The ConnectException handler comes first, so that a real connect
// attempt is told apart from the registry failure handled below it.
TEST_F(MySQLProvider, ConnectTimeoutOfAnotherTypeStopsBeforeConnecting) {
  registry_->setString("MySQLConnectionTimeout", "30");
  auto p = std::make_unique<MySQLDatabaseProvider>();
  // A port nobody listens on: the failure must be the registry's, not a connect error.
  try {
    p->connect("127.0.0.1", "", "u", "p", 1, "");
    FAIL() << "connected";
  } catch (const VDatabase::ConnectException&) {
    FAIL() << "tried to connect";
  } catch (const winutil::vexception& e) {
    EXPECT_NE(e.message().find("MySQLConnectionTimeout"), std::string::npos) << e.message();
  }
  // Zero has the right type and must still allow a connection.
  registry_->setDword("MySQLConnectionTimeout", 0);
  provider_ = connectNew(db_->name());
  EXPECT_TRUE(provider_->isConnected());
}

// A server that stops answering fails the statement within the read time-out (its default
// bounded too) instead of holding the caller for ever.
TEST_F(MySQLProvider, AServerThatDoesNotAnswerFailsWithinTheReadTimeout) {
  EXPECT_GT(MySQLDatabaseProvider::readWriteTimeoutSeconds(), 0u);
  registry_->setDword("MySQLReadWriteTimeout", 1);
  // The same static call gives another answer after the registry write, so the value follows the
  // registry.
  EXPECT_EQ(MySQLDatabaseProvider::readWriteTimeoutSeconds(), 1u);
  // The fixture's connection was made before the registry change; a new one is needed to run with
  // the one-second value.
  provider_ = connectNew(db_->name());
  // The steady clock does not jump when the system time is set, which would spoil the measured
  // wait.
  const auto start = std::chrono::steady_clock::now();
  const winutil::vexception e = failure([&] { provider_->execute("select sleep(60)"); });
  const auto waited = std::chrono::steady_clock::now() - start;
  // 2013 is the client library's "lost connection during query" error, which is how an expired
  // read time-out shows.
  EXPECT_NE(e.text().find("Can't execute select sleep(60): MySql error 2013"), std::string::npos)
      << e.text();
  // The bound lies well above the one-second time-out to allow for retries and a slow machine, yet
  // below the 60 seconds that the statement would take if it ran to its end.
  EXPECT_LT(waited, std::chrono::seconds(45)) << "the statement was not cut short";
}

// execute() and query() word their errors differently, and callers or logs may match on either, so
// the texts are pinned: "MySql error" for the first, "MySQLDatabaseProvider error" for the second.
// 1064 is the server's code for a syntax error.
TEST_F(MySQLProvider, FailuresCarryTheStatementAndTheServerError) {
  const winutil::vexception bad = failure([&] { provider_->execute("selec 1"); });
  EXPECT_EQ(bad.text().rfind("Can't execute selec 1: MySql error 1064:", 0), 0u) << bad.text();
  EXPECT_EQ(bad.locations().at(0).function, "MySQLDatabaseProvider::execute");

  const winutil::vexception badQuery = failure([&] { provider_->query("selec 2"); });
  EXPECT_EQ(badQuery.text().rfind("Can't query selec 2: MySQLDatabaseProvider error 1064:", 0), 0u)
      << badQuery.text();

  provider_->execute("create table t (a int)");
  provider_->execute("insert into t values (1)");
  // An update yields no result set, which query() reports as a failure although the server raised
  // no error; that is why nothing follows "error " in the expected text. The statement has taken
  // effect all the same, so a caller must not repeat it on this exception.
  const winutil::vexception noRows = failure([&] { provider_->query("update t set a = 2"); });
  EXPECT_EQ(noRows.text(),
            "Can't get result for query update t set a = 2 MySQLDatabaseProvider error ");
  EXPECT_EQ(scalar("select a from t"), "2") << "the update ran";
  // The connection survives every failure.
  EXPECT_TRUE(provider_->ping());
}

TEST_F(MySQLProvider, ExecuteOfAStatementWithRowsKeepsTheConnectionInStep) {
  // Two rows come back that execute() does not hand out. They have to be read off the connection
  // before the next statement, or the client library would refuse that one as out of sync.
  provider_->execute("select 1 union select 2");
  EXPECT_EQ(scalar("select 3"), "3");
}

// The request is an INSERT whose first word is swapped for REPLACE, in whatever letter case it is
// written. The first argument has no influence on the outcome here: a name and an empty string
// work alike.
TEST_F(MySQLProvider, ReplaceSendsTheInsertAsReplace) {
  provider_->execute("create table r (id int primary key, v varchar(8))");
  provider_->execute("insert into r values (1, 'a')");
  // Row 1 exists already, so a plain INSERT would fail on the primary key; as REPLACE it turns 'a'
  // into 'b'.
  provider_->replace("ignored", "insert into r values (1, 'b')");
  EXPECT_EQ(scalar("select v from r where id = 1"), "b");
  provider_->replace("", "InSeRt into r values (2, 'c')");
  EXPECT_EQ(scalar("select count(*) from r"), "2");
  // What is refused: the bare word with nothing behind it, a leading space, another verb and an
  // empty text. The error repeats the request unchanged after its fixed prefix.
  for (const char* bad : {"INSERT", " insert into r values (3, 'd')", "update r set v = 'x'", ""}) {
    const winutil::vexception e = failure([&] { provider_->replace("", bad); });
    EXPECT_EQ(e.text(), std::string("Can't execute replace(). Invalid INSERT request: ") + bad);
    EXPECT_EQ(e.locations().at(0).function, "MySQLDatabaseProvider::replace");
  }
}

TEST_F(MySQLProvider, NextIdCountsOnTheSharedCounterTable) {
  provider_->execute(
      "CREATE TABLE ms_jet_counter(id int(10) unsigned auto_increment PRIMARY KEY, val int(10))");
  // Each call moves the id on by one while the table stays at a single row: after the third call
  // it holds just id 3. The two arguments do not select a counter; the table is shared.
  for (std::int64_t expected = 1; expected <= 3; ++expected) {
    EXPECT_EQ(provider_->nextId("any", "thing"), expected);
    EXPECT_EQ(scalar("select count(*) from ms_jet_counter"), "1");
    EXPECT_EQ(scalar("select max(id) from ms_jet_counter"), std::to_string(expected));
  }
}

TEST_F(MySQLProvider, TableExistsMatchesTheExactName) {
  provider_->execute("create table a_c (x int)");
  provider_->execute("create table `it's` (x int)");
  struct Case {
    const char* name;
    bool exists;
  };
  // Names are compared literally and by letter case. Used as a LIKE pattern, "a%" would match a_c,
  // and the last entry would turn the condition true if its quote could end the literal.
  const Case cases[] = {
      {"a_c", true},  {"abc", false}, {"a%", false}, {"A_C", false},
      {"it's", true}, {"it", false},  {"", false},   {"a_c' or '1'='1", false},
  };
  provider_->execute("create table abd (x int)");
  for (const Case& c : cases) {
    EXPECT_EQ(provider_->tableExists(c.name), c.exists) << c.name;
  }
}

TEST_F(MySQLProvider, EscapeAndValuesRoundTripWhole) {
  EXPECT_EQ(provider_->escape("it's"), "it\\'s");
  EXPECT_EQ(provider_->escape(""), "");
  EXPECT_EQ(provider_->escape("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  provider_->execute("create table v (id int primary key, s longblob, t varchar(32))");
  // Six bytes, with the length given so that the NUL in the middle is kept: a, NUL, b, a quote, a
  // backslash and the byte 1. They are the ones that break when escaping or reading back treats
  // the value as a C string.
  const std::string binary("a\0b'\\\x01", 6);
  const std::string emoji = "x\xf0\x9f\x98\x80y";
  provider_->execute("insert into v values (1, '" + provider_->escape(binary) + "', '" +
                     provider_->escape(emoji) + "')");
  RecordSetPtr rows(provider_->query("select s, t from v"));
  ASSERT_TRUE(rows->next());
  std::string s, t;
  ASSERT_TRUE(rows->getValue(0, s, false));
  ASSERT_TRUE(rows->getValue(1, t, false));
  EXPECT_EQ(s, binary);
  EXPECT_EQ(t, emoji);
  // The text is x, one emoji and y. The emoji takes four bytes in UTF-8, so a connection with the
  // wrong character set would count six characters or lose some.
  EXPECT_EQ(scalar("select char_length(t) from v"), "3") << "one character, not four";
}

TEST_F(MySQLProvider, TransactionLevelCountsCallsAndTransactionsWork) {
  // The engine is named because a rollback undoes nothing in a table of a non-transactional
  // engine.
  provider_->execute("create table tx (a int) engine=InnoDB");
  provider_->begin();
  EXPECT_EQ(provider_->transactionLevel(), 1);
  provider_->execute("insert into tx values (1)");
  provider_->rollback();
  EXPECT_EQ(provider_->transactionLevel(), 0);
  EXPECT_EQ(scalar("select count(*) from tx"), "0");
  // A commit without a begin is accepted and still lowers the level, here from 0 to -1. The level
  // is a plain count of calls and does not prove that a transaction is open.
  provider_->commit();
  EXPECT_EQ(provider_->transactionLevel(), -1);
  // The IfNone and IfBegun pair, like setIdentityInsert(), leaves the count at -1 in this
  // provider.
  provider_->beginIfNone("x");
  provider_->commitIfBegun();
  provider_->setIdentityInsert("tx");
  EXPECT_EQ(provider_->transactionLevel(), -1);
}

TEST_F(MySQLProvider, LastInsertIdOfTheConnection) {
  provider_->execute("create table ai (id bigint auto_increment primary key, v int)");
  // 5000000000 lies above 4294967295, the largest 32-bit value, so a narrower type on the way back
  // would show. An id given explicitly is reported just like a generated one.
  provider_->execute("insert into ai (id, v) values (5000000000, 1)");
  EXPECT_EQ(provider_->lastInsertId(), 5000000000LL);
  provider_->execute("insert into ai (v) values (2)");
  EXPECT_EQ(provider_->lastInsertId(), 5000000001LL);
}

// The password change: every host of the login, the password never shown.
// Its tests run side by side in separate processes: the login is the process's own, so one
// test's clean-up never drops another's account.
class PasswordChange : public DbTest {
 protected:
  // Clean-up must not throw, since the fixture's own TearDown still has to run after it. It comes
  // before that call because it needs provider_. IF EXISTS covers tests that created no account.
  void TearDown() override {
    try {
      provider_->execute("DROP USER IF EXISTS '" + quoted_ + "'@'127.0.0.1', '" + quoted_ +
                         "'@'localhost'");
    } catch (...) {
    }
    DbTest::TearDown();
  }
  // The raw login, with a quote in it on purpose, is what provider methods take; quoted_ is the
  // same login escaped for SQL text. For process 4711 they are o'x4711 and o\'x4711. Change both
  // together.
  const std::string login_ = "o'x" + std::to_string(getpid());
  const std::string quoted_ = "o\\'x" + std::to_string(getpid());
};

TEST_F(PasswordChange, EveryHostOfTheLoginGetsTheNewPassword) {
  provider_->execute("CREATE USER '" + quoted_ + "'@'127.0.0.1' IDENTIFIED BY 'old-pass-1'");
  provider_->execute("CREATE USER '" + quoted_ + "'@'localhost' IDENTIFIED BY 'old-pass-1'");
  // The log is emptied after the accounts are created, so the lines examined below start with the
  // password change.
  clearLog();
  provider_->setUserPassword(login_, "p'w", "old-pass-1");
  // The change leaves the connection in the mysql database, so a caller has to select its own
  // again afterwards.
  EXPECT_EQ(scalar("select database()"), "mysql");

  const auto& t = TestDb::get();
  MySQLDatabaseProvider login;
  login.connect(t.host(), "", login_, "p'w", t.port(), "");
  EXPECT_TRUE(login.isConnected());
  EXPECT_THROW(login.connect(t.host(), "", login_, "old-pass-1", t.port(), ""),
               VDatabase::ConnectException);
  // Logging in above reached one of the two accounts. Comparing the stored hashes shows that both
  // hosts got the new password, hence the count of 2.
  EXPECT_EQ(scalar("select count(*) from mysql.user where User = '" + quoted_ +
                   "' and authentication_string = password('p\\'w')"),
            "2");

  const std::vector<std::string> lines = logLines();
  EXPECT_TRUE(anyContains(lines, "IDENTIFIED BY '*'")) << "the statement is logged, masked";
  EXPECT_FALSE(anyContains(lines, "p'w"));
  // The raw and the escaped spelling are looked for separately, since a line could hold either.
  EXPECT_FALSE(anyContains(lines, "p\\'w"));
}

TEST_F(PasswordChange, NoAccountIsAnErrorWithoutThePassword) {
  const winutil::vexception e =
      failure([&] { provider_->setUserPassword("nobody-here", "s3cret-x", ""); });
  EXPECT_NE(e.text().find("nobody-here"), std::string::npos) << e.text();
  EXPECT_EQ(e.message().find("s3cret-x"), std::string::npos) << e.message();
}

TEST_F(PasswordChange, FailingStatementsHideThePasswordInLogsAndErrors) {
  clearLog();
  // A syntax error makes the server quote the statement's tail, password included.
  const winutil::vexception e =
      failure([&] { provider_->execute("ALTER USER 'o'@'h' IDENTIFIED BY 'p\\'w-9' WITH BOGUS"); });
  EXPECT_EQ(e.message().find("p\\'w-9"), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find("p'w-9"), std::string::npos) << e.message();
  // The bare tail is checked too, because a server message may begin its quotation in the middle
  // of the password, where neither full spelling would be found.
  EXPECT_EQ(e.message().find("w-9"), std::string::npos) << e.message();
  EXPECT_NE(e.text().find("MySql error 1064"), std::string::npos) << e.text();
  for (const std::string& line : logLines()) {
    EXPECT_EQ(line.find("w-9"), std::string::npos) << line;
  }
}

// A handler that reconnects the provider and counts its calls.
struct Reconnector : IReconnectHandler {
  // In the initialiser the outer name is the member and the inner one the parameter.
  explicit Reconnector(std::string database) : database(std::move(database)) {}
  void reconnect(IDatabaseProvider& provider) override {
    // Counted before connecting, so an attempt that throws is counted as well.
    ++calls;
    const auto& t = TestDb::get();
    // The database has to be named again, as a new connection would otherwise have none selected
    // and the retried statement would fail.
    provider.connect(t.host(), database, t.user(), t.password(), t.port(), "");
  }
  std::string database;
  int calls = 0;
};

TEST_F(MySQLProvider, ALostConnectionIsRetriedOnceThroughTheHandler) {
  auto killer = connectNew(db_->name());
  // The connection to kill is looked up through provider_ at the time of the call, so after
  // provider_ is replaced the same lambda hits the new connection. The KILL itself goes through a
  // second connection that survives it.
  const auto killOwnConnection = [&] {
    killer->execute("KILL CONNECTION " + scalar("select connection_id()"));
  };
  // Without a handler the loss reaches the caller.
  killOwnConnection();
  // Either code can appear, depending on whether the client notices the loss while sending (2006)
  // or while waiting for the answer (2013).
  const winutil::vexception lost = failure([&] { provider_->execute("select 1"); });
  EXPECT_TRUE(lost.text().find("MySql error 2006") != std::string::npos ||
              lost.text().find("MySql error 2013") != std::string::npos)
      << lost.text();

  provider_ = connectNew(db_->name());
  Reconnector handler(db_->name());
  provider_->setReconnectHandler(&handler);
  killOwnConnection();
  // The statement is lost with the killed connection, the handler connects once, and the statement
  // is sent again; the caller sees an ordinary success.
  provider_->execute("create table after_reconnect (a int)");
  EXPECT_EQ(handler.calls, 1);
  EXPECT_TRUE(provider_->tableExists("after_reconnect"));
  EXPECT_TRUE(anyContains(logLines(), "MySQLDatabaseProvider::execute reconnect"));

  // Other errors are not retried.
  EXPECT_THROW(provider_->execute("selec 1"), winutil::vexception);
  EXPECT_EQ(handler.calls, 1);
  // The handler is a local object while provider_ belongs to the fixture and lives longer, so the
  // pointer is withdrawn before the handler goes.
  provider_->setReconnectHandler(nullptr);
}

TEST_F(MySQLProvider, ReseedPutsTheCounterAboveEveryIdentifier) {
  provider_->execute(
      "CREATE TABLE ms_jet_counter(id int(10) unsigned auto_increment PRIMARY KEY, val int(10))");
  // Every other table missing.
  reseedCounterTable(*provider_);
  // With no identifiers to look at, the counter starts at 1.
  EXPECT_EQ(scalar("select concat(id, ',', val) from ms_jet_counter"), "1,0");
  provider_->execute("create table clients (pool_id int)");
  provider_->execute("create table limits (id int)");
  provider_->execute("create table tmpldata (tmpl_id int)");  // empty: NULL maximum
  provider_->execute("insert into clients values (41), (7)");
  provider_->execute("insert into limits values (40)");
  reseedCounterTable(*provider_);
  EXPECT_EQ(scalar("select count(*) from ms_jet_counter"), "1");
  // The highest identifier is 41, from clients, against 40 in limits and NULL in tmpldata, so the
  // counter row becomes 42 and the next id is 43. The row written by the first reseed is replaced,
  // not added to.
  EXPECT_EQ(scalar("select concat(id, ',', val) from ms_jet_counter"), "42,0");
  EXPECT_EQ(provider_->nextId("", ""), 43);
  // Without a counter table the rewrite fails to the caller.
  provider_->execute("drop table ms_jet_counter");
  EXPECT_THROW(reseedCounterTable(*provider_), winutil::vexception);
}

}  // namespace
}  // namespace korvel_util::test
