#include "WaitEvent.h"

#include "HotPath.h"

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

LATCHD_HOT bool WaitEvent::waitUntil(uint32_t seen,
                                     std::chrono::steady_clock::time_point deadline) const {
  auto moved = [&](uint32_t word) { return (word >> 1) != (seen & 0x7fffffffu); };
  // A few microseconds of looking before sleeping.
  for (int spin = 0; spin < kSpins; ++spin) {
    if (moved(count_.load(std::memory_order_acquire))) return true;
    __builtin_ia32_pause();
  }
  const timespec absolute = toMonotonic(deadline);
  for (;;) {
    uint32_t word = count_.load(std::memory_order_acquire);
    if (moved(word)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Tell signallers that somebody may sleep; a signal in between fails the exchange.
    if ((word & 1u) == 0) {
      if (!count_.compare_exchange_weak(word, word | 1u, std::memory_order_acq_rel)) continue;
      word |= 1u;
    }
    // FUTEX_WAIT_BITSET takes an absolute deadline, so interruptions do not stretch the wait.
    const long rc = futex(&count_, FUTEX_WAIT_BITSET, word, &absolute, FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno == ETIMEDOUT) return moved(count_.load(std::memory_order_acquire));
    // Woken, EAGAIN (the word changed before we slept) or EINTR: look again.
  }
}

LATCHD_HOT bool WaitEvent::signalAll() {
  const uint32_t before = count_.fetch_add(2, std::memory_order_acq_rel);
  if ((before & 1u) == 0) return false;
  // Whoever sleeps now is woken; a waiter setting the bit again after this sleeps until the
  // next signal, which sees it.
  count_.fetch_and(~1u, std::memory_order_acq_rel);
  return futex(&count_, FUTEX_WAKE, INT_MAX, nullptr, 0) > 0;
}

}  // namespace latchd
