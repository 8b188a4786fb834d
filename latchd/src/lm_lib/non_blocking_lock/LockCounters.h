// Per-type lock counts with an expiry stamp, kept inside the shared lock records.
//
// A plain record without pointers, so it may live in the shared segment as it is.
#pragma once

#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"

#include <cstdint>

namespace latchd {

namespace NonBlockMultiLock {

struct LM_LIB_EXPORT LockCounters {
  // Microseconds since 1970-01-01 UTC of 9999-12-31 23:59:59.999999: later than any real time.
  static constexpr int64_t kLatestStamp = 253402300799999999LL;

  int32_t concurrentRead = 0;
  int32_t concurrentWrite = 0;
  int32_t protectedRead = 0;
  int32_t exclusive = 0;
  // UTC, microseconds since 1970-01-01; an owner's expiry once set by a grant.
  int64_t stamp = kLatestStamp;
  // The process of the owner's last grant (0 in the totals): a waiter watches it end.
  int32_t pid = 0;

  // The count of `type`; every number outside 1..3 addresses the CR count.
  int32_t& count(MultiLockTypes type) {
    switch (type) {
      case CONCURRENT_WRITE:
        return concurrentWrite;
      case PROTECTED_READ:
        return protectedRead;
      case EXCLUSIVE:
        return exclusive;
      default:
        return concurrentRead;
    }
  }
  int32_t count(MultiLockTypes type) const { return const_cast<LockCounters*>(this)->count(type); }

  LockCounters& operator+=(const LockCounters& other) {
    concurrentRead += other.concurrentRead;
    concurrentWrite += other.concurrentWrite;
    protectedRead += other.protectedRead;
    exclusive += other.exclusive;
    return *this;
  }
  LockCounters& operator-=(const LockCounters& other) {
    concurrentRead -= other.concurrentRead;
    concurrentWrite -= other.concurrentWrite;
    protectedRead -= other.protectedRead;
    exclusive -= other.exclusive;
    return *this;
  }
  bool isEmpty() const {
    return concurrentRead == 0 && concurrentWrite == 0 && protectedRead == 0 && exclusive == 0;
  }

  // Bit t set when the count of type t is not zero.
  unsigned heldMask() const {
    return (concurrentRead != 0 ? 1u : 0u) | (concurrentWrite != 0 ? 2u : 0u) |
           (protectedRead != 0 ? 4u : 0u) | (exclusive != 0 ? 8u : 0u);
  }
};

// The stamp a grant gives its owner: now, in whole seconds, plus "nblock.max_lock_ttl"
// seconds (350 by default). Nothing expires by it; it is kept for diagnostics.
LM_LIB_EXPORT int64_t grantStamp();

// This process's id, read once per process (and again in a forked child).
LM_LIB_EXPORT int32_t currentPid();

}  // namespace NonBlockMultiLock

}  // namespace latchd
