/*
 * Turns ODBC return codes and their diagnostic records into rdbms errors or log entries. The three
 * Check functions differ only in the Pass value they hand to gate, which runs the korvel check
 * inside odbcCall and supplies a sink for warnings. On the error side toError builds the Error and
 * takes its code from diagnosticsCode, which looks at the SQLSTATE first and at the native error
 * number second.
 */
#include "rdbms/odbc/ODBCCheck.h"

#include "korvel/odbc/Check.h"
#include "rdbms/odbc/OdbcFailure.h"

#include <map>

namespace rdbms {

namespace {

// Built once, on first use; a function-local static is initialised safely between threads.
const std::map<std::string, int>& stateTable() {
  // The 57P0x states are PostgreSQL's own, for a server that is shutting down or not yet taking
  // connections; they are reported like the 08 class. A state missing here falls through to the
  // native number.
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

// The warning sink: none unless the log takes debug entries (a warning's records are read
// only to be logged).
korvel::odbc::WarningSink warningSink() {
  return logger.isLogged(Platform::Logger::Debug) ? &logOdbcWarning : nullptr;
}

// The check runs as a lambda so that whatever it raises passes through odbcCall on its way to the
// caller.
SQLRETURN gate(SQLRETURN rc, korvel::odbc::Pass pass, SQLSMALLINT handleType, SQLHANDLE handle) {
  return odbcCall([&] { return korvel::odbc::check(rc, pass, handleType, handle, warningSink()); });
}

}  // namespace

void logOdbcWarning(const std::string& diagnostics) {
  logger.debug() << "DIAGNOSTICS: " << diagnostics;
}

Error toError(const korvel::odbc::OdbcError& failure) {
  const std::vector<korvel::odbc::DiagRecord>& records = failure.records();
  // Without records there is no state or native number to judge by, so the error is generic and
  // carries the text alone.
  if (records.empty()) return Error(kErrorGeneric, failure.what());
  // Only the first record decides the code, state and native number of the Error, however many
  // follow.
  const korvel::odbc::DiagRecord& first = records.front();
  return Error(diagnosticsCode(first.state, first.nativeError), failure.what(), first.state,
               first.nativeError);
}

int diagnosticsCode(const std::string& state, std::int32_t nativeError) {
  std::string key = state;
  // Folds the integrity states into one key: "23505" has five characters, its last three become
  // "000", and "23000" is found in the table as kErrorConstraint. The size test keeps a shorter
  // state from being cut at a wrong place.
  if (key.compare(0, 2, "23") == 0 && key.size() >= 5) key.replace(key.size() - 3, 3, "000");
  const auto& table = stateTable();
  const auto found = table.find(key);
  if (found != table.end()) return found->second;
  // 2627 is SQL Server's number for a violated primary or unique key. It is looked at only when
  // the state was not in the table.
  if (nativeError == 2627) return kErrorDuplicateKey;
  return kErrorGeneric;
}

// Copies the records into the library's own type so that they go through toError and get the same
// codes as failures raised by the library.
Error diagnosticsFailure(const std::vector<DiagRecord>& records) {
  std::vector<korvel::odbc::DiagRecord> converted;
  converted.reserve(records.size());
  for (const DiagRecord& record : records) {
    converted.push_back({record.state, record.nativeError, record.message});
  }
  return toError(korvel::odbc::OdbcError(std::move(converted)));
}

void reportDiagnostics(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, bool logOnly) {
  odbcCall([&] {
    if (!logOnly) korvel::odbc::throwDiagnostics(rc, handleType, handle);
    // Reading the records costs driver calls, so it is skipped when nobody would log them.
    if (warningSink() == nullptr) return;
    // A warning without a record is nothing to report.
    const auto records = korvel::odbc::readDiagnostics(handleType, handle);
    if (records) logOdbcWarning(korvel::odbc::diagnosticsText(*records));
  });
}

SQLRETURN CheckSuccess(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  return gate(rc, korvel::odbc::Pass::kSuccessOnly, handleType, handle);
}

SQLRETURN CheckSuccessWithInfo(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  return gate(rc, korvel::odbc::Pass::kWithInfo, handleType, handle);
}

SQLRETURN CheckSuccessOrNoData(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  return gate(rc, korvel::odbc::Pass::kWithInfoOrNoData, handleType, handle);
}

}  // namespace rdbms
