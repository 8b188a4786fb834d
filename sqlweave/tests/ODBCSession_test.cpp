// ODBC sessions against the harness's MariaDB server: the connection string (quoting,
// masking, which keys count), connecting, commit and rollback.
#include "OdbcTestDriver.h"
#include "RdbmsLogCapture.h"
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using IntBuf = rdbms::Buffer_t<int, int>;
using BigBuf = rdbms::Buffer_t<long long, long long>;
using DblBuf = rdbms::Buffer_t<double, double>;

using korvel::testing::ScratchDatabase;
using korvel::testing::TestDb;

using rdbmstest::LogCapture;

// Reads through the session's plain form, so the count is taken inside whatever transaction that
// session has open. The value is fetched as a 64-bit integer, the type MariaDB gives COUNT(*). The
// table name goes into the SQL text unquoted, so pass a plain identifier.
long long countRows(rdbms::ASSession& session, const std::string& table) {
  rdbms::ASCursor c = session.toPlain().cursor("SELECT COUNT(*) FROM " + table, {});
  EXPECT_EQ(1, c.Fetch());
  return BigBuf(c[0]).value();
}

// A value is wrapped in braces when it holds a semicolon or a brace, and each closing brace inside
// is doubled; spaces and equals signs alone leave it bare. Thus "};PWD=x" becomes "{}};PWD=x}",
// which a driver reads as one value and not as a second key.
TEST(ConnectionStringBuilder, ValuesCannotAddKeys) {
  const std::pair<const char*, const char*> quoting[] = {
      {"plain", "plain"}, {"", ""},       {"a;b", "{a;b}"},
      {"a}b", "{a}}b}"},  {"{x", "{{x}"}, {"};PWD=x", "{}};PWD=x}"},
      {"p w=d", "p w=d"},
  };
  for (const auto& [value, quoted] : quoting) {
    EXPECT_EQ(quoted, rdbms::ConnectionStringBuilder::quoteValue(value)) << value;
  }
  // Key names match in any of the cases shown, and a braced value is skipped as a whole: in
  // "{a;}}b}" neither the semicolon nor the doubled brace ends it, so nothing of it is left behind
  // the asterisks.
  const std::pair<const char*, const char*> masking[] = {
      {"Uid=u;Pwd=secret;X=1", "Uid=u;Pwd=***;X=1"},
      {"PASSWORD={a;}}b};X=1", "PASSWORD=***;X=1"},
      {"pwd=s", "pwd=***"},
      {"OPTION=3;", "OPTION=3;"},
      {"", ""},
  };
  for (const auto& [text, masked] : masking) {
    EXPECT_EQ(masked, rdbms::ConnectionStringBuilder::maskPasswords(text)) << text;
  }
  odbctest::Builder builder;
  builder.password("a;b}");
  builder.append("Database", "d");
  EXPECT_EQ("Pwd={a;b}}};Database=d;", builder.result());
  EXPECT_EQ("Pwd=***;Database=d;", builder.maskedResult());
  builder.clear();
  // An empty driver name falls back to the builder's defaultDriver().
  builder.driver("");
  EXPECT_EQ(std::string("Driver=") + TestDb::kUnicodeDriver + ";", builder.result());
}

TEST(ODBCSession, ConnectionStringFromConfigurationIsLoggedMasked) {
  ScratchDatabase db("sqlw_cs");
  const TestDb& t = TestDb::get();
  struct Case {
    rdbms::Config::Data config;
    std::string logged;
  };
  const Case cases[] = {
      // Without "Host", "Port" and "Driver" are ignored; "ConnStr" follows verbatim.
      {{{"DSN", t.dsn()},
        {"Database", db.name()},
        {"Port", "1"},
        {"Driver", "nonesuch"},
        {"ConnStr", "OPTION=0"}},
       "DSN=" + t.dsn() + ";Database=" + db.name() + ";Charset=utf8mb4;OPTION=0"},
      {{{"Host", t.host()},
        {"Port", std::to_string(t.port())},
        {"Database", db.name()},
        {"UserName", t.user()},
        {"Password", t.password()},
        {"ConnStr", "OPTION=0;"}},
       "Database=" + db.name() + ";Server=" + t.host() + ";Port=" + std::to_string(t.port()) +
           ";Driver=" + TestDb::kUnicodeDriver + ";Uid=" + t.user() +
           ";Pwd=***;Charset=utf8mb4;OPTION=0;"},
  };
  // Each case gets its own capture, so the single expected line cannot come from an earlier
  // connection.
  for (const Case& c : cases) {
    LogCapture log;
    rdbms::ASDatabase database = odbctest::open(rdbms::Config(c.config));
    // A failed connection is recorded without leaving the loop body, so the logged string is still
    // compared.
    try {
      rdbms::ASSession session = database.session();
      EXPECT_TRUE(session.isValid());
    } catch (const rdbms::Error& e) {
      ADD_FAILURE() << e.what();
    }
    const auto lines = log.withPrefix("Connection string: ");
    // Fatal on purpose: lines[0] below needs an element.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Connection string: " + c.logged, lines[0]);
    EXPECT_FALSE(log.mentions(t.password()));
  }
}

TEST(ODBCSession, PasswordWithBracesConnectsOnlyWithItself) {
  ScratchDatabase db("sqlw_pw");
  // The process id keeps account names apart when several test processes share the server. Two
  // accounts are created because MariaDB also matches the client's host, and a local client may be
  // seen under either name.
  const std::string user = "sqlw_u" + std::to_string(getpid());
  const std::string password = "p};PWD=x";
  db.execute("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'p};PWD=x'");
  db.execute("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY 'p};PWD=x'");
  // Declared after db and so destroyed before it, while db can still run the DROP statements. The
  // destructor swallows exceptions because one escaping from it would end the process.
  struct Cleanup {
    ScratchDatabase& db;
    std::string user;
    ~Cleanup() {
      try {
        db.execute("DROP USER '" + user + "'@'127.0.0.1'");
        db.execute("DROP USER '" + user + "'@'localhost'");
      } catch (...) {
      }
    }
  } cleanup{db, user};

  // The failing entries are fragments that a parser stopping at a brace or semicolon might take
  // for the password. As the server refuses them, success with the first entry shows that the
  // whole text arrived unchanged.
  const std::pair<std::string, bool> attempts[] = {
      {password, true}, {"x", false}, {"p", false}, {"p}", false}};
  for (const auto& [given, works] : attempts) {
    SCOPED_TRACE(given);
    rdbms::Config::Data data = odbctest::configFor("").data();
    // configFor() sets this key even for an empty name. The new account has been granted nothing,
    // so it connects without a default database.
    data.erase("Database");
    data["UserName"] = user;
    data["Password"] = given;
    rdbms::ASDatabase database = odbctest::open(rdbms::Config(data));
    if (works) {
      rdbms::ASSession session = database.session();
      EXPECT_TRUE(session.isValid());
    } else {
      // Opening the database above succeeds even with a wrong password; the connection is
      // attempted by session(), so that is the call expected to throw.
      EXPECT_THROW(database.session(), rdbms::Error);
    }
  }
}

TEST(ODBCSession, ConnectFailuresCarryTheServersDiagnostics) {
  rdbms::Config::Data data = odbctest::configFor("").data();
  data["Password"] = "wrong";
  try {
    odbctest::open(rdbms::Config(data)).session();
    FAIL() << "connected with a wrong password";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix:
    // the SQLSTATE has to lead the message.
    EXPECT_EQ(0, std::string(e.what()).rfind("ODBC error #28000: ", 0)) << e.what();
    EXPECT_EQ(1045, e.nativeError());
  }
}

TEST(ODBCSession, CommitAndRollbackEndTheTransaction) {
  ScratchDatabase db("sqlw_tx");
  // InnoDB is named because rollback needs a transactional engine.
  db.execute("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
  rdbms::ASDatabase database = odbctest::open(db.name());
  rdbms::ASSession session = database.session();
  rdbms::ASSession other = database.session();
  session.setAutoCommit(false);
  // With autocommit on, each count in this session reads a fresh snapshot. Inside one long
  // transaction, InnoDB's default isolation would keep showing the first count, and the later
  // checks for 1 would fail.
  other.setAutoCommit(true);

  session.Execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(1, countRows(session, "t"));
  EXPECT_EQ(0, countRows(other, "t"));
  session.Rollback();
  EXPECT_EQ(0, countRows(session, "t"));

  session.Execute("INSERT INTO t VALUES (2)");
  session.Commit();
  EXPECT_EQ(1, countRows(other, "t"));

  // A failing statement leaves the transaction to the caller.
  session.Execute("INSERT INTO t VALUES (3)");
  try {
    session.Execute("INSERT INTO t VALUES (2)");
    FAIL() << "duplicate key accepted";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorConstraint, e.code());
    EXPECT_STREQ("23000", e.sqlState());
    EXPECT_EQ(1062, e.nativeError());
  }
  // Row 3 was still uncommitted after the duplicate key error, so this removes it and the other
  // session counts row 2 alone. Had the failure committed the transaction, the count would be 2.
  session.Rollback();
  EXPECT_EQ(1, countRows(other, "t"));
}

}  // namespace
