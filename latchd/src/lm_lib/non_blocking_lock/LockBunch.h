// LockBunch: the (resource name, lock type) pairs one lock query takes and gives back together
// for one client, walked in the set's order (names byte-wise, then type) against the shared
// container, the one global order of every bunch of every process.
//
// A blocking lock that has to stop at a pair remembers it and resumes there next time, the
// pairs before it staying held; a failed try-lock gives back what it took. A bunch never
// waits and never wakes anyone: it hands the ids of the clients to wake to its caller.
// Destroying a bunch releases nothing. Used by one thread at a time; exceptions of the
// container pass through unchanged.
#pragma once

#include "latchd/ClientInfo.h"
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

class PositionHolder {
 public:
  // Pairs before the lock cursor.
  virtual int lockPosition() = 0;
  // Pairs before the unlock cursor.
  virtual int unlockPosition() = 0;
  virtual ~PositionHolder() = default;
};

template <class Container>
class LockBunch : public PositionHolder {
 public:
  using Requests = LockRequestSet;
  using IdList = std::vector<std::string>;

  LockBunch(const Requests& requests, const std::shared_ptr<ClientInfo>& client,
            Container* const& container)
      : container_(container),
        requests_(requests),
        lockCursor_(requests_.begin()),
        unlockCursor_(requests_.begin()),
        client_(client) {
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Creating new lock bunch. Client : " << client_->id());
  }
  LockBunch(const LockBunch&) = delete;
  LockBunch& operator=(const LockBunch&) = delete;

  ~LockBunch() override {
    try {
      LOG4CPLUS_TRACE(logger(), kPrefix << "Lock bunch destructor. Client : " << client_->id());
    } catch (...) {
    }
  }

  // Looked up once: every handle of a name is the same logger, which the hierarchy keeps for
  // the life of the process (a look-up takes the hierarchy's lock on every lock and unlock).
  static const log4cplus::Logger& logger() {
    static const log4cplus::Logger* const shared =
        new log4cplus::Logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("lock_bunch")));
    return *shared;
  }

  LockManagerResult lock() {
    LockManagerResult result = LOCKED;
    const auto& log = logger();
    while (lockCursor_ != requests_.end()) {
      const auto& pair = *lockCursor_;
      LOG4CPLUS_DEBUG(log, kPrefix << "Locking resource " << pair.first << ". Client: id = "
                                   << client_->id() << ", token = " << client_->token()
                                   << ". lock type = " << multiLockTypeToString(pair.second));
      const LockManagerResult r =
          container_->lock(pair.first.c_str(), *client_, pair.second, false);
      if (r != LOCKED) {
        LOG4CPLUS_DEBUG(log, kPrefix << "Resource " << pair.first << " wasn't successfully locked");
        result = r;
        break;
      }
      ++lockCursor_;
    }
    if (lockCursor_ == requests_.end()) lockCursor_ = requests_.begin();
    summary(result);
    return result;
  }

  LockManagerResult tryLock(IdList& awakened) {
    LockManagerResult result = LOCKED;
    const auto& log = logger();
    while (lockCursor_ != requests_.end()) {
      const auto& pair = *lockCursor_;
      LOG4CPLUS_DEBUG(log, kPrefix << "LockBunch trylock. Resource = " << pair.first
                                   << ", lockType = " << multiLockTypeToString(pair.second));
      result = container_->lock(pair.first.c_str(), *client_, pair.second, true);
      if (result != LOCKED) {
        LOG4CPLUS_DEBUG(log, kPrefix << "Resource " << pair.first << " wasn't successfully locked");
        break;
      }
      ++lockCursor_;
    }
    awakened.clear();
    if (result != LOCKED) {
      IdList woken;
      for (auto it = requests_.begin(); it != lockCursor_; ++it) {
        if (container_->unlockType(it->first.c_str(), *client_, it->second, woken) != UNLOCKED) {
          const std::string text =
              std::string(kPrefix) + "Not locked resource " + it->first + ", but must be locked.";
          LOG4CPLUS_WARN(log, text);
          throw LockManagerException(text);
        }
        awakened.insert(awakened.end(), woken.begin(), woken.end());
      }
    }
    lockCursor_ = requests_.begin();
    summary(result);
    return result;
  }

  LockManagerResult unlock(IdList& awakened) {
    LockManagerResult result = UNLOCKED;
    awakened.clear();
    const auto& log = logger();
    IdList woken;
    for (unlockCursor_ = requests_.begin(); unlockCursor_ != requests_.end(); ++unlockCursor_) {
      const auto& pair = *unlockCursor_;
      LOG4CPLUS_DEBUG(log, kPrefix << "Unlocking by lock type. Resource = " << pair.first
                                   << ". Client: id = " << client_->id()
                                   << ", token = " << client_->token()
                                   << ". lockType = " << multiLockTypeToString(pair.second));
      if (container_->unlockType(pair.first.c_str(), *client_, pair.second, woken) == NOT_LOCKED) {
        LOG4CPLUS_DEBUG(log, kPrefix << "Resource " << pair.first << " haven't been locked");
        result = NOT_LOCKED;
      }
      awakened.insert(awakened.end(), woken.begin(), woken.end());
    }
    lockCursor_ = requests_.begin();
    summary(result);
    return result;
  }

  // The tokens of every holder of the resource under the lock cursor.
  void currentOwners(IdList& owners) {
    if (lockCursor_ == requests_.end()) return;
    container_->getOwners(lockCursor_->first.c_str(), owners, lockCursor_->second);
  }

  int lockPosition() override {
    return static_cast<int>(
        std::distance(requests_.begin(), Requests::const_iterator(lockCursor_)));
  }
  int unlockPosition() override {
    return static_cast<int>(
        std::distance(requests_.begin(), Requests::const_iterator(unlockCursor_)));
  }

 private:
  static constexpr const char* kPrefix = "[LockBunch] ";

  void summary(LockManagerResult result) {
    const auto& log = logger();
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
  typename Requests::const_iterator lockCursor_;
  typename Requests::const_iterator unlockCursor_;
  std::shared_ptr<ClientInfo> client_;
};
