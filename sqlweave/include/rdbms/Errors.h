// The failure convention of sqlweave and its drivers: every failure is written to the error
// handler "RDBMS" as a code and a message, then thrown as rdbms::Error, a std::logic_error
// whose text is the message alone.
#pragma once

#include "platform/ErrorHandler.h"
#include "platform/Logger.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rdbms {

// Failure codes.
enum : int {
  kErrorGeneric = 1000,
  kErrorConnectionLost = 1001,
  kErrorConstraint = 1002,
  kErrorDuplicateKey = 1003,
};

// The one exception type of the library. Callers that only know std::logic_error see the
// message; callers that must tell failures apart (duplicate keys, lost connections,
// constraint failures) branch on code(), and on the SQLSTATE and native error of failures
// that came from the ODBC driver.
class SQLWEAVE_EXPORT Error : public std::logic_error {
 public:
  explicit Error(int code, const std::string& message);
  // `sqlState` is the five-character state of the failing ODBC call; longer text is cut.
  Error(int code, const std::string& message, const std::string& sqlState,
        std::int32_t nativeError);
  Error(const Error&) noexcept = default;
  Error& operator=(const Error&) noexcept = default;
  ~Error() override;

  int code() const noexcept { return code_; }
  // Empty when the failure did not come from an ODBC call.
  const char* sqlState() const noexcept { return sqlState_; }
  bool hasNativeError() const noexcept { return hasNativeError_; }
  // The driver's own error number; 0 unless hasNativeError().
  std::int32_t nativeError() const noexcept { return nativeError_; }

 private:
  int code_;
  bool hasNativeError_ = false;
  std::int32_t nativeError_ = 0;
  char sqlState_[6] = {};
};

// The library's log, named "RDBMS"; the controller library installs its backend on it.
SQLWEAVE_EXPORT extern Platform::Logger logger;
// Receives every failure as a code and a message; bound to `logger`.
SQLWEAVE_EXPORT extern Platform::ErrorHandler error;

// Reports the failure's code and message to `error`, then throws it. Never returns.
[[noreturn]] SQLWEAVE_EXPORT void raiseError(const Error& failure);
// Reports the failure to `error`, then throws Error(code, message). Never returns.
[[noreturn]] SQLWEAVE_EXPORT void raiseError(int code, const std::string& message);

// The names the ODBC layer and the drivers use for the same routine.
[[noreturn]] inline void reportError(int code, const std::string& message) {
  raiseError(Error(code, message));
}
[[noreturn]] inline void reportError(const Error& failure) { raiseError(failure); }

}  // namespace rdbms
