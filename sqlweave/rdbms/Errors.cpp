#include "rdbms/Errors.h"

#include <stdexcept>

namespace rdbms {

// Both live in this one file so the logger is made before the handler bound to it.
Platform::Logger logger("RDBMS");
Platform::ErrorHandler error("RDBMS", logger);

void raiseError(int code, const std::string& message) {
  error.record(code) << message;
  throw std::logic_error(message);
}

}  // namespace rdbms
