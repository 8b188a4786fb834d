#include "SyncLockQuery.h"

#include "latchd/LockManagerException.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <vector>

namespace {
std::atomic<long long> waitSliceMs{1000};
std::atomic<unsigned long long> expiredWaits{0};
}  // namespace

LockQueryInterface::~LockQueryInterface() = default;

SyncLockQuery::SyncLockQuery(const LockRequestSet& requests,
                             const std::shared_ptr<ClientInfo>& client,
                             SharedMultiLockContainer* container, SyncSleepersStorage* sleepers,
                             const std::shared_ptr<Authorizer>& authorizer,
                             const std::weak_ptr<Storage>& mapping)
    : client_(client),
      bunch_(requests, client, container),
      sleepers_(sleepers),
      container_(container),
      authorizer_(authorizer),
      mapping_(mapping) {}

SyncLockQuery::~SyncLockQuery() = default;

void SyncLockQuery::TEST_setWaitSlice(std::chrono::milliseconds slice) {
  waitSliceMs.store(slice.count());
}

unsigned long long SyncLockQuery::TEST_expiredWaits() { return expiredWaits.load(); }

std::shared_ptr<Storage> SyncLockQuery::mapping() const {
  std::shared_ptr<Storage> held = mapping_.lock();
  if (!held) {
    throw LockManagerException("The lock manager client of this lock query has been released");
  }
  return held;
}

LockManagerResult SyncLockQuery::lock(const std::string&) {
  const std::shared_ptr<Storage> held = mapping();
  // A free set is taken without a wait object. A release between this attempt and the
  // registration below may find none to wake, but the attempt after the registration sees it.
  LockManagerResult result = bunch_.lock();
  if (result != CANNOT_LOCK) return result;
  const SyncSleepersStorage::ShmString key(client_->id().c_str(), sleepers_->getAllocator());
  SleepPairPtr pair = sleepers_->addSleeper(key);
  // Read before every attempt: a release after the attempt moves the count on, so the wait
  // below cannot sleep through it.
  uint32_t seen = pair->event.current();
  result = bunch_.lock();
  // The holders are checked after every wait that ran a full slice without a wake-up, and also
  // once a slice of waiting has passed since the last check however many wake-ups came: other
  // holders coming and going must not keep a dead holder's locks alive.
  const auto slice = std::chrono::milliseconds(waitSliceMs.load());
  auto nextCheck = std::chrono::steady_clock::now() + slice;
  while (result == CANNOT_LOCK) {
    const auto waitFrom = std::chrono::steady_clock::now();
    const bool woken = pair->event.waitUntil(seen, nextCheck);
    const auto now = std::chrono::steady_clock::now();
    if (!woken && nextCheck - waitFrom >= slice)
      expiredWaits.fetch_add(1, std::memory_order_relaxed);
    if (now >= nextCheck) {
      clearDeadHolders();
      nextCheck = std::chrono::steady_clock::now() + slice;
    }
    seen = pair->event.current();
    result = bunch_.lock();
  }
  sleepers_->removeSleeper(key);
  return result;
}

void SyncLockQuery::clearDeadHolders() {
  std::vector<std::string> owners;
  bunch_.currentOwners(owners);
  const auto root = log4cplus::Logger::getRoot();
  for (const std::string& token : owners) {
    const bool alive = authorizer_->checkToken(token);
    LOG4CPLUS_TRACE(
        root, "client (" << client_->id() << ") concurent id(" << token << ") " << (alive ? 1 : 0));
    if (alive) continue;
    const ClientInfo dead(token, token);
    SharedMultiLockContainer::WakeList wake;
    container_->unlockAllByToken(dead, wake);
    sleepers_->notifyAll(wake);
  }
}

LockManagerResult SyncLockQuery::tryLock(const std::string&) {
  const std::shared_ptr<Storage> held = mapping();
  std::vector<std::string> awakened;
  const LockManagerResult result = bunch_.tryLock(awakened);
  if (result != LOCKED) sleepers_->notifyAll(awakened);
  return result;
}

LockManagerResult SyncLockQuery::unlock() {
  const std::shared_ptr<Storage> held = mapping();
  std::vector<std::string> awakened;
  const LockManagerResult result = bunch_.unlock(awakened);
  sleepers_->notifyAll(awakened);
  return result;
}
