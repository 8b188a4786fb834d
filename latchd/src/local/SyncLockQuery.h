// SyncLockQuery: the lock query of a local client. Its bunch does the per-pair work on the
// shared container; a blocking lock sleeps on the client's wait object in the sleepers'
// storage, woken at once by a releaser. Every 10 ms of waiting, woken or not, it looks through
// pidfds whether a holder's process has ended, and then (or after each full second without a
// wake-up) checks whether the holders of the contested resource still live, releasing the
// locks of dead ones. A request refused as a deadlock looks at the tokens on the cycle the same
// way: a dead process is no member of a cycle, so the locks and waits of a token that no live
// process holds are released and the request goes on; the refusal stands only for a cycle of
// live tokens. A try-lock refused by the hold of a process that ended (which nobody waiting
// has cleared) clears it the same way and tries again.
//
// A query reaches the segment through its client's mapping, which it does not keep: once its
// client is released, every operation fails with LockManagerException. So does every operation
// in a forked child of the process that made the query (see SyncExecutorClient.h).
#pragma once

#include "SharedTypes.h"
#include "SyncSleepersStorage.h"
#include "authorizer/Authorizer.h"
#include "latchd/ClientInfo.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockQueryInterface.h"
#include "latchd/LockRequestSet.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/LockBunch.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace latchd {

class SyncLockQuery : public LockQueryInterface {
 public:
  SyncLockQuery(const LockRequestSet& requests, const std::shared_ptr<ClientInfo>& client,
                SharedMultiLockContainer* container, SyncSleepersStorage* sleepers,
                const std::shared_ptr<Authorizer>& authorizer,
                const std::weak_ptr<Storage>& mapping);
  ~SyncLockQuery() override;

  LockManagerResult lock(const std::string& note) override;
  LockManagerResult tryLock(const std::string& note) override;
  LockManagerResult unlock() override;

  // The refusal of a client or query inherited by a forked child of process `owner`.
  static std::string inheritedClientText(int32_t owner);

  // How long one wait lasts before the holders are checked.
  static void TEST_setWaitSlice(std::chrono::milliseconds slice);
  // How many waits of this process's queries have run out (the slice passed without a wake-up).
  static unsigned long long TEST_expiredWaits();
  // How many of those found the waiter's grant possible while no release had named it (the
  // store's record of a lost wake-up).
  static unsigned long long TEST_lostWakeUps();

 private:
  // Throws once the client is gone (its mapping with it), and in a forked child.
  void requireMapping() const;
  // Whether `event` lies whole and aligned inside this process's mapping of the segment.
  bool inSegment(const WaitEvent* event) const;
  // A query stopped half-way by a refusal goes on only with its earlier holds still its own
  // (LockBunch::resume); the waiters a give-back lets in are woken.
  void resume();
  // Releases the locks of every dead holder of the resource the bunch stopped at.
  void clearDeadHolders();
  // When no live process holds `token` (the registry's check, which removes its dead clients):
  // releases every lock and wait of it, wakes who waited for them and returns true.
  bool releaseIfDead(const std::string& token);
  // A refusal as a deadlock: releases the tokens on its cycle that no live process holds (as
  // a waiter does for dead holders); true when one was, so that the request may go on.
  bool clearDeadMembers(const DeadlockException& refusal);
  // A refused try-lock: releases the tokens holding the refusing resource that no live
  // process holds; true when one was.
  bool clearDeadRefusers();
  // How often one call clears dead members of a cycle and tries again (each round releases at
  // least one dead token, so this bounds only what processes dying meanwhile can add).
  static constexpr int kDeadCycleRounds = 64;
  LockManagerResult waitForLocks(const std::string& note);

  std::shared_ptr<ClientInfo> client_;
  LockBunch<SharedMultiLockContainer> bunch_;
  SyncSleepersStorage* sleepers_;
  SharedMultiLockContainer* container_;
  std::shared_ptr<Authorizer> authorizer_;
  std::weak_ptr<Storage> mapping_;
  // The process that made the query, and its fork generation.
  int32_t owner_;
  uint64_t generation_;
  // Ids to wake after an attempt that failed and gave back what it took.
  std::vector<std::string> pendingWake_;
  // The ids a release wakes. The list is kept from one release to the next so that it is made
  // once; its ids are given back right after the wake: kept until the next release, they were
  // freed there cold, ahead of that release's wake.
  std::vector<std::string> released_;
  // The wait objects a release signals (the waiters it lets in that left one in the store).
  std::vector<WaitEvent*> signalled_;
  // The segment as this process maps it: a wait object named by a record is signalled only
  // inside it, so that a record damaged by another writer of the store never makes this
  // process write elsewhere.
  std::uintptr_t segmentStart_ = 0;
  std::size_t segmentSize_ = 0;
};

}  // namespace latchd
