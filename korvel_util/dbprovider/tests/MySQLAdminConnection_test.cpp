// The administrator connection: account lookup and creation.
#include "dbprovider/MySQLAdminConnection.h"

#include "DbFixture.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>

namespace korvel_util::test {
namespace {

using korvel::testing::TestDb;

class AdminConnection : public DbTest {
 protected:
  void TearDown() override {
    for (const char* account :
         {"'adm''in'@'%'", "'adm''in'@'localhost'", "'only_local'@'localhost'"}) {
      try {
        provider_->execute(std::string("DROP USER IF EXISTS ") + account);
      } catch (...) {
      }
    }
    DbTest::TearDown();
  }
  std::unique_ptr<MySQLAdminConnection> admin() {
    const auto& t = TestDb::get();
    return std::make_unique<MySQLAdminConnection>(t.host(), t.user(), t.password(), t.port());
  }
};

TEST_F(AdminConnection, ConnectsToMysqlWithNewPasswords) {
  clearLog();
  auto a = admin();
  RecordSetPtr rows((*a)->query("select database(), @@session.old_passwords"));
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows.text(0), "mysql");
  EXPECT_EQ(rows.text(1), "0");
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SQL: SET SESSION old_passwords=0"), lines.end());
}

TEST_F(AdminConnection, UserExistsForAnyHost) {
  provider_->execute("CREATE USER 'only_local'@'localhost' IDENTIFIED BY 'x1-y2'");
  auto a = admin();
  EXPECT_TRUE(a->userExists("only_local"));
  EXPECT_FALSE(a->userExists("only_loca"));
  EXPECT_FALSE(a->userExists("only_local' OR '1'='1"));
  EXPECT_TRUE(a->userExists(TestDb::get().user()));
}

TEST_F(AdminConnection, GrantCreatesTheAccountAndHidesItsPassword) {
  auto a = admin();
  clearLog();
  a->grantAllPrivileges("adm'in", "pa'ss-77", "%");
  EXPECT_TRUE(a->userExists("adm'in"));
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "SQL: GRANT ALL PRIVILEGES ON *.* TO 'adm\\'in'@'%' IDENTIFIED BY '*' WITH "
                      "GRANT OPTION"),
            lines.end());
  for (const std::string& line : lines) EXPECT_EQ(line.find("ss-77"), std::string::npos) << line;

  const auto& t = TestDb::get();
  MySQLDatabaseProvider login;
  login.connect(t.host(), "", "adm'in", "pa'ss-77", t.port(), "");
  RecordSetPtr grants(login.query("show grants"));
  ASSERT_TRUE(grants->next());
  EXPECT_NE(grants.text(0).find("GRANT ALL PRIVILEGES ON *.*"), std::string::npos);
  EXPECT_NE(grants.text(0).find("WITH GRANT OPTION"), std::string::npos);
}

TEST_F(AdminConnection, RefusedAdministratorIsAConnectException) {
  const auto& t = TestDb::get();
  EXPECT_THROW(MySQLAdminConnection(t.host(), t.user(), "not-the-password", t.port()),
               VDatabase::ConnectException);
}

}  // namespace
}  // namespace korvel_util::test
