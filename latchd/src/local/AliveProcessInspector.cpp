#include "latchd/AliveProcessInspector.h"

#include "ShmDefine.h"
#include "StoreErrors.h"
#include "korvel/ipc/Fork.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

namespace latchd {

AliveProcessInspector::AliveProcessInspector() {
  LockManagerConfig config;
  if (!config.getBool("local.memory_clear", false)) return;
  path_ = config.getString("local.lock_file", "/tmp/lmlib.lock");
  // Created when missing but never truncated: the default lives in a directory every account
  // can write, where a planted link must not make us cut another file to nothing.
  if (!ShmDefine::createEmptyFile(path_)) {
    throw ConfigurationException("Can't create file local.lock_file : \"" + path_ + "\"");
  }
  lockFile = storeGuarded([&] { return std::make_unique<korvel::ipc::FileLock>(path_.c_str()); });
  generation_ = korvel::ipc::forkGeneration();
}

void AliveProcessInspector::adoptAfterFork() {
  if (generation_ == korvel::ipc::forkGeneration()) return;
  // Unlocking the inherited file would drop the parent's hold: it is only closed.
  lockFile = storeGuarded([&] { return std::make_unique<korvel::ipc::FileLock>(path_.c_str()); });
  count = 0;
  generation_ = korvel::ipc::forkGeneration();
}

AliveProcessInspector::~AliveProcessInspector() = default;

void AliveProcessInspector::enter() {
  if (!lockFile) return;
  adoptAfterFork();
  if (count++ == 0) {
    try {
      storeGuarded([&] { lockFile->lock_sharable(); });
    } catch (...) {
      --count;
      throw;
    }
  }
}

bool AliveProcessInspector::leaveAndCheckLast() {
  if (!lockFile) return false;
  adoptAfterFork();
  if (count <= 0) return false;
  if (--count == 0) storeGuarded([&] { lockFile->unlock_sharable(); });
  // A descriptor of its own: on the inspector's one the exclusive lock would only convert this
  // process's own shared hold instead of being refused by it.
  return storeGuarded([&] {
    korvel::ipc::FileLock probe(path_.c_str());
    if (!probe.try_lock()) return false;
    probe.unlock();
    return true;
  });
}

}  // namespace latchd
