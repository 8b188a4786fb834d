// The server version as the session reads it ("SELECT VERSION()") and the lock-wait statement
// that version takes.
#pragma once

#include <cstdint>
#include <string>

namespace rdbms {

struct MySQLServerVersion {
  std::int32_t major = -1;
  std::int32_t minor = -1;
  // The text names MariaDB.
  bool mariadb = false;

  // False for a version text that could not be read.
  bool usable() const { return major > 0 && minor >= 0; }
  // INSERT ... RETURNING (MariaDB 10.5 and later).
  bool insertReturning() const;
  // The leading "major[.minor]" of a version text such as "10.11.6-MariaDB-0+deb12u1"; a
  // missing minor number reads as 0, a text that does not start with a non-negative number
  // as (-1, -1).
  static MySQLServerVersion parse(const std::string& text);
};

// "SET SESSION innodb_lock_wait_timeout=<seconds>;" for servers from 5.1 on, the request
// rounded up to whole seconds (so a non-zero request never becomes 0, which means "do not
// wait"); empty for older or unreadable versions.
std::string lockTimeoutStatement(const MySQLServerVersion& version, unsigned milliseconds);

}  // namespace rdbms
