// Where the odbc layer meets the library's failure convention: its OdbcError becomes an
// rdbms::Error (code by the first record's SQLSTATE, same text), reported to the error handler
// and thrown; its warnings go to the debug log.
#pragma once

#include "korvel/odbc/OdbcError.h"
#include "rdbms/Errors.h"

#include <string>

namespace rdbms {

// The failure code and text ODBCCheck.h describes.
Error toError(const korvel::odbc::OdbcError& failure);
// The warning sink of every call the library checks: "DIAGNOSTICS: <text>" at debug level.
void logOdbcWarning(const std::string& diagnostics);

// Runs `call`; an OdbcError it throws is raised as the library's Error.
template <typename Call>
decltype(auto) odbcCall(Call&& call) {
  try {
    return call();
  } catch (const korvel::odbc::OdbcError& failure) {
    raiseError(toError(failure));
  }
}

}  // namespace rdbms
