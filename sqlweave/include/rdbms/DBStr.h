// Fixed-length string buffer (type code 5 in column metadata, reported as 1). A value longer
// than the column size (in bytes) is cut, at a character boundary, and a shorter one is
// padded with blanks to exactly the column size. As left operand of == it ignores trailing
// blanks. Otherwise as DBVStr.
#pragma once

#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class SQLWEAVE_EXPORT DBStr : public base_buffer {
 public:
  // A new NULL buffer of `capacity` characters.
  explicit DBStr(unsigned int capacity);
  // A new buffer of capacity value.size() holding `value` unpadded, not NULL.
  DBStr(const std::string& value);
  // Shares the body of a string buffer; raises "Incompatible Buffer conversion." otherwise.
  explicit DBStr(const base_buffer& other);

  DBStr& operator=(const std::string& value);
  const std::string& value() const;
  const char* str() const { return value().c_str(); }
  void setBindingType(StrBinding_t binding);
};

// Compares two fixed-length strings ignoring trailing blanks (0x20): 0 when equal, else the
// sign of the first difference (a shorter string sorts first). Null sorts before non-null.
SQLWEAVE_EXPORT int compareFixedStrings(const char* a, unsigned int aLength, const char* b,
                                        unsigned int bLength);

}  // namespace rdbms
