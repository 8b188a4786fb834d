#include "non_blocking_lock/LockCounters.h"

#include "ConfigState.h"
#include "HotPath.h"
#include "authorizer/ProcessLiveness.h"
#include "korvel/ipc/Fork.h"
#include "latchd/LockManagerConfig.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace latchd {

namespace NonBlockMultiLock {

namespace {
constexpr int32_t kDefaultLockTtl = 350;
}  // namespace

LATCHD_HOT int64_t grantStamp() {
  // Whole seconds: the coarse clock (no reading of the clock source) is fine enough.
  timespec coarse{};
  clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  // Read again only when the configuration changed: a look-up per grant costs more than the
  // rest of an uncontended lock.
  static std::atomic<uint64_t> readAt{~uint64_t{0}};
  static std::atomic<int32_t> ttl{kDefaultLockTtl};
  const uint64_t generation = ConfigState::instance().generation.load(std::memory_order_acquire);
  if (readAt.load(std::memory_order_acquire) != generation) {
    ttl.store(LockManagerConfig().getInt("nblock.max_lock_ttl", kDefaultLockTtl),
              std::memory_order_relaxed);
    readAt.store(generation, std::memory_order_release);
  }
  const int64_t seconds = static_cast<int64_t>(coarse.tv_sec) + ttl.load(std::memory_order_relaxed);
  return seconds * 1000000;
}

LATCHD_HOT int32_t currentPid() {
  static std::atomic<uint64_t> generation{~uint64_t{0}};
  static std::atomic<int32_t> pid{0};
  const uint64_t now = korvel::ipc::forkGeneration();
  if (generation.load(std::memory_order_acquire) != now) {
    pid.store(static_cast<int32_t>(::getpid()), std::memory_order_relaxed);
    generation.store(now, std::memory_order_release);
  }
  return pid.load(std::memory_order_relaxed);
}

bool waiterAlive(const std::string& clientId) { return clientProcessAlive(clientId); }

}  // namespace NonBlockMultiLock

}  // namespace latchd
