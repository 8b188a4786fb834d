// The mappings between the library's type codes and ODBC: type pairs in both directions,
// the empty buffer for a result column, and what a parameter announces when it is bound.
// Failures raise code 1000.
#pragma once

#include "rdbms/DBType.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <sqltypes.h>

namespace rdbms {

// (code, ODBC SQL type) for codes 1, 3, 4, 5, 16, 86, 95 and 100; any other code raises
// "[getDBTypePair]: unsupported DBType type: <code>".
SQLWEAVE_EXPORT DBTypePair getDBTypePair(DBType type);
// (code, ODBC C type) for a result column of native SQL type `sqlType`; NUMERIC and DECIMAL
// columns are sized by `columnSize` and `decimalDigits`. Unknown types raise
// "[getDBTypePair]: unsupported SQL native type: <type>".
SQLWEAVE_EXPORT DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits);
// A new NULL buffer for a result column; string buffers take `binding`. Unknown codes (86
// included) raise "Unsupported database type: <code>".
SQLWEAVE_EXPORT base_buffer createBufferForType(DBType type, SQLULEN columnSize,
                                                StrBinding_t binding);
// Column size announced for a parameter: strings, GUIDs and binaries their column size (at
// least 1), doubles 53, timestamps 23, everything else 1.
SQLWEAVE_EXPORT SQLULEN parameterColumnSize(const base_buffer& buffer);
// SQL type announced for a parameter: above 8000 bytes the string types become their long
// forms.
SQLWEAVE_EXPORT SQLSMALLINT parameterSqlType(SQLSMALLINT sqlType, SQLLEN bufferSize);

}  // namespace rdbms
