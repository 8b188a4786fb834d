#pragma once

#include <map>
#include <string>

namespace korvel::testing {

// Connection settings of the private MariaDB server that the ctest fixture "mariadb" starts for
// a test run. They come from the file named by KORVEL_TEST_DB_ENV: "KEY=VALUE" lines, the value
// running to the end of the line. A loaded TestDb is immutable and may be shared between threads.
//
// Typical use in a test that requires the fixture:
//   SQLDriverConnect(dbc, nullptr, sqlText(TestDb::get().connectionString()), ...);
class TestDb {
 public:
  // Driver entries of the private unixODBC configuration (ODBCSYSINI); both name the MariaDB
  // driver.
  static constexpr const char* kUnicodeDriver = "MariaDB Unicode";
  static constexpr const char* kMySqlDriver = "MySQL";

  // The settings of this run, read once. Throws std::runtime_error saying what is wrong: the
  // variable unset (not run by ctest), the file missing (the fixture did not run or failed), or a
  // setting missing.
  static const TestDb& get();
  // Reads one settings file; fails like get().
  static TestDb fromFile(const std::string& path);

  const std::string& host() const { return at("KORVEL_DB_HOST"); }
  int port() const;
  // Unix socket of the server; the admin user logs in there without a password.
  const std::string& socket() const { return at("KORVEL_DB_SOCKET"); }
  const std::string& database() const { return at("KORVEL_DB_DATABASE"); }
  const std::string& user() const { return at("KORVEL_DB_USER"); }
  const std::string& password() const { return at("KORVEL_DB_PASSWORD"); }
  const std::string& adminUser() const { return at("KORVEL_DB_ADMIN_USER"); }
  // Name of the data source in the private odbc.ini (the test database, user and password).
  const std::string& dsn() const { return at("KORVEL_DB_DSN"); }

  // ODBC connection string for the test database through the "MariaDB Unicode" entry, with the
  // test user's password and utf8mb4 as the connection character set.
  std::string connectionString() const { return connectionString(database()); }
  // The same for another database (empty: none) or another driver entry.
  std::string connectionString(const std::string& database,
                               const std::string& driver = kUnicodeDriver) const;

  // A setting by key; empty when the file does not have it.
  std::string value(const std::string& key) const;

 private:
  const std::string& at(const std::string& key) const;

  std::string path_;
  std::map<std::string, std::string> values_;
};

}  // namespace korvel::testing
