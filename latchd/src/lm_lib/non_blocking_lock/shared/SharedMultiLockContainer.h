// SharedMultiLockContainer: the one record in the shared segment, named "SharedLockContainer",
// that maps every resource name in use to its NonBlockMultiLock::MultiLock, and through which
// every lock client of the machine takes and gives back locks.
//
// Processes are serialised with lock files only: "container.lock" (shared for operations on
// one record, exclusive for adding or removing records) and each resource's own lock
// (exclusive, around everything an operation reads and changes in that record and tells the
// detector about it). The container is the only owner of the resource lock and takes it once
// per operation; the records take no lock. Under the exclusive container lock no resource lock
// is needed. Lock order: container lock, resource lock, the deadlock detector's lock, the
// segment's allocation lock. No operation is called while the caller holds the container lock
// itself, and an object is used by one thread at a time.
//
// Failures leave the public operations as members of the LockManagerException family only: a
// deadlock reported by the detector as DeadlockException, a lock file that cannot be opened or
// locked and an exhausted segment as SystemException (with the text of the failure); file
// locks are released on the way out, changes already made stay, and a wake list keeps the ids
// appended so far. An edge the detector does not know is only logged. A lock type outside
// 0..3 raises InvalidArgumentException before anything is touched.
#pragma once

#include "SharedTypes.h"
#include "deadlock_detector/DeadlockDetector.h"
#include "deadlock_detector/DeadlockDetectorPort.h"
#include "korvel/ipc/FileLock.h"
#include "latchd/ClientInfo.h"
#include "latchd/LockInfo.h"
#include "latchd/LockManagerResult.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/container/map.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace log4cplus {
class Logger;
}

class LM_LIB_EXPORT SharedMultiLockContainer {
 public:
  using Record = NonBlockMultiLock::MultiLock<SharedTypes>;
  using ResourceMap =
      boost::container::map<SharedTypes::string, Record, NonBlockMultiLock::ByteLess,
                            SharedTypes::allocator<std::pair<const SharedTypes::string, Record>>>;
  // Client ids to wake, in the order the releases handed them out; may repeat an id.
  using WakeList = std::vector<std::string>;
  using Dump = std::map<std::string, LockInfo>;

  // The process's hold on "container.lock", shared, exclusive or not held; released when
  // destroyed. The process keeps one descriptor of the file open; as a lock belongs to the
  // open file, the threads of the process take turns on it: an object excludes the other
  // threads from its construction to its destruction.
  class LM_LIB_EXPORT ContainerLock {
   public:
    ContainerLock();
    ~ContainerLock();
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;
    void lockShared();
    void lockExclusive();
    // Releases whichever mode is held, and the resource lock with it; nothing when none is.
    void release();
    bool exclusive() const { return mode_ == kExclusive; }

    // The resource's lock, held while this object holds the container lock: a one-byte range,
    // at a hash of the name, of the same file. One at a time; given back by unlockResource or
    // with the container lock. Two names of one hash share the lock, which only makes two
    // short record operations wait for each other. The system releases it when the process
    // dies, like the container lock.
    void lockResource(const std::string& name);
    void unlockResource();

    // Where a resource's byte lies in "container.lock" (never 0, the container lock's own).
    static uint64_t resourceOffset(const std::string& name);
    // Whether anyone, this process included, holds the resource's lock now (tests and
    // diagnostics: the answer may be stale at once).
    static bool resourceHeld(const std::string& name);

   private:
    enum Mode { kNone, kShared, kExclusive };
    void take(Mode mode);
    std::unique_lock<std::mutex> threads_;
    Mode mode_ = kNone;
    bool linked_ = false;
    bool resourceHeld_ = false;
    uint64_t resourceOffset_ = 0;
  };

  explicit SharedMultiLockContainer(const SharedTypes::allocator<void>& allocator);
  SharedMultiLockContainer(const SharedMultiLockContainer&) = delete;
  SharedMultiLockContainer& operator=(const SharedMultiLockContainer&) = delete;

  static const char* sharedName() { return "SharedLockContainer"; }
  static log4cplus::Logger logger();

  // Installs the deadlock detector port of this process; nullptr (the default) reports to
  // `deadlockDetector`, which "deadlock.check_period" switches on.
  // The port must outlive every container operation that may call it.
  static void setDeadlockDetector(DeadlockDetectorPort* port);

  // The record of `name`, created empty when missing. `containerLock` is held shared on
  // entry; after a creation attempt it is held exclusively.
  Record& findOrCreate(const char* name, ContainerLock& containerLock);
  // Erases the record of `name` if it is empty, under `containerLock` taken exclusively (not
  // held on entry, released on return).
  void erase(const char* name, ContainerLock& containerLock);

  // Records left without holders and waiters stay (idle) for the next lock of their name. They
  // go in every unlockAllByToken sweep, when a release finds more than this many of them, and
  // when the segment is too full for a new record.
  static constexpr int32_t kIdleRecordLimit = 256;

  LockManagerResult getState(const char* name, const ClientInfo& client);
  // Appends every owner token of `name`, in byte-wise order; `type` does not narrow the list.
  void getOwners(const char* name, std::vector<std::string>& tokens, MultiLockTypes type);
  // Every record, idle ones included, by name. With `takeLock` the container lock is held
  // exclusively; without it each record is still read under the shared container lock and
  // its own resource lock.
  Dump dump(bool takeLock);

  // LOCKED or CANNOT_LOCK; never waits for a held resource. Without `tryLock` a refused client
  // is recorded as waiting and named in the wake list of the next release.
  LockManagerResult lock(const char* resource, const ClientInfo& client, MultiLockTypes type,
                         bool tryLock);
  // Gives back one hold of `type`: UNLOCKED or NOT_LOCKED. `wake` is emptied, then filled.
  LockManagerResult unlockType(const char* resource, const ClientInfo& client, MultiLockTypes type,
                               WakeList& wake);
  // Gives back every hold of the client's token on `resource`.
  LockManagerResult unlock(const char* resource, const ClientInfo& client, WakeList& wake);
  // Gives back every hold of the client's token everywhere, and removes every empty record.
  // A release leaves an empty record in place (idle) unless the call made it.
  void unlockAllByToken(const ClientInfo& client, WakeList& wake);

  ResourceMap resources;
  DeadlockDetector deadlockDetector;
  // How many records are empty; exact after every sweep, kept up to date by the operations
  // (a failure in the middle of one may leave it off until the next sweep).
  std::atomic<int32_t> idleRecords{0};

 private:
  static DeadlockDetectorPort* detector();
  // The caller holds the container lock exclusively.
  void eraseLocked(const char* name);
  std::size_t eraseIdleRecords();
  // The caller holds the record's resource lock.
  void noteEmptiness(bool emptyBefore, bool emptyAfter);
  // After a release that left the record `empty`: erases it when this call made it, and sweeps
  // the idle records when there are too many.
  void finishRelease(const char* name, bool empty, ContainerLock& containerLock);
  static std::atomic<DeadlockDetectorPort*> detector_;
};
