// The administrator connection: account lookup and creation.
#include "dbprovider/MySQLAdminConnection.h"

#include "DbFixture.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvel_util::test {
namespace {

using korvel::testing::TestDb;

// Tests of this fixture run side by side in separate processes: each names its accounts after
// its own process and drops only those, so one test's clean-up never takes another's account.
class AdminConnection : public DbTest {
 protected:
  void TearDown() override {
    for (const std::string& account : created_) {
      try {
        provider_->execute("DROP USER IF EXISTS " + account);
      } catch (...) {
      }
    }
    DbTest::TearDown();
  }
  // A login of this process's own, with the given stem in front.
  std::string ownLogin(const std::string& stem) { return stem + std::to_string(getpid()); }
  // Remembers an account (quoted user@host) to drop at the end.
  void dropLater(const std::string& account) { created_.push_back(account); }
  std::unique_ptr<MySQLAdminConnection> admin() {
    const auto& t = TestDb::get();
    return std::make_unique<MySQLAdminConnection>(t.host(), t.user(), t.password(), t.port());
  }

 private:
  std::vector<std::string> created_;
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
  const std::string local = ownLogin("only_local");
  dropLater("'" + local + "'@'localhost'");
  provider_->execute("CREATE USER '" + local + "'@'localhost' IDENTIFIED BY 'x1-y2'");
  auto a = admin();
  EXPECT_TRUE(a->userExists(local));
  EXPECT_FALSE(a->userExists(ownLogin("only_loca")));
  EXPECT_FALSE(a->userExists(local + "' OR '1'='1"));
  EXPECT_TRUE(a->userExists(TestDb::get().user()));
}

TEST_F(AdminConnection, GrantCreatesTheAccountAndHidesItsPassword) {
  const std::string user = ownLogin("adm'in");
  dropLater("'" + ownLogin("adm''in") + "'@'%'");
  auto a = admin();
  clearLog();
  a->grantAllPrivileges(user, "pa'ss-77", "%");
  EXPECT_TRUE(a->userExists(user));
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "SQL: GRANT ALL PRIVILEGES ON *.* TO '" + ownLogin("adm\\'in") +
                          "'@'%' IDENTIFIED BY '*' WITH GRANT OPTION"),
            lines.end());
  for (const std::string& line : lines) EXPECT_EQ(line.find("ss-77"), std::string::npos) << line;

  const auto& t = TestDb::get();
  MySQLDatabaseProvider login;
  login.connect(t.host(), "", user, "pa'ss-77", t.port(), "");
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
