#include "latchd/ClientFactory.h"

#include "SyncExecutorClient.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerLogging.h"

#include <atomic>
#include <mutex>

namespace latchd {

namespace {
// Made by the first call that succeeds in making it, once even when threads race their first
// clients; never destroyed, so that no client can outlive it at exit.
std::atomic<AliveProcessInspector*> inspector{nullptr};
std::mutex inspectorMaking;

AliveProcessInspector& makeInspector() {
  if (AliveProcessInspector* made = inspector.load(std::memory_order_acquire)) return *made;
  const std::lock_guard<std::mutex> making(inspectorMaking);
  AliveProcessInspector* made = inspector.load(std::memory_order_relaxed);
  if (!made) {
    made = new AliveProcessInspector;
    inspector.store(made, std::memory_order_release);
  }
  return *made;
}
}  // namespace

AliveProcessInspector* processInspector() { return inspector.load(std::memory_order_acquire); }

std::shared_ptr<LockManagerClientInterface> createLockManagerClient() {
  LockManagerConfig::load();
  AliveProcessInspector& made = makeInspector();
  initLogging(LockManagerConfig::defaultConfigPath());
  return std::make_shared<SyncExecutorClient>(made);
}

}  // namespace latchd
