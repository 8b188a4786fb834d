#include "rdbms/Errors.h"

#include <cstring>

namespace rdbms {

// Both live in this one file so the logger is made before the handler bound to it.
Platform::Logger logger("RDBMS");
Platform::ErrorHandler error("RDBMS", logger);

Error::Error(int code, const std::string& message) : std::logic_error(message), code_(code) {}

Error::Error(int code, const std::string& message, const std::string& sqlState,
             std::int32_t nativeError)
    : std::logic_error(message), code_(code), hasNativeError_(true), nativeError_(nativeError) {
  std::strncpy(sqlState_, sqlState.c_str(), sizeof sqlState_ - 1);
}

Error::~Error() = default;

void raiseError(int code, const std::string& message) { raiseError(Error(code, message)); }

void raiseError(const Error& failure) {
  error.record(failure.code()) << failure.what();
  throw failure;
}

}  // namespace rdbms
