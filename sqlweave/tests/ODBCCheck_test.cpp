// The ODBC return-code checks against the real MariaDB driver: which failures map to which
// code, what the raised rdbms::Error carries, and what passes silently.
#include "rdbms/odbc/ODBCCheck.h"

#include "korvel/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;

// ODBC takes text as non-const SQLCHAR pointers even where it only reads it. The result points
// into s, so it is valid only while s lives unchanged.
SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// A raw connection with one statement; the checks are run on its handles.
class RawConnection {
 public:
  explicit RawConnection(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version must be set before a connection handle is allocated from the environment;
    // the driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    connected = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, sqlText(connect), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT));
    // Without a connection stmt stays null, which is why tests assert connected before they use
    // it.
    if (connected) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  }
  // Releases in reverse order of creation: ODBC requires the statement to go before its
  // connection, the connection to be closed before its handle is freed, and the environment to
  // come last.
  ~RawConnection() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLRETURN exec(const std::string& sql) {
    // Closes a result left open by the previous statement, which would otherwise make
    // SQLExecDirect fail with an invalid cursor state. With no open cursor it does nothing.
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, sqlText(sql), SQL_NTS);
  }

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false;
};

class CapturingBackend : public Platform::Logger::Backend {
 public:
  // Keeps the level beside the text, because the tests check that warnings are logged at Debug.
  void write(const std::string&, int level, const std::string& text) override {
    lines.emplace_back(level, text);
  }
  std::vector<std::pair<int, std::string>> lines;
};

class ODBCCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rdbms::logger.backend(backend_);
    // The level belongs to a process-wide logger, so it is read before being changed and put back
    // in TearDown. Debug is needed for passing warnings to be logged.
    savedLevel_ = rdbms::logger.level();
    rdbms::logger.setLevel(Platform::Logger::Debug);
    rdbms::error.setHook(
        [this](int code, const std::string& message) { hooked_.emplace_back(code, message); });
  }
  void TearDown() override {
    rdbms::error.setHook({});
    rdbms::logger.setLevel(savedLevel_);
    rdbms::logger.resetBackend();
  }

  CapturingBackend backend_;
  std::vector<std::pair<int, std::string>> hooked_;
  int savedLevel_ = 0;
};

// Needs no connection: diagnosticsFailure builds the error from given records and returns it
// instead of throwing.
TEST(DiagnosticsMapping, FirstRecordChoosesTheCode) {
  struct Case {
    std::vector<rdbms::DiagRecord> records;
    int code;
  };
  // The state is looked at before the native code: 2627 with state 23000 is a constraint error,
  // and only with 42000 does it become a duplicate key. Later records do not change the code, so
  // 42000 followed by 08S01 stays generic.
  const Case cases[] = {
      {{{"23000", 1062, "Duplicate entry"}}, rdbms::kErrorConstraint},
      {{{"23505", 0, "unique"}}, rdbms::kErrorConstraint},
      {{{"23000", 2627, "PK"}}, rdbms::kErrorConstraint},
      {{{"42000", 2627, "PK"}}, rdbms::kErrorDuplicateKey},
      {{{"08S01", 2013, "lost"}, {"23000", 1062, "dup"}}, rdbms::kErrorConnectionLost},
      {{{"42000", 1064, "syntax"}, {"08S01", 0, "lost"}}, rdbms::kErrorGeneric},
      {{{"40002", 0, "serialization"}}, rdbms::kErrorConstraint},
      {{{"57P01", 0, "admin shutdown"}}, rdbms::kErrorConnectionLost},
      {{{"08001", 2002, "cannot connect"}}, rdbms::kErrorConnectionLost},
      {{{"HY000", 0, "general"}}, rdbms::kErrorGeneric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records.front().state);
    const rdbms::Error failure = rdbms::diagnosticsFailure(c.records);
    EXPECT_EQ(c.code, failure.code());
    // The state is carried as the driver gave it, not as looked up.
    EXPECT_EQ(c.records.front().state, failure.sqlState());
    EXPECT_EQ(c.records.front().nativeError, failure.nativeError());
  }
  // Although the first record alone picks the code, the messages of both are joined in order, with
  // no separator between them.
  const rdbms::Error two =
      rdbms::diagnosticsFailure({{"08S01", 2013, "lost"}, {"23000", 1062, "dup"}});
  EXPECT_EQ(std::string("ODBC error #08S01: lostODBC error #23000: dup"), two.what());
}

TEST_F(ODBCCheckTest, RealDriverFailuresMapToTheirCodes) {
  ScratchDatabase db("sqlw_check");
  db.execute("CREATE TABLE t (id INT PRIMARY KEY)");
  db.execute("INSERT INTO t VALUES (1)");
  // Declared after db, so it is destroyed first and disconnects while the scratch database object
  // still exists.
  RawConnection raw(db.connectionString());
  ASSERT_TRUE(raw.connected);

  struct Case {
    const char* sql;
    int code;
    const char* state;
    std::int32_t native;
  };
  // The first statement repeats key 1 inserted above. The server reports 1062 with state 23000, so
  // it maps to the constraint code and not to the duplicate-key one.
  const Case cases[] = {
      {"INSERT INTO t VALUES (1)", rdbms::kErrorConstraint, "23000", 1062},
      {"SELEKT 1", rdbms::kErrorGeneric, "42000", 1064},
      {"SELECT * FROM missing_table", rdbms::kErrorGeneric, "42S02", 1146},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    hooked_.clear();
    const SQLRETURN rc = raw.exec(c.sql);
    // Confirms that the server really refused the statement; with a success code the check below
    // would have nothing to raise.
    ASSERT_EQ(SQL_ERROR, rc);
    try {
      rdbms::CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, raw.stmt);
      FAIL() << "no failure raised";
    } catch (const rdbms::Error& e) {
      EXPECT_EQ(c.code, e.code());
      EXPECT_STREQ(c.state, e.sqlState());
      EXPECT_EQ(c.native, e.nativeError());
      // Position 0 means the message starts with this prefix. The server's own wording follows and
      // is left unchecked, as it can differ between servers.
      EXPECT_EQ(0u, std::string(e.what()).find(std::string("ODBC error #") + c.state + ": "))
          << e.what();
      ASSERT_EQ(1u, hooked_.size());
      EXPECT_EQ(c.code, hooked_[0].first);
      EXPECT_EQ(std::string(e.what()), hooked_[0].second);
    }
  }
}

TEST_F(ODBCCheckTest, WhatPassesAndWhatFails) {
  ScratchDatabase db("sqlw_pass");
  RawConnection raw(db.connectionString());
  ASSERT_TRUE(raw.connected);
  // SQL_NO_DATA passes only the no-data check, and without reading diagnostics.
  EXPECT_EQ(SQL_NO_DATA, rdbms::CheckSuccessOrNoData(SQL_NO_DATA, SQL_HANDLE_STMT, raw.stmt));
  // The three checks differ in strictness: CheckSuccess accepts plain success,
  // CheckSuccessWithInfo also accepts warnings, and CheckSuccessOrNoData accepts SQL_NO_DATA as
  // well.
  EXPECT_THROW(rdbms::CheckSuccessWithInfo(SQL_NO_DATA, SQL_HANDLE_STMT, raw.stmt), rdbms::Error);
  EXPECT_THROW(rdbms::CheckSuccess(SQL_NO_DATA, SQL_HANDLE_STMT, raw.stmt), rdbms::Error);
  EXPECT_EQ(SQL_SUCCESS, rdbms::CheckSuccess(SQL_SUCCESS, SQL_HANDLE_STMT, raw.stmt));

  // A failure on a handle without records names the return code it was checking.
  hooked_.clear();
  try {
    // Nothing has run on this statement, so it holds no diagnostic records; SQL_ERROR is passed in
    // by hand and its value, -1, appears in the message.
    rdbms::CheckSuccessWithInfo(SQL_ERROR, SQL_HANDLE_STMT, raw.stmt);
    FAIL() << "no failure raised";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    EXPECT_EQ(std::string("A previous ODBC call returned \"-1\" but SQLGetDiagRec cannot find "
                          "error message for it."),
              e.what());
    ASSERT_EQ(1u, hooked_.size());
  }

  // A warning: the checks that allow it only log it; the strict one raises it.
  SQLCHAR out[4] = {};
  SQLLEN len = 0;
  ASSERT_EQ(SQL_SUCCESS, raw.exec("SELECT 'a longer text'"));
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(raw.stmt));
  // Four bytes hold three characters and the terminator, so the 13-character text is truncated and
  // the driver answers with warning 01004.
  SQLRETURN rc = SQLGetData(raw.stmt, 1, SQL_C_CHAR, out, sizeof out, &len);
  ASSERT_EQ(SQL_SUCCESS_WITH_INFO, rc);
  backend_.lines.clear();
  // The return code comes back unchanged, so callers can wrap an ODBC call in a check and still
  // inspect its result.
  EXPECT_EQ(rc, rdbms::CheckSuccessWithInfo(rc, SQL_HANDLE_STMT, raw.stmt));
  ASSERT_FALSE(backend_.lines.empty());
  EXPECT_EQ(Platform::Logger::Debug, backend_.lines.back().first);
  EXPECT_EQ(0u, backend_.lines.back().second.find("DIAGNOSTICS: ODBC error #01004: "))
      << backend_.lines.back().second;
  // Without debug entries logged the warning passes unread and unlogged.
  rdbms::logger.setLevel(Platform::Logger::Info);
  backend_.lines.clear();
  EXPECT_EQ(rc, rdbms::CheckSuccessWithInfo(rc, SQL_HANDLE_STMT, raw.stmt));
  EXPECT_EQ(rc, rdbms::CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, raw.stmt));
  EXPECT_TRUE(backend_.lines.empty());
  rdbms::logger.setLevel(Platform::Logger::Debug);
  try {
    // Reads the same warning once more. Reading diagnostics leaves them in place, but another ODBC
    // call on raw.stmt after SQLGetData would replace them, so none may be added in between.
    rdbms::CheckSuccess(rc, SQL_HANDLE_STMT, raw.stmt);
    FAIL() << "no failure raised";
  } catch (const rdbms::Error& e) {
    EXPECT_STREQ("01004", e.sqlState());
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
  }
}

}  // namespace
