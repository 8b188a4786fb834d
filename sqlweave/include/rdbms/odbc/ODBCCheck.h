// The one gate for ODBC return codes: every ODBC call of the library and of its drivers passes
// its return code through one of the three checks below. They run the odbc layer's gate
// (korvel/odbc/Check.h), which collects the handle's diagnostic records into one text, and
// raise its failure as rdbms::Error (Errors.h), the first record's SQLSTATE mapped to a failure
// code, its state and native error carried along.
//
// Failure codes by the first record: a connection state (08001-08004, 08007, 08S01, 57P01-03)
// gives 1001; a class-23 state or 40002 gives 1002; native error 2627 with any other state
// gives 1003; everything else 1000. Later records add their text, never change the code.
//
// Thread safety: no shared mutable state; the checks may run on any number of threads.
#pragma once

#include "rdbms/Errors.h"
#include "rdbms/sqlweave_export.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rdbms {

// Anything but SQL_SUCCESS is a failure. Returns rc.
SQLWEAVE_EXPORT SQLRETURN CheckSuccess(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// SQL_SUCCESS passes; SQL_SUCCESS_WITH_INFO logs the diagnostics at debug level and passes;
// anything else is a failure. Returns rc.
SQLWEAVE_EXPORT SQLRETURN CheckSuccessWithInfo(SQLRETURN rc, SQLSMALLINT handleType,
                                               SQLHANDLE handle);
// As CheckSuccessWithInfo, and SQL_NO_DATA also passes (executions that touch no row, the end
// of a result). Returns rc.
SQLWEAVE_EXPORT SQLRETURN CheckSuccessOrNoData(SQLRETURN rc, SQLSMALLINT handleType,
                                               SQLHANDLE handle);

// Reads the handle's diagnostic records; logs them (logOnly) or raises the mapped failure.
SQLWEAVE_EXPORT void reportDiagnostics(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle,
                                       bool logOnly);

// One diagnostic record as the driver gave it.
struct DiagRecord {
  std::string state;
  std::int32_t nativeError = 0;
  std::string message;
};

// The failure code of a first record: the SQLSTATE table, class 23 counted as "23000", native
// error 2627 as duplicate key when the state is not in the table.
SQLWEAVE_EXPORT int diagnosticsCode(const std::string& state, std::int32_t nativeError);
// The failure that non-empty records map to: "ODBC error #<state>: <message>" per record,
// concatenated, with the first record's code, state and native error.
SQLWEAVE_EXPORT Error diagnosticsFailure(const std::vector<DiagRecord>& records);

}  // namespace rdbms
