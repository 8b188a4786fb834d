// The factory by name, without a server.
#include "dbprovider/IDatabaseProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace korvel_util {
namespace {

TEST(CreateDatabaseProvider, MySQLByNameOrEmpty) {
  for (const char* name : {"", "MySQL"}) {
    const auto p = CreateDatabaseProvider(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->providerName(), "MySQL") << name;
    EXPECT_FALSE(p->isConnected());
    EXPECT_EQ(p->transactionLevel(), 0);
  }
}

TEST(CreateDatabaseProvider, SqlServerAndLocalFileByName) {
  EXPECT_EQ(CreateDatabaseProvider("MSSQL")->providerName(), "MSSQL");
  EXPECT_EQ(CreateDatabaseProvider("Jet")->providerName(), "Jet");
  for (const char* name : {"MSSQL", "Jet"}) {
    const auto p = CreateDatabaseProvider(name);
    EXPECT_EQ(p->version(), "1.0");
    EXPECT_TRUE(p->ping());
    EXPECT_FALSE(p->isConnected());
    for (int which = 0; which < 2; ++which) {
      try {
        if (which == 0) {
          p->ImportSchema("s.xml", "", "d", "l", "p", 0, "", true, "", "");
        } else {
          p->ImportData("s.xml", "", "d", "l", "p", 0, "");
        }
        ADD_FAILURE() << name;
      } catch (const winutil::vexception& e) {
        EXPECT_EQ(e.text(), "Not implemented");
        EXPECT_EQ(e.locations().at(0).function,
                  std::string(name == std::string("MSSQL") ? "MSSQL" : "Jet") +
                      "DatabaseProvider::" + (which == 0 ? "ImportSchema" : "ImportData"));
      }
    }
  }
}

TEST(CreateDatabaseProvider, OtherNamesAreRefusedNamingThem) {
  for (const char* name : {"mysql", "mssql", "jet", "MySQL ", " MySQL", "Oracle", "MySQL\n"}) {
    try {
      CreateDatabaseProvider(name);
      ADD_FAILURE() << name;
    } catch (const winutil::vexception& e) {
      EXPECT_EQ(e.text(), std::string("Unable to build database provider ") + name);
      ASSERT_EQ(e.locations().size(), 1u);
      EXPECT_EQ(e.locations()[0].function, "CreateDatabaseProvider");
    }
  }
}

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

bool clientLibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libmariadb.so") != std::string::npos) return true;
  }
  return false;
}

TEST(MySQLDatabaseProvider, TheClientLibraryIsLoadedAtTheFirstConnect) {
  const auto p = CreateDatabaseProvider("MySQL");
  p->disconnect();
  EXPECT_FALSE(clientLibraryMapped());
  // Nobody listens on port 1: the connect fails, but only after loading the library.
  EXPECT_THROW(p->connect("127.0.0.1", "", "u", "p", 1, ""), VDatabase::ConnectException);
  EXPECT_TRUE(clientLibraryMapped());
  EXPECT_FALSE(p->isConnected());
}

}  // namespace
}  // namespace korvel_util
