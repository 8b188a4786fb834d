// The factory by name, without a server.
#include "dbprovider/IDatabaseProvider.h"

#include <gtest/gtest.h>

namespace korvel_util {
namespace {

// An empty name selects MySQL as well. Creating a provider opens no connection, so this runs
// without a server.
TEST(CreateDatabaseProvider, MySQLByNameOrEmpty) {
  for (const char* name : {"", "MySQL"}) {
    const auto p = CreateDatabaseProvider(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->providerName(), "MySQL") << name;
    EXPECT_FALSE(p->isConnected());
    EXPECT_EQ(p->transactionLevel(), 0);
  }
}

TEST(CreateDatabaseProvider, OtherNamesAreRefusedNamingThem) {
  // Names match exactly: a change of case, a space on either side or a trailing newline is enough
  // for refusal.
  for (const char* name : {"mysql", "mssql", "jet", "MySQL ", " MySQL", "Oracle", "MySQL\n"}) {
    try {
      CreateDatabaseProvider(name);
      ADD_FAILURE() << name;
    } catch (const winutil::vexception& e) {
      EXPECT_EQ(e.text(), std::string("Unable to build database provider ") + name);
      // A single location shows that the factory raised the error itself and no outer call added
      // its own.
      ASSERT_EQ(e.locations().size(), 1u);
      EXPECT_EQ(e.locations()[0].function, "CreateDatabaseProvider");
    }
  }
}

// Calls that need the server raise before a connection exists, whereas lastError() and
// disconnect() stay usable.
TEST(MySQLDatabaseProvider, UnconnectedCallsRaiseInsteadOfCrashing) {
  const auto p = CreateDatabaseProvider("MySQL");
  EXPECT_THROW(p->execute("select 1"), winutil::vexception);
  EXPECT_THROW(p->query("select 1"), winutil::vexception);
  EXPECT_THROW(p->escape("x"), winutil::vexception);
  EXPECT_THROW(p->ping(), winutil::vexception);
  EXPECT_THROW(p->lastInsertId(), winutil::vexception);
  EXPECT_EQ(p->lastError(), "");
  p->disconnect();  // nothing to close
  EXPECT_FALSE(p->isConnected());
}

}  // namespace
}  // namespace korvel_util
