/*
 * Reads major, minor and the MariaDB mark from a version text and derives from them which
 * statements the server takes.
 */
#include "MySQLServerVersion.h"

#include <sstream>
#include <utility>

namespace rdbms {

MySQLServerVersion MySQLServerVersion::parse(const std::string& text) {
  std::istringstream in(text);
  std::int32_t major = -1;
  std::int32_t minor = 0;
  if (!(in >> major) || major < 0) return {};
  if (in.peek() == '.') {
    in.get();
    // "10.11.6" stops at the second dot and gives 10 and 11; "10.x" gives the unusable version.
    if (!(in >> minor) || minor < 0) return {};
  }
  return {major, minor, text.find("MariaDB") != std::string::npos};
}

bool MySQLServerVersion::insertReturning() const {
  // Pairs compare major first, so 11.0 passes although its minor is below 5.
  return usable() && mariadb && std::make_pair(major, minor) >= std::make_pair(10, 5);
}

std::string lockTimeoutStatement(const MySQLServerVersion& version, unsigned milliseconds) {
  if (!version.usable()) return std::string();
  // Major and minor together: 8.0 and 10.0 are later than 5.1.
  if (std::make_pair(version.major, version.minor) < std::make_pair(5, 1)) return std::string();
  // 1500 ms gives 1 + 1 = 2 seconds; 2000 ms stays 2.
  const unsigned seconds = milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
  return "SET SESSION innodb_lock_wait_timeout=" + std::to_string(seconds) + ";";
}

}  // namespace rdbms
