#include "FaultInjection.h"

#ifdef LATCHD_FAULT_INJECTION

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace latchd {

namespace fault {

namespace {

// -1: not armed.
long armedAt() {
  static const long armed = [] {
    const char* text = std::getenv("LATCHD_KILL_AT");
    return text && *text ? std::atol(text) : -1L;
  }();
  return armed;
}

std::atomic<long> passed{0};

}  // namespace

void passPoint() noexcept {
  const long armed = armedAt();
  if (armed < 0) return;
  if (passed.fetch_add(1, std::memory_order_relaxed) + 1 == armed) {
    // Tells the test how far it came, then ends where it stands.
    static const char kMark[] = "killed at the armed point\n";
    (void)!::write(2, kMark, sizeof kMark - 1);
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
}

}  // namespace fault

}  // namespace latchd

#endif
