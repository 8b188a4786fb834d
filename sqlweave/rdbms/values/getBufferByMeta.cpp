/*
 * Picks the buffer that a column's value will be read into, going by type code, precision and
 * encryption flag, and returns it as an untyped handle. VARCHAR splits three ways, into long text,
 * encrypted or plain. Only plain VARCHAR and CHAR buffers are given the column name for their
 * error messages.
 */
#include "rdbms/getBufferByMeta.h"

#include "rdbms/Buffer_t.h"
#include "rdbms/DBBlob.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "rdbms/values/LongTextBuffer.h"
#include "rdbms/values/PlainTextBuffer.h"

namespace rdbms {

namespace {
constexpr unsigned int kLongTextPrecision = 65535;

// A refused value names its column.
base_buffer named(const base_buffer& buffer, const std::string& columnName) {
  // The cast is unchecked, so pass only a buffer whose body is a PlainTextBuffer.
  static_cast<PlainTextBuffer*>(buffer.body())->setColumnName(columnName);
  return buffer;
}
}  // namespace

base_buffer getBufferByMeta(int dbType, unsigned int precision, bool encrypted,
                            const std::string& columnName, const Encrypter_t* encrypter) {
  switch (dbType) {
    case DBT_VARCHAR:
      // Tested before a buffer is built, so the encrypted branch below never gets a null
      // encrypter.
      if (encrypted && !encrypter) {
        raiseError(kErrorGeneric, "The varchar attribute [" + columnName +
                                      "] is declared as encrypted but no encrypter is provided.");
      }
      // A column declared longer than any bound block should be (LONGTEXT: 4 GiB) is read
      // by value after each row.
      if (!encrypted && precision > kLongTextPrecision) {
        // Precision 65535 still gets a bound DBVStr; 65536 is the first to come here.
        return newLongTextBuffer(precision, STR_BINDING_NARROW);
      }
      if (encrypted) return DBVStr(precision, encrypter);
      return named(DBVStr(precision), columnName);
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE:
      return Buffer_t<double, double>();
    case DBT_INTEGER:
      return Buffer_t<int, int>();
    case DBT_CHAR:
    case DBT_CHAR_ALT:
      return named(DBStr(precision), columnName);
    case DBT_BIGINT:
      return Buffer_t<long long, long long>();
    case DBT_BINARY_ALT:
    case DBT_BINARY:
      return DBBlob(precision);
    case DBT_TIMESTAMP:
      return TimestampBuffer();
    default:
      raiseError(kErrorGeneric, "Unsupported database type: " + std::to_string(dbType));
  }
}

}  // namespace rdbms
