// LockBunch: the (resource name, lock type) pairs one lock query takes and gives back together
// for one client, walked in the set's order (names byte-wise, then type) against the shared
// container, the one global order of every bunch of every process.
//
// A blocking lock that has to stop at a pair remembers it and resumes there next time, the
// pairs before it staying held; a failed try-lock gives back what it took. Holds can go
// without the bunch (the client's unlockAll or a new token, a clean-up of the token's locks by
// another process): a bunch resumes only while its client kept its token and made no such
// release since it stopped, and resume() checks the store before a new call; otherwise it starts
// again from its first pair, so that a lock answering LOCKED always holds every pair. A bunch never
// waits and never wakes anyone: it hands the ids of the clients to wake to its caller.
// Destroying a bunch releases nothing. Used by one thread at a time; exceptions of the
// container pass through unchanged, except that a lock or try-lock that fails on anything but
// a deadlock (a full store) first gives back what that call took.
//
// A client may hold at most ClientInfo::maxLocks() holds through its bunches: a lock that would
// take it past the bound is refused with LockManagerException before anything is taken.
#pragma once

#include "HotPath.h"
#include "WaitEvent.h"
#include "latchd/ClientInfo.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerException.h"
#include "latchd/LockManagerResult.h"
#include "latchd/LockRequestSet.h"
#include "latchd/MultiLockTypes.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace latchd {

template <class Container>
class LockBunch {
 public:
  using Requests = LockRequestSet;
  using IdList = std::vector<std::string>;

  LockBunch(const Requests& requests, const std::shared_ptr<ClientInfo>& client,
            Container* const& container)
      : container_(container), requests_(requests), client_(client) {
    pairs_.reserve(requests_.size());
    for (const auto& pair : requests_) pairs_.push_back(&pair);
    hints_.resize(pairs_.size());
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Creating new lock bunch. Client : " << client_->id());
  }
  LockBunch(const LockBunch&) = delete;
  LockBunch& operator=(const LockBunch&) = delete;

  ~LockBunch() {
    try {
      LOG4CPLUS_TRACE(logger(), kPrefix << "Lock bunch destructor. Client : " << client_->id());
    } catch (...) {
    }
  }

  // Looked up once: every handle of a name is the same logger, which the hierarchy keeps for
  // the life of the process (a look-up takes the hierarchy's lock on every lock and unlock).
  // Not const: the logging macros copy a const logger and take a non-const one by reference.
  static log4cplus::Logger& logger() {
    static log4cplus::Logger* const shared =
        new log4cplus::Logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("lock_bunch")));
    return *shared;
  }

  LockManagerResult lock() {
    IdList awakened;
    return lock(awakened);
  }

  // Whether this bunch's lines are printed now: DEBUG is below INFO, so one look at the level
  // serves every line of a call.
  static bool logging() { return logger().isEnabledFor(log4cplus::INFO_LOG_LEVEL); }

  // `awakened` gets the ids to wake when the call fails and gives back what it took, or is
  // refused as a deadlock (the waiters behind the refused request).
  LATCHD_HOT LockManagerResult lock(IdList& awakened) { return lock(awakened, logging()); }
  // The same, with the look at the level taken by the caller (a blocking lock looks once for
  // all its attempts: the one after a wake-up runs cold, and the level is one more miss), and
  // the wait object the client sleeps on, if any, left with a refusal for the release to signal.
  LATCHD_HOT LockManagerResult lock(IdList& awakened, bool logging, WaitEvent* event = nullptr) {
    LockManagerResult result = LOCKED;
    auto& log = logger();
    if (lockCursor_ != 0 && stale()) lockCursor_ = 0;
    checkBound();
    const std::size_t from = lockCursor_;
    try {
      while (lockCursor_ < pairs_.size()) {
        const auto& pair = *pairs_[lockCursor_];
        if (logging)
          LOG4CPLUS_DEBUG(log, kPrefix << "Locking resource " << pair.first << ". Client: id = "
                                       << client_->id() << ", token = " << client_->token()
                                       << ". lock type = " << multiLockTypeToString(pair.second));
        const LockManagerResult r = container_->lock(pair.first, *client_, pair.second, false,
                                                     &awakened, &hints_[lockCursor_], event);
        if (r != LOCKED) {
          if (logging)
            LOG4CPLUS_DEBUG(log,
                            kPrefix << "Resource " << pair.first << " wasn't successfully locked");
          result = r;
          break;
        }
        client_->countLocks(1);
        ++lockCursor_;
      }
    } catch (const DeadlockException&) {
      notePause();
      throw;
    } catch (...) {
      giveBack(from, awakened);
      throw;
    }
    if (lockCursor_ == pairs_.size()) lockCursor_ = 0;
    if (lockCursor_ != 0) notePause();
    if (logging) summary(result);
    return result;
  }

  // Before a new lock call: a bunch stopped half-way goes on from where it stopped only while
  // the store still records every pair before that for its client's token; otherwise what is
  // left of them is given back (the waiters it lets in go to `awakened`) and the bunch starts
  // again from its first pair.
  void resume(IdList& awakened) {
    if (lockCursor_ == 0) return;
    if (stale()) {
      lockCursor_ = 0;
      return;
    }
    for (std::size_t at = 0; at != lockCursor_; ++at) {
      if (container_->holds(pairs_[at]->first, *client_, pairs_[at]->second)) continue;
      LOG4CPLUS_WARN(logger(), kPrefix << "Resource " << pairs_[at]->first
                                       << " was given back outside the query: locking again "
                                          "from the first resource. Client : "
                                       << client_->id());
      giveBack(0, awakened);
      return;
    }
  }

  LockManagerResult tryLock(IdList& awakened) {
    LockManagerResult result = LOCKED;
    auto& log = logger();
    if (lockCursor_ != 0 && stale()) lockCursor_ = 0;
    checkBound();
    awakened.clear();
    refusedAt_ = pairs_.size();
    try {
      while (lockCursor_ < pairs_.size()) {
        const auto& pair = *pairs_[lockCursor_];
        LOG4CPLUS_DEBUG(log, kPrefix << "LockBunch trylock. Resource = " << pair.first
                                     << ", lockType = " << multiLockTypeToString(pair.second));
        result = container_->lock(pair.first, *client_, pair.second, true);
        if (result != LOCKED) {
          LOG4CPLUS_DEBUG(log,
                          kPrefix << "Resource " << pair.first << " wasn't successfully locked");
          break;
        }
        client_->countLocks(1);
        ++lockCursor_;
      }
    } catch (...) {
      // A refusal as a deadlock too: a failed try-lock holds nothing of its set.
      giveBack(0, awakened);
      throw;
    }
    if (result != LOCKED) {
      refusedAt_ = lockCursor_;
      IdList woken;
      for (std::size_t at = 0; at != lockCursor_; ++at) {
        const auto& pair = *pairs_[at];
        if (container_->unlockType(pair.first, *client_, pair.second, woken) != UNLOCKED) {
          const std::string text =
              std::string(kPrefix) + "Not locked resource " + pair.first + ", but must be locked.";
          LOG4CPLUS_WARN(log, text);
          throw LockManagerException(text);
        }
        client_->countLocks(-1);
        awakened.insert(awakened.end(), woken.begin(), woken.end());
      }
    }
    lockCursor_ = 0;
    summary(result);
    return result;
  }

  LATCHD_HOT LockManagerResult unlock(IdList& awakened) {
    const LockManagerResult result = releaseAll(awakened);
    logRelease(result);
    return result;
  }

  // The release alone, without a line of log: a caller that wakes the waiters in `awakened`
  // does so first and calls logRelease after, so that the look at the level and the lines,
  // cold after a hold, are not paid before the hand-off. With `events`, the waiters that left
  // their wait object go there instead (emptied first; see Container::unlockType).
  LATCHD_HOT LockManagerResult releaseAll(IdList& awakened,
                                          std::vector<WaitEvent*>* events = nullptr) {
    LockManagerResult result = UNLOCKED;
    awakened.clear();
    if (events) events->clear();
    auto& log = logger();
    for (std::size_t at = 0; at < pairs_.size(); ++at) {
      const auto& pair = *pairs_[at];
      // The first pair's ids go straight into the caller's list, the others' through the
      // bunch's own (no list is made or copied per call).
      IdList& woken = at == 0 ? awakened : woken_;
      if (container_->unlockType(pair.first, *client_, pair.second, woken, &hints_[at], events) ==
          NOT_LOCKED) {
        LOG4CPLUS_DEBUG(log, kPrefix << "Resource " << pair.first << " haven't been locked");
        result = NOT_LOCKED;
      } else {
        client_->countLocks(-1);
      }
      if (at != 0) {
        // Moved, not copied: no id is made again, and none is left to free later, cold.
        awakened.insert(awakened.end(), std::make_move_iterator(woken_.begin()),
                        std::make_move_iterator(woken_.end()));
        woken_.clear();
      }
    }
    lockCursor_ = 0;
    return result;
  }

  // The lines of the release releaseAll made, with its result.
  void logRelease(LockManagerResult result) {
    auto& log = logger();
    if (!log.isEnabledFor(log4cplus::INFO_LOG_LEVEL)) return;
    for (const auto* pair : pairs_)
      LOG4CPLUS_DEBUG(log, kPrefix << "Unlocked by lock type. Resource = " << pair->first
                                   << ". Client: id = " << client_->id()
                                   << ", token = " << client_->token()
                                   << ". lockType = " << multiLockTypeToString(pair->second));
    summary(result);
  }

  // The tokens of every holder of the resource under the lock cursor.
  void currentOwners(IdList& owners) { ownersAt(lockCursor_, owners); }

  // The processes of those holders' last grants.
  void currentOwnerPids(std::vector<int32_t>& pids) { ownerPidsAt(lockCursor_, pids); }

  // The position of the pair at which the last tryLock was refused; the set's size when it
  // was not.
  std::size_t refusedAt() const { return refusedAt_; }

  // The same for the resource of the pair at position `at` (nothing past the last pair).
  void ownersAt(std::size_t at, IdList& owners) {
    if (at >= pairs_.size()) return;
    container_->getOwners(pairs_[at]->first.c_str(), owners, pairs_[at]->second);
  }
  void ownerPidsAt(std::size_t at, std::vector<int32_t>& pids) {
    if (at >= pairs_.size()) return;
    container_->getOwnerPids(pairs_[at]->first.c_str(), pids);
  }

  // Whether the client waits at the lock cursor with its grant possible while no release
  // named it (the container's sleptThroughGrant).
  bool sleptThroughGrant() {
    if (lockCursor_ >= pairs_.size()) return false;
    return container_->sleptThroughGrant(pairs_[lockCursor_]->first.c_str(), *client_);
  }

  // Pairs before the lock cursor.
  int lockPosition() const { return static_cast<int>(lockCursor_); }

 private:
  static constexpr const char* kPrefix = "[LockBunch] ";

  // Refuses a lock that would take the client past its bound, before anything is taken.
  LATCHD_HOT void checkBound() {
    const int64_t max = client_->maxLocks();
    if (max <= 0) return;
    const auto wanted = static_cast<int64_t>(pairs_.size() - lockCursor_);
    if (client_->heldLocks() + wanted <= max) return;
    const std::string text = std::string(kPrefix) + "Refused to lock " + std::to_string(wanted) +
                             " resources: the client holds " +
                             std::to_string(client_->heldLocks()) + " and may hold at most " +
                             std::to_string(max) + " (setting \"local.max_client_locks\")";
    LOG4CPLUS_WARN(logger(), text);
    throw LockManagerException(text);
  }

  // Whether the holds before the lock cursor went without the bunch: its client changed its
  // token or gave back every hold since the bunch stopped.
  bool stale() const {
    return client_->releases() != pausedReleases_ || client_->token() != pausedToken_;
  }
  void notePause() {
    pausedReleases_ = client_->releases();
    pausedToken_ = client_->token();
  }

  // Gives back the pairs from `from` up to the lock cursor (taken by a call that failed),
  // best effort: the failure that ended the call is what the caller hears of.
  void giveBack(std::size_t from, IdList& awakened) {
    IdList woken;
    for (std::size_t at = from; at != lockCursor_; ++at) {
      try {
        if (container_->unlockType(pairs_[at]->first, *client_, pairs_[at]->second, woken) ==
            UNLOCKED)
          client_->countLocks(-1);
        awakened.insert(awakened.end(), woken.begin(), woken.end());
      } catch (...) {
      }
    }
    lockCursor_ = from;
  }

  void summary(LockManagerResult result) {
    auto& log = logger();
    if (!log.isEnabledFor(log4cplus::INFO_LOG_LEVEL)) return;
    // Built as a plain string: a stream of its own per line costs more than the rest of a lock.
    std::string pairs;
    for (const auto& pair : requests_) {
      if (!pairs.empty()) pairs += ", ";
      pairs.append(pair.first).append(": ").append(multiLockTypeToString(pair.second));
    }
    LOG4CPLUS_INFO(log, kPrefix << "Bunch {" << pairs << "} " << resultToString(result)
                                << " by token " << client_->token());
  }

  Container* container_;
  const Requests requests_;
  // The pairs of requests_ in its order, walked by position: a step is an increment, not a
  // walk of the set's tree (a call into the library, cold after a sleep).
  std::vector<const typename Requests::value_type*> pairs_;
  // The position of the pair a blocking lock resumes at.
  std::size_t lockCursor_ = 0;
  // Where the last tryLock was refused (pairs_.size(): it was not).
  std::size_t refusedAt_ = 0;
  // The client's token and count of releases when the bunch stopped before its last pair.
  std::string pausedToken_;
  uint64_t pausedReleases_ = 0;
  std::shared_ptr<ClientInfo> client_;
  // Where the container found the record of the pair at each position last time.
  std::vector<typename Container::RecordHint> hints_;
  // The ids a release of a pair after the first hands out, before they join the caller's list.
  IdList woken_;
};

}  // namespace latchd
