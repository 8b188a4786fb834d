#include "SyncSleepersStorage.h"

#include "FaultInjection.h"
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
// taken over as it stands, the map's counts made again.
class SleepersLock {
 public:
  explicit SleepersLock(SyncSleepersStorage& storage) : mutex_(storage.mutex_) {
    if (mutex_.lock() == korvel::ipc::RobustMutex::kTakenFromDeadOwner) storage.sleepers_.recount();
  }
  ~SleepersLock() { mutex_.unlock(); }
  SleepersLock(const SleepersLock&) = delete;
  SleepersLock& operator=(const SleepersLock&) = delete;

 private:
  korvel::ipc::RobustMutex& mutex_;
};

SyncSleepersStorage::SyncSleepersStorage(const SharedTypes::allocator<void>& allocator)
    : allocator_(allocator), sleepers_(allocator.get_segment_manager()) {
  mutex_.init(korvel::ipc::RobustMutex::kNormal);
}

SharedTypes::allocator<void> SyncSleepersStorage::getAllocator() const { return allocator_; }

SleepPairPtr SyncSleepersStorage::addSleeper(std::string_view id) {
  return storeGuarded([&] {
    SleepersLock hold(*this);
    const ClientKey key(id);
    auto found = sleepers_.find(key);
    if (found != sleepers_.end()) return pairAt(found->second);
    if (sleepers_.size() >= purgeAt_) purgeDead();
    SyncExecutorUtils::SleepPair* pair = spare_.get();
    if (pair != nullptr) {
      // Its count goes on from where the last user left it: a waiter only compares it with
      // what it read itself.
      spare_ = pair->next;
      fault::point();
      pair->next = nullptr;
    } else {
      ShmSegmentManager* manager = allocator_.get_segment_manager();
      pair = manager->construct<SyncExecutorUtils::SleepPair>(
          boost::interprocess::anonymous_instance)();
    }
    try {
      sleepers_.insert(key, offsetOf(pair));
    } catch (...) {
      keepSpare(pair);
      throw;
    }
    return pair;
  });
}

void SyncSleepersStorage::keepSpare(SyncExecutorUtils::SleepPair* pair) {
  pair->next = spare_;
  fault::point();
  spare_ = pair;
  fault::point();
}

void SyncSleepersStorage::purgeDead() {
  for (auto it = sleepers_.begin(); it != sleepers_.end();) {
    const std::string id(it->first.view());
    if (clientProcessAlive(id)) {
      ++it;
    } else {
      // Out of the map first: a death before the free list has it loses the object, never
      // leaves it in both.
      SyncExecutorUtils::SleepPair* pair = pairAt(it->second);
      sleepers_.erase(it);
      keepSpare(pair);
      ++it;
    }
  }
  purgeAt_ = std::max<uint32_t>(kFirstPurge, static_cast<uint32_t>(2 * sleepers_.size()));
}

void SyncSleepersStorage::removeSleeper(std::string_view id) {
  storeGuarded([&] {
    SleepersLock hold(*this);
    if (id.size() > ClientKey::kMax) return;
    auto found = sleepers_.find(ClientKey(id));
    if (found == sleepers_.end()) return;
    SyncExecutorUtils::SleepPair* pair = pairAt(found->second);
    sleepers_.erase(found);
    keepSpare(pair);
  });
}

LATCHD_HOT bool SyncSleepersStorage::notifyAll(const std::vector<std::string>& ids) {
  bool woke = false;
  for (const std::string& id : ids) {
    const std::string_view key(id.c_str(), std::strlen(id.c_str()));
    const bool signalled = storeGuarded([&]() LATCHD_HOT {
      SleepersLock hold(*this);
      if (key.size() > ClientKey::kMax) return false;
      auto found = sleepers_.find(ClientKey(key));
      if (found == sleepers_.end()) return false;
      // Signalled under the lock (signalling never blocks).
      woke = pairAt(found->second)->event.signalAll() || woke;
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

std::size_t SyncSleepersStorage::TEST_spare() {
  SleepersLock hold(*this);
  std::size_t count = 0;
  for (auto* pair = spare_.get(); pair != nullptr; pair = pair->next.get()) ++count;
  return count;
}

}  // namespace latchd
