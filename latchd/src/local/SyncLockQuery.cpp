#include "SyncLockQuery.h"

#include "HotPath.h"
#include "ShmSegment.h"
#include "korvel/ipc/Fork.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerException.h"
#include "latchd/Storage.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <vector>

namespace latchd {

namespace {
std::atomic<long long> waitSliceMs{1000};
std::atomic<unsigned long long> expiredWaits{0};
std::atomic<unsigned long long> lostWakeUps{0};

// How often a waiter looks whether a holder's process has ended, beside its wake-up.
constexpr auto kWatchSlice = std::chrono::milliseconds(10);

// The processes holding what a waiter waits for, each through a pidfd, which turns readable
// when its process ends (also before it is reaped). Closed with the watch.
class HolderWatch {
 public:
  HolderWatch() = default;
  HolderWatch(const HolderWatch&) = delete;
  HolderWatch& operator=(const HolderWatch&) = delete;
  ~HolderWatch() {
    for (const auto& [pid, fd] : fds_)
      if (fd >= 0) ::close(fd);
  }

  // True when one of `pids` ended since the last look (each ending is told once).
  bool ended(const std::vector<int32_t>& pids) {
    bool any = false;
    for (int32_t pid : pids) {
      if (pid <= 0 || fds_.count(pid)) continue;
      const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0 && errno == ESRCH) any = true;
      fds_[pid] = fd < 0 ? kTold : fd;
    }
    std::vector<pollfd> probes;
    for (const auto& [pid, fd] : fds_)
      if (fd >= 0) probes.push_back(pollfd{fd, POLLIN, 0});
    if (probes.empty() || ::poll(probes.data(), probes.size(), 0) <= 0) return any;
    for (const pollfd& probe : probes) {
      if ((probe.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      for (auto& [pid, fd] : fds_) {
        if (fd != probe.fd) continue;
        ::close(fd);
        fd = kTold;
        any = true;
      }
    }
    return any;
  }

 private:
  static constexpr int kTold = -1;
  std::map<int32_t, int> fds_;
};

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
      mapping_(mapping),
      owner_(static_cast<int32_t>(::getpid())),
      generation_(korvel::ipc::forkGeneration()) {
  if (const std::shared_ptr<Storage> storage = mapping.lock()) {
    segmentStart_ = reinterpret_cast<std::uintptr_t>(storage->segment->mappedAddress());
    segmentSize_ = storage->segment->mappedSize();
  }
}

bool SyncLockQuery::inSegment(const WaitEvent* event) const {
  const auto at = reinterpret_cast<std::uintptr_t>(event);
  return at >= segmentStart_ && segmentSize_ >= sizeof(WaitEvent) &&
         at - segmentStart_ <= segmentSize_ - sizeof(WaitEvent) && at % alignof(WaitEvent) == 0;
}

SyncLockQuery::~SyncLockQuery() = default;

void SyncLockQuery::TEST_setWaitSlice(std::chrono::milliseconds slice) {
  waitSliceMs.store(slice.count());
}

unsigned long long SyncLockQuery::TEST_expiredWaits() { return expiredWaits.load(); }

unsigned long long SyncLockQuery::TEST_lostWakeUps() { return lostWakeUps.load(); }

LATCHD_HOT void SyncLockQuery::requireMapping() const {
  // A query and its client are used by one thread (they share the client's ClientInfo): a
  // client alive when an operation begins stays alive until it ends, and no reference needs
  // taking (two atomic operations on every call).
  if (mapping_.expired()) {
    throw LockManagerException("The lock manager client of this lock query has been released");
  }
  if (korvel::ipc::forkGeneration() != generation_)
    throw LockManagerException(inheritedClientText(owner_));
}

std::string SyncLockQuery::inheritedClientText(int32_t owner) {
  return "This lock manager client was made by process " + std::to_string(owner) +
         ", and a forked child cannot lock, unlock or change tokens through it: make a new "
         "client in the child";
}

LATCHD_HOT LockManagerResult SyncLockQuery::lock(const std::string& note) {
  requireMapping();
  for (int round = 0;; ++round) {
    try {
      resume();
      return waitForLocks(note);
    } catch (const DeadlockException& refusal) {
      sleepers_->notifyAll(pendingWake_);
      pendingWake_.clear();
      // A cycle through a token without a live holder is no deadlock: its locks go and the
      // request goes on.
      if (round >= kDeadCycleRounds || !clearDeadMembers(refusal)) throw;
    } catch (...) {
      // A failed attempt gave back what it took: whoever waited for that goes on.
      sleepers_->notifyAll(pendingWake_);
      pendingWake_.clear();
      throw;
    }
  }
}

LATCHD_HOT LockManagerResult SyncLockQuery::waitForLocks(const std::string&) {
  // The log level is looked at once for every attempt of the call.
  const bool logging = LockBunch<SharedMultiLockContainer>::logging();
  // A free set is taken without a wait object. A release between this attempt and the
  // registration below may find none to wake, but the attempt after the registration sees it.
  LockManagerResult result = bunch_.lock(pendingWake_, logging);
  if (result != CANNOT_LOCK) return result;
  // The client's entry stays registered after the wait (its client removes it when released,
  // the purge when its process ended): the next wait finds it in place, and the woken waiter
  // leaves without touching the map or the allocator. A signal that comes while nobody waits
  // only moves the count on.
  SleepPairPtr pair = sleepers_->addSleeper(client_->id());
  // Left with every refusal in the record, so that a release signals it without looking the
  // client up.
  WaitEvent* const event = &pair->event;
  // Read before every attempt: a release after the attempt moves the count on, so the wait
  // below cannot sleep through it.
  uint32_t seen = pair->event.current();
  result = bunch_.lock(pendingWake_, logging, event);
  // The holders are checked after every wait that ran a full slice without a wake-up, and also
  // once a slice of waiting has passed since the last check however many wake-ups came: other
  // holders coming and going must not keep a dead holder's locks alive.
  const auto slice = std::chrono::milliseconds(waitSliceMs.load());
  auto now = std::chrono::steady_clock::now();
  auto nextCheck = now + slice;
  // The holders' processes are watched every watch slice whatever the wake-ups: a waiter woken
  // often by other releases still sees a holder killed in its hold within a watch slice.
  auto nextWatch = now + kWatchSlice;
  HolderWatch watch;
  // Since the last wake-up or check: a whole slice of it without a wake-up is an expired wait.
  auto quietFrom = now;
  while (result == CANNOT_LOCK) {
    const bool woken = pair->event.waitUntil(seen, std::min(nextCheck, nextWatch));
    if (woken) {
      // A wake-up is first of all a hand-off: the attempt comes before any bookkeeping, which
      // a granted waiter no longer needs and which would only delay it, run cold.
      seen = pair->event.current();
      result = bunch_.lock(pendingWake_, logging, event);
      if (result != CANNOT_LOCK) break;
    }
    now = std::chrono::steady_clock::now();
    if (woken) quietFrom = now;
    if (!woken && now >= nextCheck && nextCheck - quietFrom >= slice) {
      expiredWaits.fetch_add(1, std::memory_order_relaxed);
      // A wait that ran out is slow, not wrong, unless the store shows that this waiter could
      // have been let in and no release named it.
      if (bunch_.sleptThroughGrant()) {
        lostWakeUps.fetch_add(1, std::memory_order_relaxed);
        LOG4CPLUS_WARN(log4cplus::Logger::getRoot(),
                       "client (" << client_->id() << ") was left asleep with its lock free");
      }
    }
    if (now >= nextWatch) {
      if (now < nextCheck) {
        std::vector<int32_t> pids;
        bunch_.currentOwnerPids(pids);
        if (watch.ended(pids)) nextCheck = now;
      }
      nextWatch = now + kWatchSlice;
    }
    bool cleared = false;
    if (now >= nextCheck) {
      clearDeadHolders();
      cleared = true;
      nextCheck = std::chrono::steady_clock::now() + slice;
      quietFrom = nextCheck - slice;
    }
    // After a wake-up the attempt above was made with the count it read first: the next wait
    // sleeps through no release since. Otherwise, or once dead holders were cleared, try now.
    if (woken && !cleared) continue;
    seen = pair->event.current();
    result = bunch_.lock(pendingWake_, logging, event);
  }
  return result;
}

void SyncLockQuery::resume() {
  std::vector<std::string> awakened;
  bunch_.resume(awakened);
  if (!awakened.empty()) sleepers_->notifyAll(awakened);
}

void SyncLockQuery::clearDeadHolders() {
  std::vector<std::string> owners;
  bunch_.currentOwners(owners);
  const auto root = log4cplus::Logger::getRoot();
  for (const std::string& token : owners) {
    const bool alive = !releaseIfDead(token);
    LOG4CPLUS_TRACE(
        root, "client (" << client_->id() << ") concurent id(" << token << ") " << (alive ? 1 : 0));
  }
}

bool SyncLockQuery::releaseIfDead(const std::string& token) {
  // The clients of the token, looked up before the check removes the dead ones: their queue
  // entries, named by client id, go with the token's holds (a dead waiter's entry would
  // otherwise stay until a release finds its process gone).
  std::vector<std::string> ids;
  for (const auto& [id, held] : authorizer_->clientsDump(true))
    if (held == token) ids.push_back(id);
  if (authorizer_->checkToken(token)) return false;
  if (ids.empty()) ids.push_back(token);
  SharedMultiLockContainer::WakeList wake;
  for (const std::string& id : ids) {
    container_->unlockAllByToken(ClientInfo(id, token), wake);
    sleepers_->notifyAll(wake);
  }
  return true;
}

bool SyncLockQuery::clearDeadRefusers() {
  const std::size_t at = bunch_.refusedAt();
  std::vector<int32_t> pids;
  bunch_.ownerPidsAt(at, pids);
  // The processes of the holders' last grants tell cheaply whether one may have ended; the
  // registry tells whether a token has no live holder left.
  if (std::all_of(pids.begin(), pids.end(), korvel::ipc::isProcessAlive)) return false;
  std::vector<std::string> owners;
  bunch_.ownersAt(at, owners);
  bool cleared = false;
  for (const std::string& token : owners)
    if (token != client_->token() && releaseIfDead(token)) cleared = true;
  return cleared;
}

bool SyncLockQuery::clearDeadMembers(const DeadlockException& refusal) {
  bool cleared = false;
  try {
    for (const std::string& token : refusal.cycleTokens()) {
      if (token == client_->token() || !releaseIfDead(token)) continue;
      LOG4CPLUS_DEBUG(log4cplus::Logger::getRoot(),
                      "client (" << client_->id() << ") refused by a cycle through token " << token
                                 << ", which no live process holds: released");
      cleared = true;
    }
  } catch (const std::exception& e) {
    // The refusal stands for what could not be looked at or released.
    LOG4CPLUS_WARN(log4cplus::Logger::getRoot(),
                   "client (" << client_->id()
                              << ") could not clear the dead members of a deadlock: " << e.what());
  }
  return cleared;
}

LockManagerResult SyncLockQuery::tryLock(const std::string&) {
  requireMapping();
  for (int round = 0;; ++round) {
    std::vector<std::string> awakened;
    LockManagerResult result;
    resume();
    try {
      result = bunch_.tryLock(awakened);
    } catch (const DeadlockException& refusal) {
      sleepers_->notifyAll(awakened);
      // As for lock: a cycle through a dead token goes with that token's locks.
      if (round < kDeadCycleRounds && clearDeadMembers(refusal)) continue;
      throw;
    } catch (...) {
      sleepers_->notifyAll(awakened);
      throw;
    }
    if (result != LOCKED) sleepers_->notifyAll(awakened);
    // Nobody waits for what a dead process holds, and so nobody clears it: a try-lock refused
    // by such a hold clears it itself and tries again.
    if (result == CANNOT_LOCK && round < kDeadCycleRounds && clearDeadRefusers()) continue;
    return result;
  }
}

LATCHD_HOT LockManagerResult SyncLockQuery::unlock() {
  requireMapping();
  const LockManagerResult result = bunch_.releaseAll(released_, &signalled_);
  // A waiter woken from its sleep gets the processor before this process goes on, as a
  // waiter in the kernel's own file locks does: it usually wakes on this processor, and it
  // would otherwise wait there until this process blocks, while the lock it was given is idle.
  // The waiters that left their wait object in the store are signalled through it; the others
  // are looked up by id.
  bool wokeSome = false;
  for (WaitEvent* waiter : signalled_) {
    if (inSegment(waiter)) wokeSome = waiter->signalAll() || wokeSome;
  }
  wokeSome = sleepers_->notifyAll(released_) || wokeSome;
  if (wokeSome) ::sched_yield();
  released_.clear();
  bunch_.logRelease(result);
  return result;
}

}  // namespace latchd
