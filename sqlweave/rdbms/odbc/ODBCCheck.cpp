#include "rdbms/driver/ODBCCheck.h"

#include <cstring>
#include <map>
#include <sstream>

namespace rdbms {

namespace {

// Built once, on first use; a function-local static is initialised safely between threads.
const std::map<std::string, int>& stateTable() {
  static const std::map<std::string, int> table = {
      {"08001", kErrorConnectionLost}, {"08002", kErrorConnectionLost},
      {"08003", kErrorConnectionLost}, {"08004", kErrorConnectionLost},
      {"08007", kErrorConnectionLost}, {"08S01", kErrorConnectionLost},
      {"57P01", kErrorConnectionLost}, {"57P02", kErrorConnectionLost},
      {"57P03", kErrorConnectionLost}, {"23000", kErrorConstraint},
      {"40002", kErrorConstraint},
  };
  return table;
}

constexpr SQLSMALLINT kMessageBuffer = 4096;
// A handle never holds this many records; the bound keeps a broken driver from looping us.
constexpr SQLSMALLINT kMaxRecords = 1000;

}  // namespace

int diagnosticsCode(const std::string& state, std::int32_t nativeError) {
  std::string key = state;
  if (key.compare(0, 2, "23") == 0 && key.size() >= 5) key.replace(key.size() - 3, 3, "000");
  const auto& table = stateTable();
  const auto found = table.find(key);
  if (found != table.end()) return found->second;
  if (nativeError == 2627) return kErrorDuplicateKey;
  return kErrorGeneric;
}

Error diagnosticsFailure(const std::vector<DiagRecord>& records) {
  std::string text;
  for (const DiagRecord& record : records) {
    text += "ODBC error #" + record.state + ": " + record.message;
  }
  if (records.empty()) return Error(kErrorGeneric, text);
  const DiagRecord& first = records.front();
  return Error(diagnosticsCode(first.state, first.nativeError), text, first.state,
               first.nativeError);
}

void reportDiagnostics(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, bool logOnly) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT number = 1; number <= kMaxRecords; ++number) {
    SQLCHAR state[6] = {};
    SQLCHAR message[kMessageBuffer] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN got = SQLGetDiagRec(handleType, handle, number, state, &nativeError, message,
                                        kMessageBuffer, &length);
    if (got == SQL_NO_DATA) {
      if (number == 1) {
        // A warning without a record is nothing to report; a failure without one still fails.
        if (logOnly) return;
        raiseError(kErrorGeneric, "A previous ODBC call returned \"" + std::to_string(rc) +
                                      "\" but SQLGetDiagRec cannot find error message for it.");
      }
      break;
    }
    const std::string stateText(reinterpret_cast<const char*>(state));
    if (stateText.compare(0, 5, "00000") == 0) break;
    switch (got) {
      case SQL_SUCCESS:
        break;
      case SQL_SUCCESS_WITH_INFO:
        if (length > kMessageBuffer) {
          raiseError(kErrorGeneric,
                     "SQLGetDiagRec returned that error message is more then 4K. It is too long.");
        }
        raiseError(kErrorGeneric,
                   "SQLGetDiagRec returned SQL_SUCCESS_WITH_INFO and the returned text lenght is "
                   "less then 4K.");
      case SQL_INVALID_HANDLE: {
        std::ostringstream out;
        out << "SQLGetDiagRec returned SQL_INVALID_HANDLE: " << static_cast<const void*>(handle);
        raiseError(kErrorGeneric, out.str());
      }
      default:
        raiseError(kErrorGeneric,
                   "SQLGetDiagRec returned \"" + std::to_string(got) + "\". It is unsupported.");
    }
    records.push_back(
        {stateText, static_cast<std::int32_t>(nativeError), reinterpret_cast<char*>(message)});
  }
  const Error failure = diagnosticsFailure(records);
  if (logOnly) {
    logger.debug() << "DIAGNOSTICS: " << failure.what();
    return;
  }
  raiseError(failure);
}

SQLRETURN CheckSuccess(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (rc != SQL_SUCCESS) reportDiagnostics(rc, handleType, handle, false);
  return rc;
}

SQLRETURN CheckSuccessWithInfo(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (rc == SQL_SUCCESS) return rc;
  reportDiagnostics(rc, handleType, handle, rc == SQL_SUCCESS_WITH_INFO);
  return rc;
}

SQLRETURN CheckSuccessOrNoData(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) return rc;
  reportDiagnostics(rc, handleType, handle, rc == SQL_SUCCESS_WITH_INFO);
  return rc;
}

}  // namespace rdbms
