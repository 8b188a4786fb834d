// The library's value type codes, the string binding of a connection and the pair of a type
// code with an ODBC type code.
#pragma once

#include <cstdint>
#include <utility>

namespace rdbms {

// Value type codes. A buffer reports only 1, 3, 4, 16, 95 or 100; column metadata may carry
// any of them.
enum DBType : std::int32_t {
  DBT_VARCHAR = 1,
  DBT_DOUBLE_ALT = 2,
  DBT_INTEGER = 3,
  DBT_DOUBLE = 4,
  DBT_CHAR = 5,
  DBT_BIGINT = 16,
  DBT_BINARY_ALT = 85,
  DBT_GUID = 86,
  DBT_BINARY = 95,
  DBT_CHAR_ALT = 96,
  DBT_TIMESTAMP = 100,
};

// How string buffers exchange text with the driver: 0 as UTF-16 code units, any other value
// as UTF-8 bytes.
enum StrBinding_t : std::int32_t {
  STR_BINDING_WIDE = 0,
  STR_BINDING_NARROW = 1,
};

// first: a DBType code; second: an ODBC type code (SQL type or C type, as the producer says).
using DBTypePair = std::pair<int, int>;

}  // namespace rdbms
