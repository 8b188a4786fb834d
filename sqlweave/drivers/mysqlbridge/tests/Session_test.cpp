// MySQL sessions on the harness's server: the connection string, the version and lock wait,
// the validity probe, the connection number, statement endings and transactions.
#include "MySQLConnectionStringBuilder.h"
#include "MySQLSessionImp.h"
#include "MySQLTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korvel::testing::ScratchDatabase;
using korvel::testing::TestDb;

// The cast is to a reference, so a session whose body is of another class throws `std::bad_cast`
// instead of yielding null.
rdbms::MySQLSessionImp& mySQL(rdbms::ASSession& session) {
  return dynamic_cast<rdbms::MySQLSessionImp&>(*session.body());
}

TEST(MySQLConnectionString, KeysAndDefaultDriver) {
  rdbms::MySQLConnectionStringBuilder b;
  b.host("db.example");
  // An empty driver name falls back to `MySQL`, whereas line `b.driver("MariaDB Unicode")` below
  // shows a given name being kept as it is.
  b.driver("");
  b.user("u;x");
  // A value holding a semicolon is wrapped in braces and a closing brace inside it is doubled, so
  // `p}w;PWD=evil` becomes `{p}}w;PWD=evil}` and the `PWD=` part stays inside the password instead
  // of starting a key.
  b.password("p}w;PWD=evil");
  b.options();
  EXPECT_EQ("Server=db.example;Driver=MySQL;user={u;x};password={p}}w;PWD=evil};", b.result());
  EXPECT_EQ("Server=db.example;Driver=MySQL;user={u;x};password=***;", b.maskedResult());
  b.clear();
  b.driver("MariaDB Unicode");
  EXPECT_EQ("Driver=MariaDB Unicode;", b.result());
}

class MySQLSession : public ::testing::Test {
 public:
  MySQLSession()
      : scratch_("mysqlb_ses"), db_(mysqltest::open(scratch_.name())), session_(db_.session()) {}
  // Members are built in this order: the database handle needs the scratch name and the session
  // needs the handle. Destruction runs in reverse, so the session goes first.
  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
};

TEST_F(MySQLSession, ConnectsThroughTheMySQLEntryWithTheUsersKeys) {
  mysqltest::LogCapture log;
  // The fixture's own session was opened before the capture began, so a second one is opened here
  // to get its connection string logged, exactly once.
  rdbms::ASSession session = db_.session();
  const TestDb& t = TestDb::get();
  const auto lines = log.lines("Connection string: ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Connection string: Database=" + scratch_.name() + ";Server=" + t.host() + ";Port=" +
                std::to_string(t.port()) + ";Driver=MySQL;user=" + t.user() + ";password=***;",
            lines[0]);
  // `USER()` returns `user@host`; taking the part before the first `@` shows which account the
  // server really accepted.
  EXPECT_EQ(std::vector<std::string>{t.user()},
            mysqltest::column(session, "SELECT SUBSTRING_INDEX(USER(), '@', 1)"));
}

TEST_F(MySQLSession, WrongPasswordIsRefused) {
  rdbms::Config::Data data = mysqltest::configData(scratch_.name());
  // The text holds the right password after `;PWD=`. If the value went into the connection string
  // unquoted, that part could be read as a key of its own and the login might succeed; quoted, the
  // whole text is one wrong password.
  data["Password"] = TestDb::get().password() + "x;PWD=" + TestDb::get().password();
  rdbms::ASDatabase db(rdbms::Config(data), nullptr);
  // The handle is built outside the expectation, so the error has to come from opening the
  // session.
  EXPECT_THROW(db.session(), rdbms::Error);
}

TEST_F(MySQLSession, VersionIsAskedOnceAndTheLockWaitIsSet) {
  mysqltest::LogCapture log;
  const rdbms::MySQLServerVersion v = mySQL(session_).serverVersion();
  EXPECT_TRUE(v.usable());
  // Pairs compare by major, then minor, so this asks for a server of 10.0 or later.
  EXPECT_GE(std::make_pair(v.major, v.minor), std::make_pair(10, 0));
  const struct {
    unsigned milliseconds;
    const char* seconds;
  } cases[] = {{2500, "3"}, {999, "1"}, {7000, "7"}, {1, "1"}};
  // Each expected value differs from the one before it (3, 1, 7, 1), so a statement that was not
  // sent would leave the old value and fail the read.
  for (const auto& c : cases) {
    session_.setLockTimeout(c.milliseconds);
    EXPECT_EQ(std::vector<std::string>{c.seconds},
              mysqltest::column(session_, "SELECT @@innodb_lock_wait_timeout"))
        << c.milliseconds;
  }
  // Reading the version above and four lock-wait calls share one version query, while each of
  // those calls sends its own `SET`.
  EXPECT_EQ(1u, log.lines("Prepare [", "SELECT VERSION()").size());
  EXPECT_EQ(4u, log.lines("", "SET SESSION innodb_lock_wait_timeout=").size());
}

TEST_F(MySQLSession, ValidityAndConnectionNumber) {
  EXPECT_TRUE(session_.isValid());
  const int id = session_.id();
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, session_.id());
  // The kill comes from a second connection, so the statement itself completes normally while the
  // fixture's connection is the one that ends.
  rdbms::ASSession killer = db_.session();
  killer.Execute("KILL " + std::to_string(id));
  EXPECT_FALSE(session_.isValid());
  // Probing again checks that the first failed probe did not quietly reconnect; only `reinit`
  // brings the session back, under a new connection number.
  EXPECT_FALSE(session_.isValid());
  session_.reinit();
  EXPECT_TRUE(session_.isValid());
  EXPECT_NE(id, session_.id());
}

TEST_F(MySQLSession, StatementsEndingInSemicolonPrepare) {
  for (const char* sql : {"SELECT 7;", "SELECT 7;\n", "SELECT 7"}) {
    EXPECT_EQ(std::vector<std::string>{"7"}, mysqltest::column(session_, sql)) << sql;
  }
  session_.Execute("SET @x = 1;");
  // User variables belong to one connection, so reading 2 back through the same session proves
  // that the statement ending in a semicolon and newline ran after the first.
  session_.Execute("SET @x = 2;\n");
  EXPECT_EQ(std::vector<std::string>{"2"}, mysqltest::column(session_, "SELECT @x;\n"));
}

TEST_F(MySQLSession, CommitAndRollback) {
  // InnoDB is named because the rollback below has an effect only on a transactional engine.
  scratch_.execute("CREATE TABLE t (v INT) ENGINE=InnoDB");
  rdbms::ASSession other = db_.session();
  other.setAutoCommit(true);  // each read sees what is committed by then
  session_.setAutoCommit(false);
  session_.Execute("INSERT INTO t VALUES (1)");
  session_.Rollback();
  session_.Execute("INSERT INTO t VALUES (2)");
  // The row with 2 is still uncommitted and the row with 1 was rolled back, so the other session
  // sees nothing. After the commit it must see 2 alone, which also confirms the rollback.
  EXPECT_TRUE(mysqltest::column(other, "SELECT v FROM t").empty());
  session_.Commit();
  EXPECT_EQ(std::vector<std::string>{"2"}, mysqltest::column(other, "SELECT v FROM t"));
}

TEST_F(MySQLSession, TextKeepsCharactersOutsideLatin1) {
  // The characters take two, three and four bytes in UTF-8, and the four-byte one needs `utf8mb4`.
  scratch_.execute("CREATE TABLE t (s VARCHAR(32)) CHARACTER SET utf8mb4");
  const std::string text = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // é € U+1F600
  rdbms::DBVStr value(text);
  rdbms::ASCursor insert = session_.toPlain().cursor("INSERT INTO t VALUES (?)", {value});
  insert.Fetch();
  EXPECT_EQ(std::vector<std::string>{text}, mysqltest::column(session_, "SELECT s FROM t"));
  // Reading back equal text could hide two conversions that cancel out. The server's own count
  // settles it: 3 characters, not the 9 that would result if each byte were stored as one.
  EXPECT_EQ(std::vector<std::string>{"3"},
            mysqltest::column(session_, "SELECT CHAR_LENGTH(s) FROM t"));
}

}  // namespace
