// Choosing a value buffer for a column from its type code and size.
#pragma once

#include "rdbms/Encrypter_t.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

// A new NULL buffer for a column of type code `dbType` and `precision` (characters of a
// string, maximum bytes of a binary value); strings are bound narrow. An encrypted
// variable-length column gets an encrypted buffer and needs `encrypter` (else code 1000
// "The varchar attribute [<name>] is declared as encrypted but no encrypter is provided.");
// other columns ignore the flag. An unknown code raises "Unsupported database type: <code>".
// The overload over column metadata objects forwards here.
SQLWEAVE_EXPORT base_buffer getBufferByMeta(int dbType, unsigned int precision, bool encrypted,
                                            const std::string& columnName,
                                            const Encrypter_t* encrypter);

}  // namespace rdbms
