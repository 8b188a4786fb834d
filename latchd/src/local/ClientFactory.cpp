#include "latchd/ClientFactory.h"

#include "SyncExecutorClient.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerLogging.h"

namespace latchd {

namespace {
// Made by the first call that succeeds in making it; never destroyed, so that no client can
// outlive it at exit.
AliveProcessInspector* inspector = nullptr;
}  // namespace

AliveProcessInspector* processInspector() { return inspector; }

std::shared_ptr<LockManagerClientInterface> createLockManagerClient() {
  LockManagerConfig::load();
  if (!inspector) inspector = new AliveProcessInspector;
  initLogging(LockManagerConfig::defaultConfigPath());
  return std::make_shared<SyncExecutorClient>(*inspector);
}

}  // namespace latchd
