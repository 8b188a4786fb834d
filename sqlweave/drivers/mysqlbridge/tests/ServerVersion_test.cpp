// The version a session reads from the server and the lock-wait statement it sends for it.
#include "MySQLServerVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rdbms::lockTimeoutStatement;
using rdbms::MySQLServerVersion;

// Each row runs the version text through `parse`, then passes the result with a wait in
// milliseconds to `lockTimeoutStatement`. Text that doesn't start with a usable number, has a bad
// minor part or overflows gives -1 for both parts, so "5.x" doesn't keep its 5.
TEST(ServerVersion, VersionTable) {
  struct Case {
    const char* text;
    int major;
    int minor;
    unsigned milliseconds;
    const char* statement;  // "" when none is sent
  };
  // Milliseconds round up to whole seconds: 2500 gives 3, 999 and 1 give 1, while 3000 stays 3 and
  // 0 stays 0. The largest unsigned value gives 4294968, which a 32-bit `ms + 999` would miss by
  // wrapping to 998. Versions compare by major first, so 4.9 gets no statement although its minor
  // exceeds 1.
  const Case cases[] = {
      {"5.7.30-log", 5, 7, 2500, "SET SESSION innodb_lock_wait_timeout=3;"},
      {"5.7.30-log", 5, 7, 999, "SET SESSION innodb_lock_wait_timeout=1;"},
      {"5.7.30-log", 5, 7, 1, "SET SESSION innodb_lock_wait_timeout=1;"},
      {"5.7.30-log", 5, 7, 3000, "SET SESSION innodb_lock_wait_timeout=3;"},
      {"5.7.30-log", 5, 7, 0, "SET SESSION innodb_lock_wait_timeout=0;"},
      {"5.7.30-log", 5, 7, 4294967295u, "SET SESSION innodb_lock_wait_timeout=4294968;"},
      {"5.1.73", 5, 1, 1000, "SET SESSION innodb_lock_wait_timeout=1;"},
      {"5.0.96", 5, 0, 5000, ""},
      {"4.1.22", 4, 1, 5000, ""},
      {"4.9", 4, 9, 5000, ""},
      // Minor 0 of a later major is still later than 5.1.
      {"8.0.23", 8, 0, 5000, "SET SESSION innodb_lock_wait_timeout=5;"},
      {"6.0.11-alpha", 6, 0, 5000, "SET SESSION innodb_lock_wait_timeout=5;"},
      {"10.0.38-MariaDB", 10, 0, 1500, "SET SESSION innodb_lock_wait_timeout=2;"},
      {"10.3.27-MariaDB-0+deb10u1", 10, 3, 5000, "SET SESSION innodb_lock_wait_timeout=5;"},
      {"11.4.2-MariaDB", 11, 4, 5000, "SET SESSION innodb_lock_wait_timeout=5;"},
      // A major number alone reads as minor 0.
      {"5", 5, 0, 5000, ""},
      {"8", 8, 0, 5000, "SET SESSION innodb_lock_wait_timeout=5;"},
      {"", -1, -1, 5000, ""},
      {"MariaDB", -1, -1, 5000, ""},
      {"-5.7", -1, -1, 5000, ""},
      {"5.x", -1, -1, 5000, ""},
      {"5.-1", -1, -1, 5000, ""},
      {"0.9", 0, 9, 5000, ""},
      {"99999999999.1", -1, -1, 5000, ""},
  };
  for (const Case& c : cases) {
    // The same version text appears in several rows, so the trace needs the milliseconds as well
    // to identify the failing one.
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.milliseconds));
    const MySQLServerVersion v = MySQLServerVersion::parse(c.text);
    EXPECT_EQ(c.major, v.major);
    EXPECT_EQ(c.minor, v.minor);
    EXPECT_EQ(c.statement, lockTimeoutStatement(v, c.milliseconds));
  }
}

}  // namespace
