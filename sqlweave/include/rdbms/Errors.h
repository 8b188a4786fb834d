// The failure convention of sqlweave and its drivers: every failure is written to the error
// handler "RDBMS" as a code and a message, then thrown as std::logic_error with the message.
#pragma once

#include "platform/ErrorHandler.h"
#include "platform/Logger.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

// Failure codes.
enum : int {
  kErrorGeneric = 1000,
  kErrorConnectionLost = 1001,
  kErrorConstraint = 1002,
  kErrorDuplicateKey = 1003,
};

// The library's log, named "RDBMS"; the controller library installs its backend on it.
SQLWEAVE_EXPORT extern Platform::Logger logger;
// Receives every failure as a code and a message; bound to `logger`.
SQLWEAVE_EXPORT extern Platform::ErrorHandler error;

// Reports the failure to `error`, then throws std::logic_error(message). Never returns.
[[noreturn]] SQLWEAVE_EXPORT void raiseError(int code, const std::string& message);

}  // namespace rdbms
