#include "ConfigState.h"

#include "latchd/LockManagerLogging.h"

namespace latchd {

ConfigState& ConfigState::instance() {
  static ConfigState* state = [] {
    // Every use of the store starts here: its loggers get an appender before they first log.
    ensureRootAppender();
    return new ConfigState;
  }();
  return *state;
}

}  // namespace latchd
