// Smoke test of the MariaDB fixture: the private server answers over unixODBC through the private
// driver configuration and keeps 4-byte UTF-8 intact both ways.
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using korvel::testing::TestDb;

SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// The first diagnostic record of a handle as "state message", or an empty string if there is none.
std::string diag(SQLSMALLINT type, SQLHANDLE h) {
  // An SQLSTATE has five characters; the sixth byte is for the terminator.
  SQLCHAR state[6] = {0};
  SQLCHAR msg[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len))) return "";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg);
}

// A connection and its statements, freed on every path so that ASan sees no leak.
class Odbc {
 public:
  ~Odbc() {
    // ODBC wants children released before their parents and a connection closed before it is
    // freed. The tests on each handle let this run after a connect that stopped halfway.
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  ::testing::AssertionResult connect(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // With NOPROMPT the driver must manage with the string alone or fail; it may not open a dialog
    // that would block the run.
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, sqlText(connect), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
      return ::testing::AssertionFailure() << "connect: " << diag(SQL_HANDLE_DBC, dbc_);
    }
    // Set only after success, so the destructor does not disconnect a connection that was never
    // opened.
    connected_ = true;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult exec(const std::string& sql) {
    // All queries share one statement handle. A cursor left open by the previous SELECT would make
    // the next execution fail, and closing when none is open does no harm.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    const SQLRETURN rc = SQLExecDirect(stmt_, sqlText(sql), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      return ::testing::AssertionFailure() << sql << ": " << diag(SQL_HANDLE_STMT, stmt_);
    }
    return ::testing::AssertionSuccess();
  }

  // Runs an INSERT with one bound text parameter, sent as bytes.
  ::testing::AssertionResult execWithText(const std::string& sql, const std::string& value) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // Binding stores only the addresses of `buf` and `ind`, and the driver reads them during
    // execution. Both must therefore stay alive and in place until SQLExecDirect returns.
    std::vector<char> buf(value.begin(), value.end());
    // The length in bytes, not characters, and without a terminator: "a", U+1F600 and "z" make 1 +
    // 4 + 1 = 6.
    SQLLEN ind = static_cast<SQLLEN>(buf.size());
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, buf.size(), 0, buf.data(),
                     ind, &ind);
    const SQLRETURN rc = SQLExecDirect(stmt_, sqlText(sql), SQL_NTS);
    // Unbinds before the two locals go out of scope, so the statement keeps no dangling addresses.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (!SQL_SUCCEEDED(rc)) {
      return ::testing::AssertionFailure() << sql << ": " << diag(SQL_HANDLE_STMT, stmt_);
    }
    return ::testing::AssertionSuccess();
  }

  // The first column of every row as bytes; a SQL NULL reads as "<null>".
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> rows;
    if (!exec(sql)) {
      ADD_FAILURE() << sql << ": " << diag(SQL_HANDLE_STMT, stmt_);
      return rows;
    }
    // The guard ends the loop after 1000 rows, so a fetch that keeps succeeding cannot hang the
    // test.
    for (int guard = 0; guard < 1000 && SQL_SUCCEEDED(SQLFetch(stmt_)); ++guard) {
      char buf[256];
      SQLLEN ind = 0;
      // A value is read in one call, so it must fit in 255 bytes plus the terminator; a cut value
      // returns success with info and fails the check below.
      const SQLRETURN rc = SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
      EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
      rows.push_back(ind == SQL_NULL_DATA ? "<null>" : std::string(buf, static_cast<size_t>(ind)));
    }
    return rows;
  }

  // Any row count but one becomes text such as "<0 rows>", so a comparison fails with a message
  // that tells why.
  std::string scalar(const std::string& sql) {
    const auto rows = column(sql);
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

TEST(MariaDbSmoke, FixtureHandsOverPrivateSettings) {
  const TestDb& db = TestDb::get();
  EXPECT_EQ(db.host(), "127.0.0.1");
  EXPECT_NE(db.port(), 3306) << "the system server's port: the fixture must use its own";
  EXPECT_GE(db.password().size(), 16u);
  const char* sysini = std::getenv("ODBCSYSINI");
  ASSERT_NE(sysini, nullptr);
  // unixODBC looks for its driver configuration in ODBCSYSINI, so this process must use the folder
  // that the fixture recorded.
  EXPECT_EQ(db.value("KORVEL_DB_ODBCSYSINI"), sysini);

  Odbc odbc;
  ASSERT_TRUE(odbc.connect(db.connectionString()));
  // From here on the server's own answers are compared with the settings file, which shows that
  // the connection reached the fixture's server and not another one.
  EXPECT_EQ(odbc.scalar("SELECT @@port"), std::to_string(db.port()));
  EXPECT_EQ(odbc.scalar("SELECT @@socket"), db.socket());
  EXPECT_EQ(odbc.scalar("SELECT DATABASE()"), db.database());
  EXPECT_EQ(odbc.scalar("SELECT CURRENT_USER()"), db.user() + "@127.0.0.1");
  EXPECT_EQ(odbc.scalar("SELECT @@character_set_connection"), "utf8mb4");
}

TEST(MariaDbSmoke, WrongPasswordIsRefused) {
  const TestDb& db = TestDb::get();
  Odbc odbc;
  // Host, port and user are the right ones and only the password differs, by a leading "x", so the
  // refusal can be put down to the password.
  const std::string wrong =
      "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + std::to_string(db.port()) +
      ";Uid=" + db.user() + ";Pwd=x" + db.password();
  EXPECT_FALSE(odbc.connect(wrong));
}

// Every way of naming the driver that code under test may use reaches the same server.
class MariaDbSmokeDriver : public ::testing::TestWithParam<std::string> {};

TEST_P(MariaDbSmokeDriver, Connects) {
  const TestDb& db = TestDb::get();
  const std::string how = GetParam();
  // "DSN" is a marker for connecting by data source name; other parameters are driver names put
  // into the usual string.
  const std::string connect =
      how == "DSN" ? "DSN=" + db.dsn() : db.connectionString(db.database(), how);
  Odbc odbc;
  ASSERT_TRUE(odbc.connect(connect));
  EXPECT_EQ(odbc.scalar("SELECT DATABASE()"), db.database());
}

INSTANTIATE_TEST_SUITE_P(Entries, MariaDbSmokeDriver,
                         ::testing::Values(TestDb::kUnicodeDriver, TestDb::kMySqlDriver, "DSN"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the parameters cannot serve as they are.
                           return info.param == "DSN"     ? std::string("Dsn")
                                  : info.param == "MySQL" ? std::string("MySql")
                                                          : std::string("MariaDbUnicode");
                         });

TEST(MariaDbSmoke, RoundTripsFourByteUtf8) {
  ScratchDatabase scratch("smoke");
  Odbc odbc;
  ASSERT_TRUE(odbc.connect(scratch.connectionString()));
  // The binary collation makes the comparison at the end of this test match only the very same
  // characters.
  ASSERT_TRUE(
      odbc.exec("CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(16) NOT NULL) "
                "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"));
  // The escape \x80 ends at "z" because that is not a hex digit; a letter from a to f there would
  // be taken into it.
  const std::string grin = "a\xF0\x9F\x98\x80z";  // a U+1F600 z

  // The two inserts cover both ways into the server: a bound parameter and a literal within the
  // statement text.
  ASSERT_TRUE(odbc.execWithText("INSERT INTO t VALUES (1, ?)", grin));
  ASSERT_TRUE(odbc.exec("INSERT INTO t VALUES (2, '" + grin + "')"));

  const auto rows = odbc.column("SELECT s FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) EXPECT_EQ(row, grin);
  // What the server stored, not only what came back: one character, four bytes.
  EXPECT_EQ(odbc.scalar("SELECT GROUP_CONCAT(HEX(s)) FROM t"), "61F09F98807A,61F09F98807A");
  // Three characters each. Had the emoji been taken as four single-byte characters, the count
  // would be 6.
  EXPECT_EQ(odbc.scalar("SELECT GROUP_CONCAT(CHAR_LENGTH(s)) FROM t"), "3,3");
  EXPECT_EQ(odbc.scalar("SELECT COUNT(*) FROM t WHERE s = 'a\xF0\x9F\x98\x80z'"), "2");
}

TEST(MariaDbSmoke, ScratchDatabaseIsDroppedAtScopeEnd) {
  Odbc odbc;
  // Connected to the fixture's own database, so this session outlives the scratch ones and can
  // look for them afterwards.
  ASSERT_TRUE(odbc.connect(TestDb::get().connectionString()));
  std::string name;
  {
    ScratchDatabase a("smoke");
    ScratchDatabase b("smoke");
    // Copied out because `a` is gone when the last check needs its name.
    name = a.name();
    // The same prefix and process still give two names, as a counter is part of each.
    EXPECT_NE(a.name(), b.name());
    a.execute("CREATE TABLE x (id INT)");
    EXPECT_EQ(odbc.scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                          name + "'"),
              "1");
    // The table exists already, so this shows that a server error reaches the caller as an
    // exception.
    EXPECT_THROW(a.execute("CREATE TABLE x (id INT)"), std::runtime_error);
  }
  // Both destructors have run by now, so the schema must no longer be listed.
  EXPECT_EQ(odbc.scalar("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" +
                        name + "'"),
            "0");
}

}  // namespace
