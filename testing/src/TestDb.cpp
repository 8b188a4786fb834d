/*
 * Loads the test database's settings from a KEY=VALUE file and builds ODBC connection strings from
 * them. get() reads the file named by the environment once and keeps the result for the process,
 * while fromFile can be called on its own. Required keys and the port are checked at load time, so
 * a broken file fails there and not in the middle of a test.
 */
#include "korvel/testing/TestDb.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace korvel::testing {

namespace {

// Only presence is checked, so an empty value passes. The first missing key in this order is the
// one reported.
const char* const kRequired[] = {"KORVEL_DB_HOST",     "KORVEL_DB_PORT",      "KORVEL_DB_SOCKET",
                                 "KORVEL_DB_DATABASE", "KORVEL_DB_USER",      "KORVEL_DB_PASSWORD",
                                 "KORVEL_DB_DSN",      "KORVEL_DB_ADMIN_USER"};

TestDb loadFromEnvironment() {
  const char* path = std::getenv("KORVEL_TEST_DB_ENV");
  if (path == nullptr || *path == '\0') {
    throw std::runtime_error(
        "KORVEL_TEST_DB_ENV is not set: run this test through ctest, which starts the MariaDB "
        "fixture \"mariadb\"");
  }
  return TestDb::fromFile(path);
}

}  // namespace

const TestDb& TestDb::get() {
  // Never destroyed: tests may still read it from static destructors.
  static const TestDb* const instance = new TestDb(loadFromEnvironment());
  return *instance;
}

TestDb TestDb::fromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read the test database settings " + path +
                             ": did the ctest fixture \"mariadb\" run and succeed?");
  }
  TestDb db;
  db.path_ = path;
  std::string line;
  // Counts blank and comment lines too, so that the number in the error matches the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates: "A=b=c" gives key "A" and value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected KEY=VALUE");
    }
    db.values_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* key : kRequired) {
    if (db.values_.count(key) == 0) throw std::runtime_error(path + ": " + key + " is missing");
  }
  // Called for its check alone; it throws if the port is unusable.
  db.port();
  return db;
}

int TestDb::port() const {
  const std::string& text = at("KORVEL_DB_PORT");
  std::size_t used = 0;
  int port = 0;
  try {
    port = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // `used` catches trailing characters: for "41234x" stoi stops after 5 of 6. Text that is no
  // number, or overflows int, arrives here with `used` at 0.
  if (used == 0 || used != text.size() || port <= 0 || port > 65535) {
    throw std::runtime_error(path_ + ": KORVEL_DB_PORT is not a port: \"" + text + "\"");
  }
  return port;
}

std::string TestDb::connectionString(const std::string& database, const std::string& driver) const {
  std::string s = "Driver={" + driver + "};Server=" + host() + ";Port=" + std::to_string(port());
  if (!database.empty()) s += ";Database=" + database;
  return s + ";Uid=" + user() + ";Pwd=" + password() + ";Charset=utf8mb4";
}

// For optional keys: a missing one reads as empty, whereas at() throws.
std::string TestDb::value(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

const std::string& TestDb::at(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) throw std::runtime_error(path_ + ": " + key + " is missing");
  return it->second;
}

}  // namespace korvel::testing
