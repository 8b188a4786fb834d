/*
 * Turns ODBC return codes into a returned code, a warning text or an OdbcError. check() first
 * decides by the code and the Pass rule alone; only a failure, or a passing SQL_SUCCESS_WITH_INFO
 * with a sink to tell, makes readDiagnostics() walk the handle's records. throwDiagnostics() wraps
 * that list in the exception. The records belong to the last call on the handle, so check() has to
 * run before another call uses it.
 */
#include "korvel/odbc/Check.h"

#include <sstream>

namespace korvel::odbc {

namespace {

constexpr SQLSMALLINT kMessageBuffer = 4096;
// A handle never holds this many records; the bound keeps a broken driver from looping us.
constexpr SQLSMALLINT kMaxRecords = 1000;

}  // namespace

std::optional<std::vector<DiagRecord>> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT number = 1; number <= kMaxRecords; ++number) {
    // Five characters and the terminator, zeroed per record: a call that writes no state leaves it
    // empty, which does not match "00000" and so reaches the switch.
    SQLCHAR state[6] = {};
    SQLCHAR message[kMessageBuffer] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN got = SQLGetDiagRec(handleType, handle, number, state, &nativeError, message,
                                        kMessageBuffer, &length);
    if (got == SQL_NO_DATA) {
      // No first record is nullopt, while a first record with state "00000" gives an empty list;
      // throwDiagnostics() words the two differently.
      if (number == 1) return std::nullopt;
      break;
    }
    const std::string stateText(reinterpret_cast<const char*>(state));
    if (stateText.compare(0, 5, "00000") == 0) break;
    switch (got) {
      case SQL_SUCCESS:
        break;
      case SQL_SUCCESS_WITH_INFO:
        if (length > kMessageBuffer) {
          throw OdbcError(
              "SQLGetDiagRec returned that error message is more then 4K. It is too long.");
        }
        throw OdbcError(
            "SQLGetDiagRec returned SQL_SUCCESS_WITH_INFO and the returned text lenght is less "
            "then 4K.");
      case SQL_INVALID_HANDLE: {
        std::ostringstream out;
        out << "SQLGetDiagRec returned SQL_INVALID_HANDLE: " << static_cast<const void*>(handle);
        throw OdbcError(out.str());
      }
      default:
        throw OdbcError("SQLGetDiagRec returned \"" + std::to_string(got) +
                        "\". It is unsupported.");
    }
    records.push_back(
        {stateText, static_cast<std::int32_t>(nativeError), reinterpret_cast<char*>(message)});
  }
  return records;
}

void throwDiagnostics(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  std::optional<std::vector<DiagRecord>> records = readDiagnostics(handleType, handle);
  if (!records) {
    throw OdbcError("A previous ODBC call returned \"" + std::to_string(rc) +
                    "\" but SQLGetDiagRec cannot find error message for it.");
  }
  throw OdbcError(std::move(*records));
}

SQLRETURN check(SQLRETURN rc, Pass pass, SQLSMALLINT handleType, SQLHANDLE handle,
                WarningSink warnings) {
  if (rc == SQL_SUCCESS) return rc;
  if (rc == SQL_NO_DATA && pass == Pass::kWithInfoOrNoData) return rc;
  // SQL_NO_DATA under kWithInfo comes here too, as does SQL_SUCCESS_WITH_INFO under kSuccessOnly.
  // The call below does not return.
  if (rc != SQL_SUCCESS_WITH_INFO || pass == Pass::kSuccessOnly) {
    throwDiagnostics(rc, handleType, handle);
  }
  // Dropped warnings are not read: the records cost a call per record, each through the
  // driver manager's conversion of the texts.
  if (warnings == nullptr) return rc;
  // A warning without a record is nothing to report.
  const std::optional<std::vector<DiagRecord>> records = readDiagnostics(handleType, handle);
  if (records && warnings != nullptr) warnings(diagnosticsText(*records));
  return rc;
}

}  // namespace korvel::odbc
