// The handle owners against the real server: what a connection leaves behind when it goes, how
// a failed connect reports itself, and that moved and freed handles are gone exactly once.
#include "korvel/odbc/Handles.h"

#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using korvel::odbc::Connection;
using korvel::odbc::Environment;
using korvel::odbc::OdbcError;
using korvel::odbc::Pass;
using korvel::odbc::Statement;
using korvel::testing::OdbcConnection;
using korvel::testing::ScratchDatabase;

SQLRETURN run(const Connection& connection, const std::string& sql) {
  Statement statement(connection.get());
  return SQLExecDirect(statement.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                       SQL_NTS);
}

TEST(Handles, AConnectionThatGoesRollsBackWhatIsOpen) {
  ScratchDatabase db("odbc_handles");
  db.execute("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
  Environment env;
  {
    Connection kept(env.get(), db.connectionString());
    kept.setAutoCommit(false);
    ASSERT_TRUE(SQL_SUCCEEDED(run(kept, "INSERT INTO t VALUES (1)")));
    kept.commit();
    ASSERT_TRUE(SQL_SUCCEEDED(run(kept, "INSERT INTO t VALUES (2)")));
    kept.rollback();
    ASSERT_TRUE(SQL_SUCCEEDED(run(kept, "INSERT INTO t VALUES (3)")));
    // Moved twice: the handle is released once, by the last owner.
    Connection moved(std::move(kept));
    Connection target(env.get(), db.connectionString());
    target = std::move(moved);
  }
  OdbcConnection check(db.connectionString());
  EXPECT_EQ(1, check.queryInt("SELECT COUNT(*) FROM t"));
  EXPECT_EQ(1, check.queryInt("SELECT MAX(id) FROM t"));
}

TEST(Handles, AFailedConnectNamesTheStateAndMasksThePassword) {
  Environment env;
  const auto& settings = korvel::testing::TestDb::get();
  const std::string badPassword =
      "Driver={" + std::string(korvel::testing::TestDb::kUnicodeDriver) +
      "};Server=" + settings.host() + ";Port=" + std::to_string(settings.port()) +
      ";Uid=" + settings.user() + ";Pwd=wrong-" + settings.password();
  try {
    Connection refused(env.get(), badPassword);
    FAIL() << "connected with a wrong password";
  } catch (const OdbcError& e) {
    EXPECT_FALSE(e.sqlState().empty());
    EXPECT_EQ(std::string::npos, std::string(e.what()).find("wrong-")) << e.what();
  }
  // A driver that quotes the text it was given: the unknown driver name is the password here.
  try {
    Connection missing(env.get(), "Driver=no-such-driver-s3cret;PWD=no-such-driver-s3cret");
    FAIL() << "connected through a missing driver";
  } catch (const OdbcError& e) {
    const std::string text = e.what();
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
    EXPECT_NE(std::string::npos, text.find("***")) << text;
  }
}

TEST(Handles, StatementsFreeOnceAndReportAFailedFree) {
  ScratchDatabase db("odbc_stmt");
  Environment env;
  Connection connection(env.get(), db.connectionString());
  Statement statement(connection.get());
  ASSERT_NE(nullptr, statement.get());
  Statement other(std::move(statement));
  EXPECT_EQ(nullptr, statement.get());
  other.free();
  EXPECT_EQ(nullptr, other.get());
  other.free();
  // A statement on a handle that is not a connection fails with the gate's text.
  EXPECT_THROW(Statement{SQL_NULL_HDBC}, OdbcError);
  Environment moved(std::move(env));
  EXPECT_EQ(nullptr, env.get());
  EXPECT_NE(nullptr, moved.get());
}

}  // namespace
