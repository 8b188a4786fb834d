#include "non_blocking_lock/LockCounters.h"

#include "latchd/LockManagerConfig.h"

#include <chrono>

namespace NonBlockMultiLock {

namespace {
constexpr int32_t kDefaultLockTtl = 350;
}  // namespace

int64_t grantStamp() {
  const auto now =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const int64_t seconds = now.time_since_epoch().count() +
                          LockManagerConfig().getInt("nblock.max_lock_ttl", kDefaultLockTtl);
  return seconds * 1000000;
}

}  // namespace NonBlockMultiLock
