// Variable-length string buffer (type code 1). The value is UTF-8 text; the bound form is
// its UTF-8 bytes (narrow binding, the default) or UTF-16 code units (wide binding), kept in
// a block of the buffer's capacity in characters (UTF-16 code units, so a character outside
// the Basic Multilingual Plane counts two). A value that does not fit is refused and the
// buffer keeps its previous value.
//
// What an operation does is decided by the body: a DBVStr made from a base_buffer may share
// a fixed-length (DBStr) or encrypted body and then behaves as that body does.
#pragma once

#include "rdbms/Encrypter_t.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class SQLWEAVE_EXPORT DBVStr : public base_buffer {
 public:
  // A new NULL buffer of `capacity` characters. With an encrypter the value is stored in
  // its encrypted form (always narrow); the encrypter must outlive the buffer.
  explicit DBVStr(unsigned int capacity, const Encrypter_t* encrypter = nullptr);
  // A new buffer holding `value`, not NULL; its capacity is value.size().
  DBVStr(const std::string& value);
  // Shares the body of a string buffer; raises "Incompatible Buffer conversion." otherwise.
  explicit DBVStr(const base_buffer& other);

  DBVStr& operator=(const std::string& value);
  // The UTF-8 value as last synchronised; raises "Error: null value fetch." when NULL.
  const std::string& value() const;
  const char* str() const { return value().c_str(); }
  // 0 binds UTF-16, any other value UTF-8; the bound form is rebuilt at once.
  void setBindingType(StrBinding_t binding);
};

}  // namespace rdbms
