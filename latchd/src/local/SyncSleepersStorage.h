// SyncSleepersStorage: the record "SharedSleepers" in the shared segment through which a
// blocked lock client sleeps and is woken by whoever releases what it waits for, in any
// process. It maps each client id that has waited to that client's wait object; the entry
// stays from the client's first wait until the client is released (or its process ended), so
// a wait neither makes nor drops anything in the segment once the entry is there.
//
// A wait object is never given back to the segment: the object of a removed entry goes to the
// record's free list, and the next new entry takes it from there. So a pointer to one stays
// valid for as long as the segment lives: a lock record keeps the pointer its waiter gave, and
// a release signals the waiter through it without a look-up by id (and without this record's
// lock). A pointer kept past its client's end reaches the object's next user, whom it wakes
// for nothing: a waiter looks at what it waits for after every wake-up anyway. The objects
// never outnumber the entries there were at once.
//
// A wait object is an event count (WaitEvent, a futex in the segment): the waiter reads the
// count before it tries its locks and sleeps until the count moves on; a releaser bumps it.
// Nothing is held while waiting, so a waiter that dies in its wait, or an entry left by a dead
// client, can never block a releaser, and a signal given after the waiter's attempt is never
// lost. The map is read and changed under the record's own lock, a robust process-shared mutex
// kept in the record (no file is opened to wake a waiter); a holder that dies leaves the map as
// whole (SlotMap.h: every change of the map is one atomic store) and the next taker goes on
// with it; a death between the map's change and the free list's loses at most one wait object
// (never one object in two places). That lock is never held while anything else is
// waited for but the segment's allocation lock. Who may take it is who may write the segment:
// the accounts of the store's group.
//
// Failures: an exhausted segment leaves as the LockManagerException family (SystemException);
// the lock is released on the way out.
#pragma once

#include "SharedTypes.h"
#include "SlotMap.h"
#include "WaitEvent.h"
#include "korvel/ipc/RobustMutex.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/interprocess/offset_ptr.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace latchd {

namespace SyncExecutorUtils {
// One client's wait object, made anonymous in the segment and never freed.
struct SleepPair {
  WaitEvent event;
  // The next object of the free list, while this one is on it.
  boost::interprocess::offset_ptr<SleepPair> next;
};
}  // namespace SyncExecutorUtils

// Valid for the life of the segment mapping (see the head of the file).
using SleepPairPtr = SyncExecutorUtils::SleepPair*;

class SyncSleepersStorage {
 public:
  using ShmString = SharedTypes::string;
  using PairOffset = boost::interprocess::offset_ptr<SyncExecutorUtils::SleepPair>;
  // Client id to its wait object, kept as an offset from this record (an offset pointer would
  // not survive the table's bytewise moves).
  using Map = SlotMap<ClientKey, uint64_t>;

  static const char* sharedName() { return "SharedSleepers"; }

  explicit SyncSleepersStorage(const SharedTypes::allocator<void>& allocator);
  SyncSleepersStorage(const SyncSleepersStorage&) = delete;
  SyncSleepersStorage& operator=(const SyncSleepersStorage&) = delete;

  SharedTypes::allocator<void> getAllocator() const;

  // The wait object registered under `id`, registered now when absent (with an object from the
  // free list when it has one). A registered id costs no allocation.
  SleepPairPtr addSleeper(std::string_view id);
  SleepPairPtr addSleeper(const ShmString& id) { return addSleeper(view(id)); }
  // Forgets the entry of `id`, its object going to the free list; an absent id changes nothing.
  void removeSleeper(std::string_view id);
  void removeSleeper(const ShmString& id) { removeSleeper(view(id)); }
  // Signals the wait object of each listed id, in order (an id listed twice is signalled
  // twice); an id without an entry is logged on the root logger at INFO and skipped. An empty
  // list takes no lock. True when a sleeping waiter was woken in the kernel.
  bool notifyAll(const std::vector<std::string>& ids);

  // Entries in the map, and objects on the free list, for tests.
  std::size_t TEST_size();
  std::size_t TEST_spare();

 private:
  friend class SleepersLock;
  static std::string_view view(const ShmString& id) { return {id.data(), id.size()}; }
  // Drops the entries of clients whose process has ended (a waiter killed in its wait leaves
  // its entry behind); the caller holds the record's lock.
  void purgeDead();
  // Puts the object of an entry that goes on the free list; the caller holds the record's lock.
  void keepSpare(SyncExecutorUtils::SleepPair* pair);

  SyncExecutorUtils::SleepPair* pairAt(uint64_t offset) {
    return reinterpret_cast<SyncExecutorUtils::SleepPair*>(reinterpret_cast<char*>(this) + offset);
  }
  uint64_t offsetOf(const SyncExecutorUtils::SleepPair* pair) const {
    return static_cast<uint64_t>(reinterpret_cast<const char*>(pair) -
                                 reinterpret_cast<const char*>(this));
  }

  korvel::ipc::RobustMutex mutex_;
  SharedTypes::allocator<void> allocator_;
  Map sleepers_;
  // The map size at which the next purge runs; doubles with the live entries, so purging
  // costs a constant share of the registrations.
  uint32_t purgeAt_ = kFirstPurge;
  static constexpr uint32_t kFirstPurge = 32;
  // The objects of removed entries, linked through SleepPair::next.
  PairOffset spare_;
};

}  // namespace latchd
