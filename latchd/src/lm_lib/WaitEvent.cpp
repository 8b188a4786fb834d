#include "WaitEvent.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace latchd {

namespace {

// A shared (not private) futex: the kernel keys it by the mapped object and offset, so waiters
// and signallers of different processes meet whatever address each maps the segment at.
long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout,
           uint32_t mask) {
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, mask);
}

timespec toMonotonic(std::chrono::steady_clock::time_point deadline) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

}  // namespace

bool WaitEvent::waitUntil(uint32_t seen, std::chrono::steady_clock::time_point deadline) const {
  const timespec absolute = toMonotonic(deadline);
  for (;;) {
    if (count_.load(std::memory_order_acquire) != seen) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // FUTEX_WAIT_BITSET takes an absolute deadline, so interruptions do not stretch the wait.
    const long rc = futex(&count_, FUTEX_WAIT_BITSET, seen, &absolute, FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno == ETIMEDOUT) return count_.load(std::memory_order_acquire) != seen;
    // Woken, EAGAIN (the count moved before we slept) or EINTR: look again.
  }
}

void WaitEvent::signalAll() {
  count_.fetch_add(1, std::memory_order_acq_rel);
  futex(&count_, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

}  // namespace latchd
