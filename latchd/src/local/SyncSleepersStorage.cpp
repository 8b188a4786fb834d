#include "SyncSleepersStorage.h"

#include "HotPath.h"
#include "StoreErrors.h"
#include "authorizer/ProcessLiveness.h"

#include <boost/interprocess/segment_manager.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace latchd {

// Holds the record's lock for its scope. The mutex belongs to the calling thread, so threads
// and forked children of this process exclude each other as well; one whose holder died is
// taken over as it stands.
class SleepersLock {
 public:
  explicit SleepersLock(SyncSleepersStorage& storage) : mutex_(storage.mutex_) { mutex_.lock(); }
  ~SleepersLock() { mutex_.unlock(); }
  SleepersLock(const SleepersLock&) = delete;
  SleepersLock& operator=(const SleepersLock&) = delete;

 private:
  korvel::ipc::RobustMutex& mutex_;
};

SyncSleepersStorage::SyncSleepersStorage(const SharedTypes::allocator<void>& allocator)
    : sleepers_(Map::allocator_type(allocator)) {
  mutex_.init(korvel::ipc::RobustMutex::kNormal);
}

SharedTypes::allocator<void> SyncSleepersStorage::getAllocator() const {
  return SharedTypes::allocator<void>(sleepers_.get_allocator());
}

SleepPairPtr SyncSleepersStorage::addSleeper(std::string_view id) {
  return storeGuarded([&] {
    SleepersLock hold(*this);
    auto found = sleepers_.find(id);
    if (found != sleepers_.end()) return found->second;
    if (sleepers_.size() >= purgeAt_) purgeDead();
    ShmSegmentManager* manager = sleepers_.get_allocator().get_segment_manager();
    auto* pair =
        manager->construct<SyncExecutorUtils::SleepPair>(boost::interprocess::anonymous_instance)();
    SleepPairPtr made;
    try {
      made = SleepPairPtr(
          pair, SharedTypes::allocator<void>(manager),
          boost::interprocess::deleter<SyncExecutorUtils::SleepPair, ShmSegmentManager>(manager));
    } catch (...) {
      manager->destroy_ptr(pair);
      throw;
    }
    sleepers_.emplace(ShmString(id.data(), id.size(), getAllocator()), made);
    return made;
  });
}

void SyncSleepersStorage::purgeDead() {
  for (auto it = sleepers_.begin(); it != sleepers_.end();) {
    const std::string id(it->first.data(), it->first.size());
    if (korvel::ipc::isProcessAlive(pidFromClientId(id))) {
      ++it;
    } else {
      // A reference the dead process held is lost with it; the map's own goes here.
      it = sleepers_.erase(it);
    }
  }
  purgeAt_ = std::max<uint32_t>(kFirstPurge, static_cast<uint32_t>(2 * sleepers_.size()));
}

void SyncSleepersStorage::removeSleeper(std::string_view id) {
  storeGuarded([&] {
    SleepPairPtr last;
    {
      SleepersLock hold(*this);
      auto found = sleepers_.find(id);
      if (found == sleepers_.end()) return;
      // The entry's reference goes after the lock is released: freeing the object takes the
      // allocation lock, which the lock order puts after this file's.
      last = found->second;
      sleepers_.erase(found);
    }
  });
}

LATCHD_HOT bool SyncSleepersStorage::notifyAll(const std::vector<std::string>& ids) {
  bool woke = false;
  for (const std::string& id : ids) {
    const std::string_view key(id.c_str(), std::strlen(id.c_str()));
    const bool signalled = storeGuarded([&]() LATCHD_HOT {
      SleepersLock hold(*this);
      auto found = sleepers_.find(key);
      if (found == sleepers_.end()) return false;
      // Signalled under the lock, where the entry keeps the object alive: no reference is taken
      // and given back on the way to the waiter, and signalling never blocks.
      woke = found->second->event.signalAll() || woke;
      return true;
    });
    if (!signalled) {
      const auto root = log4cplus::Logger::getRoot();
      LOG4CPLUS_INFO(root, "SyncSleepersStorage: sleeper not found. Id = " << key);
    }
  }
  return woke;
}

std::size_t SyncSleepersStorage::TEST_size() {
  SleepersLock hold(*this);
  return sleepers_.size();
}

}  // namespace latchd
