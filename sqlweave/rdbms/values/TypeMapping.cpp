/*
 * Translates between DBType codes and ODBC type codes, and makes buffers to match. A native column
 * type goes through the three-argument getDBTypePair, and the resulting DBType can be given to
 * createBufferForType. For a parameter, parameterColumnSize and parameterSqlType work out the size
 * and type to declare. The functions keep no state between calls, and the pair lookups and buffer
 * creation raise an error for a type they do not list.
 */
#include "rdbms/TypeMapping.h"

#include "rdbms/Buffer_t.h"
#include "rdbms/DBBlob.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"

#include <sqlext.h>

#include <string>

namespace rdbms {

namespace {
// Wider than this, strings travel in their long forms.
constexpr SQLLEN kLongStringBytes = 8000;
}  // namespace

DBTypePair getDBTypePair(DBType type) {
  switch (type) {
    case DBT_VARCHAR:
      return {type, SQL_WVARCHAR};
    case DBT_INTEGER:
      return {type, SQL_INTEGER};
    case DBT_DOUBLE:
      return {type, SQL_DOUBLE};
    case DBT_CHAR:
      return {type, SQL_VARCHAR};
    case DBT_BIGINT:
      return {type, SQL_BIGINT};
    case DBT_GUID:
      return {type, SQL_GUID};
    case DBT_BINARY:
      return {type, SQL_VARBINARY};
    case DBT_TIMESTAMP:
      return {type, SQL_TYPE_TIMESTAMP};
    default:
      raiseError(kErrorGeneric,
                 "[getDBTypePair]: unsupported DBType type: " + std::to_string(type));
  }
}

DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) {
  switch (sqlType) {
    case SQL_CHAR:
      return {DBT_CHAR, SQL_C_CHAR};
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return {DBT_VARCHAR, SQL_C_CHAR};
    case SQL_WCHAR:
      return {DBT_CHAR, SQL_C_WCHAR};
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return {DBT_VARCHAR, SQL_C_WCHAR};
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_C_SLONG:
      return {DBT_INTEGER, SQL_C_LONG};
    case SQL_BIGINT:
    case SQL_C_SBIGINT:
      return {DBT_BIGINT, SQL_BIGINT};
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return {DBT_DOUBLE, SQL_C_DOUBLE};
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // Whole numbers of up to 9 digits fit a 32-bit int (999,999,999), while 10 digits may not.
      // So DECIMAL(9,0) becomes an integer, DECIMAL(10,0) a bigint, and DECIMAL(20,0) or
      // DECIMAL(5,2) a double.
      if (decimalDigits == 0 && columnSize < 10) return {DBT_INTEGER, sqlType};
      if (decimalDigits == 0 && columnSize <= 19) return {DBT_BIGINT, sqlType};
      return {DBT_DOUBLE, SQL_C_DOUBLE};
    // Drivers may report the ODBC 2 codes or the ODBC 3 ones (SQL_TYPE_...), so both are listed.
    // Plain dates and times share the timestamp buffer.
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return {DBT_TIMESTAMP, SQL_C_TYPE_TIMESTAMP};
    case SQL_GUID:
      return {DBT_GUID, SQL_C_GUID};
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return {DBT_BINARY, SQL_C_BINARY};
    default:
      raiseError(kErrorGeneric,
                 "[getDBTypePair]: unsupported SQL native type: " + std::to_string(sqlType));
  }
}

base_buffer createBufferForType(DBType type, SQLULEN columnSize, StrBinding_t binding) {
  const auto size = static_cast<unsigned int>(columnSize);
  switch (type) {
    case DBT_VARCHAR: {
      DBVStr buffer(size, nullptr);
      buffer.setBindingType(binding);
      // The binding is set while the handle still has its string type; std::move then lets the
      // returned base_buffer take over the handle instead of copying it.
      return std::move(buffer);
    }
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE:
      return Buffer_t<double, double>();
    case DBT_INTEGER:
      return Buffer_t<int, int>();
    case DBT_CHAR:
    case DBT_CHAR_ALT: {
      DBStr buffer(size);
      buffer.setBindingType(binding);
      return std::move(buffer);
    }
    case DBT_BIGINT:
      return Buffer_t<long long, long long>();
    case DBT_BINARY_ALT:
    case DBT_BINARY:
      return DBBlob(0);
    case DBT_TIMESTAMP:
      return TimestampBuffer();
    default:
      raiseError(kErrorGeneric, "Unsupported database type: " + std::to_string(type));
  }
}

SQLULEN parameterColumnSize(const base_buffer& buffer) {
  switch (buffer.getRDBMSType()) {
    case DBT_VARCHAR:
    case DBT_CHAR:
    case DBT_GUID:
    case DBT_BINARY:
    case DBT_CHAR_ALT: {
      const SQLULEN size = buffer.columnSize();
      // An empty value would give 0, which ODBC drivers may reject as the column size of character
      // or binary data.
      return size == 0 ? 1 : size;
    }
    case DBT_DOUBLE:
      return 53;
    case DBT_TIMESTAMP:
      return 23;
    default:
      return 1;
  }
}

SQLSMALLINT parameterSqlType(SQLSMALLINT sqlType, SQLLEN bufferSize) {
  // The limit is inclusive and counts bytes: SQL_WVARCHAR stays as it is at 8000 and becomes
  // SQL_WLONGVARCHAR at 8001. Types other than the two below pass through at any size.
  if (bufferSize <= kLongStringBytes) return sqlType;
  if (sqlType == SQL_WVARCHAR) return SQL_WLONGVARCHAR;
  if (sqlType == SQL_VARCHAR) return SQL_LONGVARCHAR;
  return sqlType;
}

}  // namespace rdbms
