// The driver as sqlweave loads it: its database body and what it answers without a table.
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/driver/ASDatabaseImp.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <set>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::errorOf;

class MySQLDatabase : public ::testing::Test {
 public:
  MySQLDatabase() : scratch_("mysqlb_db"), db_(mysqltest::open(scratch_.name())) {}
  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
};

TEST_F(MySQLDatabase, LoadsThroughDriverLibraryAndAnswersAsMySQL) {
  EXPECT_EQ("MySQL", db_.DBMSName());
  EXPECT_EQ(rdbms::STR_BINDING_NARROW, db_.getStringsBindingType());
  EXPECT_FALSE(db_.body()->registerIdentityColumn("t", "id"));
  EXPECT_FALSE(db_.body()->registerIdentityColumn("", ""));
  // The standard type mapping, unchanged.
  EXPECT_EQ(rdbms::DBT_INTEGER, db_.getDBTypePair(SQL_INTEGER, 10, 0).first);
  EXPECT_EQ(rdbms::DBT_VARCHAR, db_.getDBTypePair(rdbms::DBT_VARCHAR).first);

  // Each call of the factory makes a body of its own.
  rdbms::ASDatabase other = mysqltest::open(scratch_.name());
  EXPECT_NE(db_.body(), other.body());
}

// Configurations carry the driver's name with or without its extension.
TEST_F(MySQLDatabase, LoadsByItsNameWithoutExtension) {
  rdbms::Config::Data data = mysqltest::configData(scratch_.name());
  data["DriverLibrary"] = "mysqlbridge";
  rdbms::ASDatabase bare(rdbms::Config(data), nullptr);
  EXPECT_EQ("MySQL", bare.DBMSName());
}

TEST_F(MySQLDatabase, SessionsAreSeparateConnections) {
  rdbms::ASSession a = db_.session();
  rdbms::ASSession b = db_.session();
  rdbms::PlainSQLSession plain = db_.plainSQLSession();
  rdbms::ASSession c(*plain.body());
  const std::set<int> ids{a.id(), b.id(), c.id()};
  EXPECT_EQ(3u, ids.size());
  EXPECT_EQ(0u, ids.count(0));
  EXPECT_EQ(std::to_string(a.id()), mysqltest::column(a, "SELECT CONNECTION_ID()").at(0));
}

TEST_F(MySQLDatabase, ReseedIsRefused) {
  scratch_.execute("CREATE TABLE seq (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  scratch_.execute("CREATE TABLE plain (v INT)");
  rdbms::ASSession session = db_.session();
  // The library's own check comes first.
  EXPECT_EQ("Cannot reseed table 'plain' because it does not have identity field.",
            std::string(errorOf([&] { db_.reseedTableIdentity(session, "plain", 1); }).what()));
  for (unsigned value : {0u, 1u, 4294967295u}) {
    const rdbms::Error e = errorOf([&] { db_.reseedTableIdentity(session, "seq", value); });
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    EXPECT_STREQ("Table identity reseed is not supported in MySQL.", e.what());
  }
}

TEST_F(MySQLDatabase, BuildersDoNotTouchTheServer) {
  scratch_.execute("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  rdbms::ASSession session = db_.session();
  rdbms::ASDomain t = db_.domain("t", session);
  mysqltest::LogCapture log;
  rdbms::ASInserter inserter = t.inserter();
  rdbms::ASUpdater updater = t.updater();
  rdbms::ASDeleter deleter = t.deleter();
  EXPECT_TRUE(log.lines("").empty()) << log.lines("").front();
  // Both builders name the target by its table name from now on.
  EXPECT_EQ("t", t.Alias());
}

}  // namespace
