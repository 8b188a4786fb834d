/*
 * Checks how TestDb reads settings files and builds connection strings, without needing a server.
 * Each test writes its text to a temporary file through SettingsFile and loads it with
 * TestDb::fromFile. The faulty files are variations of one valid text, each paired with a part of
 * the message it must cause.
 */
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using korvel::testing::TestDb;

// Nine lines, a count that the NoEquals case below relies on. The password contains '=' to show
// that only the first one splits a line.
const std::string kValid =
    "KORVEL_DB_HOST=127.0.0.1\n"
    "KORVEL_DB_PORT=41234\n"
    "KORVEL_DB_SOCKET=/tmp/korvel-mariadb.x/mysqld.sock\n"
    "KORVEL_DB_DATABASE=korvel_test\n"
    "KORVEL_DB_USER=korvel_test\n"
    "KORVEL_DB_PASSWORD=pw=with=equals\n"
    "KORVEL_DB_ADMIN_USER=root\n"
    "KORVEL_DB_DSN=korvel_test\n"
    "KORVEL_DB_ODBC=Driver={MariaDB Unicode};Server=127.0.0.1\n";

// A settings file that lives as long as the test.
class SettingsFile {
 public:
  // The pid separates test processes running in parallel, and the counter separates files within
  // one process.
  explicit SettingsFile(const std::string& text)
      : path_(::testing::TempDir() + "korvel_testdb_" + std::to_string(getpid()) + "_" +
              std::to_string(++counter_) + ".env") {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a test reads it.
    std::ofstream(path_) << text;
  }
  ~SettingsFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Changes the first occurrence only. `from` must occur in the text; otherwise replace throws
// std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(TestDb, ReadsEverySetting) {
  // The comment and the blank line in front must be skipped without an error.
  SettingsFile file("# written by the fixture\n\n" + kValid);
  const TestDb db = TestDb::fromFile(file.path());
  EXPECT_EQ(db.host(), "127.0.0.1");
  EXPECT_EQ(db.port(), 41234);
  EXPECT_EQ(db.socket(), "/tmp/korvel-mariadb.x/mysqld.sock");
  EXPECT_EQ(db.database(), "korvel_test");
  EXPECT_EQ(db.user(), "korvel_test");
  EXPECT_EQ(db.password(), "pw=with=equals");
  EXPECT_EQ(db.adminUser(), "root");
  EXPECT_EQ(db.dsn(), "korvel_test");
  EXPECT_EQ(db.value("KORVEL_DB_ODBC"), "Driver={MariaDB Unicode};Server=127.0.0.1");
  EXPECT_EQ(db.value("NO_SUCH_KEY"), "");
}

TEST(TestDb, BuildsConnectionStrings) {
  SettingsFile file(kValid);
  const TestDb db = TestDb::fromFile(file.path());
  EXPECT_EQ(db.connectionString(),
            "Driver={MariaDB Unicode};Server=127.0.0.1;Port=41234;Database=korvel_test;"
            "Uid=korvel_test;Pwd=pw=with=equals;Charset=utf8mb4");
  // An empty database name leaves out the whole "Database=" part.
  EXPECT_EQ(db.connectionString("", TestDb::kMySqlDriver),
            "Driver={MySQL};Server=127.0.0.1;Port=41234;Uid=korvel_test;Pwd=pw=with=equals;"
            "Charset=utf8mb4");
}

TEST(TestDb, AcceptsCrLfLines) {
  std::string crlf;
  for (char c : kValid) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  SettingsFile file(crlf);
  const TestDb db = TestDb::fromFile(file.path());
  // Had the carriage return stayed, the port would read "41234\r" and the file would be rejected.
  EXPECT_EQ(db.port(), 41234);
  EXPECT_EQ(db.dsn(), "korvel_test");
}

struct BadFile {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string text;
  const char* expected;  // part of the error message
};

class TestDbRejects : public ::testing::TestWithParam<BadFile> {};

TEST_P(TestDbRejects, WithAClearMessage) {
  SettingsFile file(GetParam().text);
  try {
    TestDb::fromFile(file.path());
    // Reached only if fromFile did not throw; an exception of another type also fails the test, as
    // it is not caught here.
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

// The line numbers follow from where the bad line goes: after the nine valid ones it is 10, in
// front of them 1. MissingPassword renames the key to "X", which leaves a well-formed line but no
// password. PortTooLarge is one above the limit of 65535, and PortHuge overflows int, so stoi
// itself throws.
INSTANTIATE_TEST_SUITE_P(
    Files, TestDbRejects,
    ::testing::Values(
        BadFile{"NoEquals", kValid + "garbage\n", ":10: expected KEY=VALUE"},
        BadFile{"EmptyKey", "=x\n" + kValid, ":1: expected KEY=VALUE"},
        BadFile{"MissingPassword", replaced(kValid, "KORVEL_DB_PASSWORD", "X"),
                "KORVEL_DB_PASSWORD is missing"},
        BadFile{"Empty", "", "KORVEL_DB_HOST is missing"},
        BadFile{"PortNotNumber", replaced(kValid, "=41234", "=abc"), "is not a port"},
        BadFile{"PortTrailing", replaced(kValid, "=41234", "=41234x"), "is not a port"},
        BadFile{"PortZero", replaced(kValid, "=41234", "=0"), "is not a port"},
        BadFile{"PortTooLarge", replaced(kValid, "=41234", "=65536"), "is not a port"},
        BadFile{"PortHuge", replaced(kValid, "=41234", "=99999999999999999999"), "is not a port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestDb, MissingFileNamesTheFixture) {
  try {
    TestDb::fromFile(::testing::TempDir() + "korvel_no_such_settings.env");
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    // The message must name the ctest fixture, as that is what a developer has to run to get the
    // file.
    EXPECT_NE(std::string(e.what()).find("fixture \"mariadb\""), std::string::npos) << e.what();
  }
}

}  // namespace
