// A caller's record of one column's metadata. Callers register static arrays of these per
// table (Config::addMeta); the library only reads them and never frees them.
#pragma once

#include <cstdint>

namespace rdbms {

struct VornColumnMeta {
  enum Flags : std::int32_t {
    kKey = 0x01,
    kEncrypted = 0x02,
    kIdentity = 0x10,
    // The column holds secrets (passwords): its values never reach a log line in clear.
    kSecret = 0x100,
  };

  // Null marks the end of an array; the other fields of that record are not read.
  const char* name;
  // Never null in a record that has a name.
  const char* label;
  // Characters of a string column, bytes of a binary one; 0 when no size is given.
  std::int32_t size;
  // A DBType code.
  std::int32_t type;
  // Flags bits; bits not named above are kept and not interpreted.
  std::int32_t flags;
};

}  // namespace rdbms
