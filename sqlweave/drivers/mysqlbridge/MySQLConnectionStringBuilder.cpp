/*
 * Turns session settings into MySQL's connection-string entries through the base class's append
 * functions.
 */
#include "MySQLConnectionStringBuilder.h"

namespace rdbms {

MySQLConnectionStringBuilder::~MySQLConnectionStringBuilder() = default;

void MySQLConnectionStringBuilder::user(const std::string& value) { append("user", value); }

void MySQLConnectionStringBuilder::password(const std::string& value) {
  appendSecret("password", value);
}

// Adds no entries of its own.
void MySQLConnectionStringBuilder::options() {}

// One limit serves connecting, reading and writing, each counted separately by the driver.
void MySQLConnectionStringBuilder::timeout(const std::string& seconds) {
  append("CONN_TIMEOUT", seconds);
  append("READ_TIMEOUT", seconds);
  append("WRITE_TIMEOUT", seconds);
}

std::string MySQLConnectionStringBuilder::defaultDriver() { return "MySQL"; }

}  // namespace rdbms
