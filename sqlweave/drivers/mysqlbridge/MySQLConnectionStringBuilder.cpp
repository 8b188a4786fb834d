#include "MySQLConnectionStringBuilder.h"

namespace rdbms {

MySQLConnectionStringBuilder::~MySQLConnectionStringBuilder() = default;

void MySQLConnectionStringBuilder::user(const std::string& value) { append("user", value); }

void MySQLConnectionStringBuilder::password(const std::string& value) {
  appendSecret("password", value);
}

void MySQLConnectionStringBuilder::options() {}

std::string MySQLConnectionStringBuilder::defaultDriver() { return "MySQL"; }

}  // namespace rdbms
