#include "ConfigState.h"

#include "latchd/LockManagerLogging.h"

namespace latchd {

std::atomic<ConfigState*> ConfigState::made_{nullptr};

ConfigState& ConfigState::make() {
  static ConfigState* state = [] {
    // Every use of the store starts here: its loggers get an appender before they first log.
    ensureRootAppender();
    return new ConfigState;
  }();
  made_.store(state, std::memory_order_release);
  return *state;
}

}  // namespace latchd
