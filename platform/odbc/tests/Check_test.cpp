// The checked-call gate against the real MariaDB driver: which return codes pass under which
// rule, what a failure carries, where warnings go.
#include "korvel/odbc/Check.h"

#include "korvel/odbc/Handles.h"
#include "korvel/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvel::odbc::check;
using korvel::odbc::Connection;
using korvel::odbc::DiagRecord;
using korvel::odbc::Environment;
using korvel::odbc::OdbcError;
using korvel::odbc::Pass;
using korvel::odbc::Statement;
using korvel::testing::ScratchDatabase;

// The texts are passed with SQL_NTS, so c_str() has to supply the terminator.
SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Global because WarningSink is a plain function pointer and cannot carry a capture; the fixture
// empties it before each of its tests.
std::vector<std::string> warningsSeen;
void collectWarning(const std::string& text) { warningsSeen.push_back(text); }

// Gives each test a database, a connection to it and one current statement. exec() returns the raw
// code unchecked, so a test can hand it to check() itself while statement_ still holds the
// records.
class CheckTest : public ::testing::Test {
 protected:
  CheckTest() : db_("odbc_check"), connection_(env_.get(), db_.connectionString()) {
    warningsSeen.clear();
  }

  SQLRETURN exec(const std::string& sql) {
    // A fresh statement per call: the previous one is freed, together with its records, so a
    // handle taken earlier is dead after this line.
    statement_ = Statement(connection_.get());
    return SQLExecDirect(statement_.get(), sqlText(sql), SQL_NTS);
  }

  // Declaration order matters: the connection needs the database's string and the environment's
  // handle, and destruction in reverse frees the statement before the connection and the
  // connection before the environment.
  ScratchDatabase db_;
  Environment env_;
  Connection connection_;
  Statement statement_;
};

TEST(OdbcError, TextStateAndMasking) {
  const OdbcError plain("no driver record");
  EXPECT_STREQ("no driver record", plain.what());
  EXPECT_EQ("", plain.sqlState());
  EXPECT_EQ(0, plain.nativeError());
  EXPECT_TRUE(plain.records().empty());

  // The texts run together without a separator, as diagnosticsText() joins them.
  const OdbcError two({{"08S01", 2013, "lost hunter2"}, {"23000", 1062, "dup hunter2"}});
  EXPECT_STREQ("ODBC error #08S01: lost hunter2ODBC error #23000: dup hunter2", two.what());
  EXPECT_EQ("08S01", two.sqlState());
  EXPECT_EQ(2013, two.nativeError());
  // The empty secret checks that masking skips it; each of the two messages loses its own
  // occurrence.
  const OdbcError masked = two.masking({"", "hunter2"});
  EXPECT_STREQ("ODBC error #08S01: lost ***ODBC error #23000: dup ***", masked.what());
  EXPECT_EQ("08S01", masked.sqlState());
  // A secret that holds its own mask cannot make the masking loop.
  EXPECT_STREQ("ODBC error #HY000: ***", OdbcError({{"HY000", 0, "a*"}}).masking({"a*"}).what());
  EXPECT_STREQ("", OdbcError(std::vector<DiagRecord>{}).what());
}

TEST_F(CheckTest, ReturnCodesAgainstTheRules) {
  ASSERT_EQ(SQL_SUCCESS, exec("SELECT 1"));
  const SQLHANDLE h = statement_.get();
  struct Case {
    SQLRETURN rc;
    Pass pass;
    bool passes;
  };
  // Codes given without a call behind them: the handle holds no record for them.
  const Case cases[] = {
      {SQL_SUCCESS, Pass::kSuccessOnly, true},
      {SQL_SUCCESS_WITH_INFO, Pass::kSuccessOnly, false},
      {SQL_SUCCESS_WITH_INFO, Pass::kWithInfo, true},
      {SQL_NO_DATA, Pass::kWithInfo, false},
      {SQL_NO_DATA, Pass::kWithInfoOrNoData, true},
      {SQL_ERROR, Pass::kWithInfoOrNoData, false},
      {SQL_NEED_DATA, Pass::kWithInfoOrNoData, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rc) + " under rule " + std::to_string(static_cast<int>(c.pass)));
    if (c.passes) {
      EXPECT_EQ(c.rc, check(c.rc, c.pass, SQL_HANDLE_STMT, h, collectWarning));
      continue;
    }
    try {
      check(c.rc, c.pass, SQL_HANDLE_STMT, h, collectWarning);
      // Records the failure without ending the test, so the remaining cases still run.
      ADD_FAILURE() << "passed";
    } catch (const OdbcError& e) {
      EXPECT_EQ("A previous ODBC call returned \"" + std::to_string(c.rc) +
                    "\" but SQLGetDiagRec cannot find error message for it.",
                e.what());
      EXPECT_TRUE(e.records().empty());
    }
  }
  // A warning without a record reaches no sink.
  EXPECT_TRUE(warningsSeen.empty());
}

TEST_F(CheckTest, DriverFailuresCarryTheirRecords) {
  // The row with id 1 is what makes the first case a duplicate key.
  exec("CREATE TABLE t (id INT PRIMARY KEY)");
  exec("INSERT INTO t VALUES (1)");
  const struct {
    const char* sql;
    const char* state;
    std::int32_t native;
  } cases[] = {
      {"INSERT INTO t VALUES (1)", "23000", 1062},
      {"SELEKT 1", "42000", 1064},
      {"SELECT * FROM missing_table", "42S02", 1146},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const SQLRETURN rc = exec(c.sql);
    ASSERT_EQ(SQL_ERROR, rc);
    try {
      // statement_ is the one exec() just made, so the records read belong to this case's SQL.
      check(rc, Pass::kWithInfoOrNoData, SQL_HANDLE_STMT, statement_.get());
      ADD_FAILURE() << "passed";
    } catch (const OdbcError& e) {
      EXPECT_EQ(c.state, e.sqlState());
      EXPECT_EQ(c.native, e.nativeError());
      ASSERT_FALSE(e.records().empty());
      EXPECT_EQ(korvel::odbc::diagnosticsText(e.records()), e.what());
      EXPECT_EQ(0u, std::string(e.what()).find(std::string("ODBC error #") + c.state + ": "));
    }
  }
}

TEST_F(CheckTest, WarningsGoToTheSinkOrFailTheStrictRule) {
  ASSERT_EQ(SQL_SUCCESS, exec("SELECT 'a longer text'"));
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement_.get()));
  // Room for three characters and the terminator: the 13 characters of the text are cut to "a l",
  // which the driver reports as state 01004.
  SQLCHAR out[4] = {};
  SQLLEN length = 0;
  const SQLRETURN rc = SQLGetData(statement_.get(), 1, SQL_C_CHAR, out, sizeof out, &length);
  ASSERT_EQ(SQL_SUCCESS_WITH_INFO, rc);
  EXPECT_EQ(rc, check(rc, Pass::kWithInfo, SQL_HANDLE_STMT, statement_.get(), collectWarning));
  ASSERT_EQ(1u, warningsSeen.size());
  EXPECT_EQ(0u, warningsSeen[0].find("ODBC error #01004: ")) << warningsSeen[0];
  // Without a sink the warning is dropped.
  EXPECT_EQ(rc, check(rc, Pass::kWithInfoOrNoData, SQL_HANDLE_STMT, statement_.get()));
  try {
    // Reading the records for the sink did not consume them, so the strict rule finds the same
    // warning and throws it.
    check(rc, Pass::kSuccessOnly, SQL_HANDLE_STMT, statement_.get(), collectWarning);
    ADD_FAILURE() << "passed";
  } catch (const OdbcError& e) {
    EXPECT_EQ("01004", e.sqlState());
  }
  // Still one: the dropped warning and the strict failure did not call the sink.
  EXPECT_EQ(1u, warningsSeen.size());
}

}  // namespace
