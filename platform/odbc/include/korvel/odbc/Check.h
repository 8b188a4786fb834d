// The checked-call gate: every ODBC return code of a user of this layer passes through check().
// A failure reads the handle's diagnostic records and throws OdbcError with them; a call that
// passed with SQL_SUCCESS_WITH_INFO hands the records' text to the caller's warning sink.
//
// Thread safety: no shared mutable state; checks may run on any number of threads.
#pragma once

#include "korvel/odbc/OdbcError.h"

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel::odbc {

// What passes besides SQL_SUCCESS.
enum class Pass {
  kSuccessOnly,       // anything else fails, warnings included
  kWithInfo,          // SQL_SUCCESS_WITH_INFO passes, its records go to the warning sink
  kWithInfoOrNoData,  // as kWithInfo, and SQL_NO_DATA passes without reading records
};

// Receives the diagnosticsText of a call that passed with a warning; the user of the layer
// decides where it goes (typically its debug log). Null drops warnings unread.
using WarningSink = void (*)(const std::string& diagnostics);

// Returns rc when it passes; throws OdbcError otherwise. A failure on a handle without any
// record names the return code instead ("A previous ODBC call returned ...").
SQLRETURN check(SQLRETURN rc, Pass pass, SQLSMALLINT handleType, SQLHANDLE handle,
                WarningSink warnings = nullptr);

// The handle's diagnostic records, up to the first "00000" state; nullopt when the handle has
// no record at all. Throws OdbcError when SQLGetDiagRec itself fails.
std::optional<std::vector<DiagRecord>> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The failure `rc` left on the handle, as check() throws it.
[[noreturn]] void throwDiagnostics(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace korvel::odbc
