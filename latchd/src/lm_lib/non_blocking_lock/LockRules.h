// The rules of one resource's lock record (MultiLock) that stand apart from its storage: the
// byte-wise order of names, the conflict and covering tables of the four lock types, a queued
// client (Waiter), the clock and the time limits of waiting and barging, and the checks of a
// lock type and of a waiter's process.
#pragma once

#include "WaitEvent.h"
#include "latchd/LockManagerResult.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace latchd {

namespace NonBlockMultiLock {

// Byte-wise order (unsigned bytes, a proper prefix first), usable with any string type so
// that look-ups need no key allocated in the segment.
struct ByteLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) < view(b);
  }
  template <class S>
  static std::string_view view(const S& s) {
    return std::string_view(s.data(), s.size());
  }
  static std::string_view view(std::string_view s) { return s; }
};

// Bit t of kConflicts[r]: holding type t excludes a request of type r by another owner.
inline constexpr unsigned kConflicts[4] = {
    /* CR */ 0x8u,
    /* CW */ 0x4u | 0x8u,
    /* PR */ 0x2u | 0x8u,
    /* EX */ 0xFu,
};
// Bit r of kCovers[t]: an owner holding type t is granted a request of type r at once.
inline constexpr unsigned kCovers[4] = {
    /* CR */ 0x1u,
    /* CW */ 0x1u | 0x2u,
    /* PR */ 0x1u | 0x4u,
    /* EX */ 0xFu,
};

inline bool isLockType(MultiLockTypes type) { return type >= CONCURRENT_READ && type <= EXCLUSIVE; }

// A queued client: the type it asked for, its arrival number and when it last asked
// (CLOCK_MONOTONIC, the same clock in every process).
struct Waiter {
  MultiLockTypes type;
  uint64_t arrival;
  int64_t askedNs;
  // Its token held something here when it queued (its own holds do not hold it back).
  bool owner;
  // A release named it to be woken since it was last refused.
  bool admitted = false;
  // Granted: the entry is kept for the client's next wait, and is no waiter (MultiLock).
  bool parked = false;
  // When its process was last found running (CLOCK_MONOTONIC; 0: never looked).
  int64_t aliveAtNs = 0;
  // The record's queue in arrival order: the entries (of its awaiting map) queued just before
  // and just after it; 0 at the ends. Kept by the record, as offsets from its awaiting map (an
  // entry is copied bytewise when the map grows: nothing in it depends on where it is).
  int64_t before = 0;
  int64_t after = 0;
  // The wait object the client sleeps on, as it gave it with its last refusal (0: none given),
  // as an offset from the record's awaiting map. A release signals it without looking the
  // client up by id: wait objects are never freed, so an entry outliving its client at worst
  // wakes the object's next user for nothing.
  int64_t event = 0;
};
static_assert(std::is_trivially_copyable<Waiter>::value, "a waiter is copied bytewise");

inline int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr int64_t kStaleWaiterNs = 5'000'000'000;
constexpr int64_t kBargeWindowNs = 300'000;
constexpr uint32_t kMaxBarges = 256;

// The barge window of this process (tests: 0 keeps arrival order strictly, a long one leaves
// only kMaxBarges as the bound).
inline std::atomic<int64_t>& bargeWindowNs() {
  static std::atomic<int64_t> window{kBargeWindowNs};
  return window;
}
// A waiter that asked this recently is taken to live without asking the system.
constexpr int64_t kRecentAskNs = 20'000'000;

// Whether the process of a client id (its decimal pid before the first "_") still runs.
LM_LIB_EXPORT bool waiterAlive(const std::string& clientId);
constexpr int64_t kForgottenWaiterNs = 60'000'000'000;

[[noreturn]] inline __attribute__((noinline)) void throwUnknownLockType(MultiLockTypes type) {
  throw std::invalid_argument("Unknown lock type " + std::to_string(static_cast<int32_t>(type)));
}

inline void requireLockType(MultiLockTypes type) {
  if (!isLockType(type)) throwUnknownLockType(type);
}

}  // namespace NonBlockMultiLock

}  // namespace latchd
