// The caller's encryption service for string columns stored encrypted. The library never owns
// it; the caller keeps it alive as long as any database or buffer that was given it.
#pragma once

#include "rdbms/CharArray.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class SQLWEAVE_EXPORT Encrypter_t {
 public:
  virtual ~Encrypter_t();
  // Writes the stored form of `plain` into `out` and sets its length (setLength). The stored
  // form must fit the array's capacity; it is exchanged with the driver as 8-bit text.
  virtual void encrypt(const std::string& plain, CharArray<unsigned char, 1>& out) const = 0;
  // Reads `in` (its length already set to the fetched byte count) into `plain`.
  virtual void decrypt(const CharArray<unsigned char, 1>& in, std::string& plain) const = 0;
};

}  // namespace rdbms
