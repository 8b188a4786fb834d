// SharedMultiLockContainer: the one record in the shared segment, named "SharedLockContainer",
// that maps every resource name in use to its NonBlockMultiLock::MultiLock, and through which
// every lock client of the machine takes and gives back locks.
//
// Processes and threads are serialised by the container's stripes: kStripes robust
// process-shared mutexes kept in the container itself. A taker that has waited 200 us for its
// stripe claims the stripe's turn, and others step back until it has had the stripe: no process
// waits for a stripe while others keep taking it (a claim of a dead process is taken over). A name
// belongs to the stripe at a hash of it, and its record lives in that stripe's own map. An
// operation on one record holds its name's stripe around everything it reads and changes in the
// record and tells the detector about it, the record's creation and erasure included; the sweeps
// (the exclusive hold) take every stripe, in index order; the clean-up of a token and a reader of
// every record without the exclusive hold (dump) take the stripes one at a time, in index order.
// Each stripe keeps an index of its records by token and by waiting client (TokenIndex.h), so
// that a token's clean-up visits its own records only, a few at a time per hold of a stripe.
// Why this is enough:
//  - A stripe's map (which records it has) changes only under that stripe, and everyone who
//    walks or searches it holds that stripe: no walk meets a change. Making the record of a new
//    name waits for nobody but the takers of its own stripe.
//  - A record is read or changed only under its name's stripe or under every stripe, so two
//    operations on one record never overlap; names sharing a stripe only wait for each other.
//  - A stripe is a pthread mutex: it excludes the threads of one process as well as other
//    processes, and it is robust: when its owner dies the kernel hands it to the next taker,
//    who marks it consistent and goes on with the record as the dead owner left it (as the
//    system released a dead holder's file lock before). So a SIGKILLed process inside an
//    operation stops nobody.
//  - What it left is whole: a stripe's map and a record's owners and waiters are slot tables
//    (SlotMap.h) whose every change is one store, so the death leaves each change made or not;
//    a record's name and its tables live out of line, built before the one store that
//    publishes them into the stripe's map and given back after the one that takes them out.
//    What the stripe and its records derive from those tables (counts, totals, queue links)
//    the next taker makes again (repairStripe, found by the stripe's `inside` mark). A death
//    between an allocation and its publication, or between a removal and the release of the
//    memory, leaves that memory unused: the only cost.
//  - No cycle of waits: stripes are only ever waited for in increasing index order (a
//    record operation holds one and waits for nothing more, a dump holds one at a time, the
//    exclusive hold is taken from nothing upwards), and a hold is never upgraded: it is given
//    back before the exclusive one is taken.
//  - Fork: the stripes live in the segment and belong to threads, so a child inherits no
//    hold; no operation spans a fork.
// Nothing of this is a system call when uncontended. No operation is called while the caller
// holds a ContainerLock itself, and an object is used by one thread at a time. Lock order:
// stripes, the deadlock detector's lock, the segment's allocation lock.
//
// Failures leave the public operations as members of the LockManagerException family only: a
// deadlock reported by the detector as DeadlockException, a stripe that cannot be taken and an
// exhausted segment as SystemException (with the text of the failure); stripes are released
// on the way out, changes already made stay, and a wake list keeps the ids
// appended so far. An edge the detector does not know is only logged. A lock type outside
// 0..3 raises InvalidArgumentException before anything is touched.
#pragma once

#include "KeyedHash.h"
#include "SharedTypes.h"
#include "SlotMap.h"
#include "TokenIndex.h"
#include "deadlock_detector/DeadlockDetector.h"
#include "deadlock_detector/DeadlockDetectorPort.h"
#include "korvel/ipc/RobustMutex.h"
#include "latchd/ClientInfo.h"
#include "latchd/LockInfo.h"
#include "latchd/LockManagerResult.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/interprocess/offset_ptr.hpp>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace log4cplus {
class Logger;
}

namespace latchd {

class LM_LIB_EXPORT SharedMultiLockContainer {
 public:
  using Record = NonBlockMultiLock::MultiLock<SharedTypes>;
  // A stripe's records by a hash of their names: each entry names the record's block (a
  // RecordBlock: the record, then its name), as an offset from the container.
  struct NameHash {
    uint64_t value;
    uint64_t hash() const { return value; }
  };
  using ResourceMap = SlotMap<NameHash, uint64_t>;
  // Client ids to wake, in the order the releases handed them out; may repeat an id.
  using WakeList = std::vector<std::string>;
  using Dump = std::map<std::string, LockInfo>;

  // Names that share a stripe wait for each other, and a taker preempted under its stripe
  // keeps the others of that stripe out until it runs again: two processes on colliding names
  // get about half of what one alone gets under load. Of 64 names busy at once, on 256 stripes
  // about 8 pairs share a stripe and three on one stripe are rare (0.6 on average; on 64
  // stripes 31 pairs and 10 threes); the cost is the walk of every stripe by the exclusive hold
  // (a token's clean-up).
  static constexpr uint32_t kStripes = 256;

  // Where a caller found a record last time, kept by the caller (one per name it uses, in its
  // own process): used again while no record of its stripe was added or removed since, which
  // the stripe, held for the operation, keeps from happening meanwhile. Saves the look-up by name.
  // It also keeps where the record's owner entry of the caller's token was (Record::OwnerHint).
  // A hint also keeps the stripe of its name (a hint serves one name), hashed once, and the
  // configuration generation under which the name was last found to fit (plus one; 0: never).
  struct RecordHint {
    Record* record = nullptr;
    uint64_t shape = 0;
    Record::OwnerHint owner;
    int32_t stripe = -1;
    uint64_t checkedIn = 0;
  };

  // A hold on the container's stripes: one record's, shared, exclusive or none; released when
  // destroyed.
  class LM_LIB_EXPORT ContainerLock {
   public:
    explicit ContainerLock(SharedMultiLockContainer& container) : container_(container) {}
    ~ContainerLock();
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;
    // The stripe of `name`: enough to find its record and to read and change it.
    void lockRecord(const std::string& name) { lockStripe(container_.stripeOf(name)); }
    // The same, by the stripe of the name.
    void lockStripe(uint32_t stripe);
    // Every stripe.
    void lockExclusive();
    // Releases whichever hold is taken, the resource's with it; nothing when none is.
    void release();
    bool exclusive() const { return mode_ == kExclusive; }
    // Whether a findOrCreate under this hold added the record it gave.
    bool madeRecord() const { return madeRecord_; }

    // The mutex of that stripe (tests and diagnostics).
    static korvel::ipc::RobustMutex& stripeMutex(SharedMultiLockContainer& container,
                                                 const std::string& name);

   private:
    friend class SharedMultiLockContainer;
    enum Mode { kNone, kRecord, kExclusive };
    void take(uint32_t stripe);
    // take(): the stripe's last holder died inside an operation; the stripe is held.
    void repair(uint32_t stripe);
    // The stripe was held when asked for: waits for it in turn.
    void takeInTurn(uint32_t stripe);
    void give(uint32_t stripe) noexcept;
    SharedMultiLockContainer& container_;
    Mode mode_ = kNone;
    uint32_t stripe_ = 0;  // kRecord: the one held
    uint32_t taken_ = 0;   // kExclusive: stripes 0 .. taken_ - 1 are held
    bool madeRecord_ = false;
  };

  explicit SharedMultiLockContainer(const SharedTypes::allocator<void>& allocator);
  ~SharedMultiLockContainer();
  SharedMultiLockContainer(const SharedMultiLockContainer&) = delete;
  SharedMultiLockContainer& operator=(const SharedMultiLockContainer&) = delete;

  static const char* sharedName() { return "SharedLockContainer"; }
  // Not const: the logging macros copy a const logger (two atomic reference-count changes
  // for every line, printed or not) and take a non-const one by reference.
  static log4cplus::Logger& logger();

  // Installs the deadlock detector port of this process; nullptr (the default) reports to
  // `deadlockDetector`, which "deadlock.check_period" switches on.
  // The port must outlive every container operation that may call it.
  static void setDeadlockDetector(DeadlockDetectorPort* port);

  // The record of `name` (of `stripe`), created empty when missing. `containerLock` holds the
  // stripe on entry, and still does on return unless the segment was too full for the record:
  // then it holds every stripe, taken to sweep idle records. A valid `hint` is taken as it is;
  // it is set to what was found.
  Record& findOrCreate(const char* name, uint32_t stripe, ContainerLock& containerLock,
                       RecordHint* hint = nullptr);
  // The record of `name`, null when it has none. The caller keeps every other operation on the
  // name out (tests and diagnostics).
  Record* find(std::string_view name);
  // How many records there are, idle ones included (tests and diagnostics, as find).
  std::size_t recordCount() const;
  // Checks the name (once per configuration generation and hint) and gives its stripe, hashed
  // once per hint.
  uint32_t checkedStripe(const std::string& name, RecordHint* hint) const;
  // The stripe of a name: the same in every process, another in every store (keyedHash under
  // the segment's key, so that nobody can pick names that all land on one stripe).
  uint32_t stripeOf(std::string_view name) const {
    static_assert(kStripes == 256, "the stripe is the hash's top byte");
    return static_cast<uint32_t>(nameHash(name) >> 56);
  }
  // Erases the record of `name` if it is empty, under `containerLock` taken on its stripe (not
  // held on entry, released on return).
  void erase(const char* name, ContainerLock& containerLock);

  // Records left without holders and waiters stay (idle) for the next lock of their name. They
  // go when the segment is too full for a new record (a token's release erases only the records
  // it leaves empty itself); those of a stripe go when a release on it finds more than this
  // many in all and more than the stripe's share on it. A release counts them only when its stripe
  // holds more than its share of them, and more than when they were last counted (the count reads
  // every stripe's line).
  static constexpr int32_t kIdleRecordLimit = 256;
  // No record is made while less than 1/kReservedShare of the segment is free.
  static constexpr std::size_t kReservedShare = 8;

  LockManagerResult getState(const char* name, const ClientInfo& client);
  // Whether the client's token holds `type` on `resource` (false for a name without a record;
  // none is made).
  bool holds(const std::string& resource, const ClientInfo& client, MultiLockTypes type);
  // Appends every owner token of `name`, in byte-wise order; `type` does not narrow the list.
  void getOwners(const char* name, std::vector<std::string>& tokens, MultiLockTypes type);
  // Appends the process of each owner's last grant on `name` (nothing for a name without a
  // record; none is made).
  void getOwnerPids(const char* name, std::vector<int32_t>& pids);
  // Whether the client waits on `name` with its grant possible and no release named it since
  // it was last refused (MultiLock::sleptThroughGrant); false for a name without a record.
  bool sleptThroughGrant(const char* name, const ClientInfo& client);
  // Every record, idle ones included, by name. With `takeLock` the container lock is held
  // exclusively; without it each record is still read under the shared hold and its own
  // stripe.
  Dump dump(bool takeLock);

  // LOCKED or CANNOT_LOCK; never waits for a held resource. Without `tryLock` a refused client
  // is recorded as waiting, with `event` as its wait object when given, and named in the wake
  // list of the next release. A request refused as a deadlock leaves the queue, and the waiters
  // its leaving lets in are appended to `wake` (when given) before DeadlockException leaves.
  LockManagerResult lock(const char* resource, const ClientInfo& client, MultiLockTypes type,
                         bool tryLock, WakeList* wake = nullptr, RecordHint* hint = nullptr,
                         WaitEvent* event = nullptr);
  LockManagerResult lock(const std::string& resource, const ClientInfo& client, MultiLockTypes type,
                         bool tryLock, WakeList* wake = nullptr, RecordHint* hint = nullptr,
                         WaitEvent* event = nullptr);
  // Gives back one hold of `type`: UNLOCKED or NOT_LOCKED. `wake` is emptied, then filled. With
  // `events`, the waiters let in that gave a wait object are appended there instead of to
  // `wake`: the caller signals them once the call has returned (the record's stripe given back).
  LockManagerResult unlockType(const char* resource, const ClientInfo& client, MultiLockTypes type,
                               WakeList& wake, RecordHint* hint = nullptr,
                               std::vector<WaitEvent*>* events = nullptr);
  LockManagerResult unlockType(const std::string& resource, const ClientInfo& client,
                               MultiLockTypes type, WakeList& wake, RecordHint* hint = nullptr,
                               std::vector<WaitEvent*>* events = nullptr);
  // Gives back every hold of the client's token on `resource`.
  LockManagerResult unlock(const char* resource, const ClientInfo& client, WakeList& wake);
  // Gives back every hold of the client's token everywhere and ends every wait of the client
  // (its parked entries and the token's idle owner entries go too), visiting only the records
  // the stripes' indexes list for either; removes those of them left empty. One stripe at a
  // time, a few records per hold; each record's change told to the detector under its stripe.
  // A release leaves an empty record in place (idle) unless the call made it.
  void unlockAllByToken(const ClientInfo& client, WakeList& wake);

  // The index keys of a token's owner entries and of a client id's queue entries (keyedHash
  // under the store's key, each in a domain of its own).
  uint64_t ownerKey(std::string_view token) const;
  uint64_t waiterKey(std::string_view id) const;
  // How many owner and queue entries of the records their stripes' indexes do not list (0 when
  // the indexes are right); with `entries`, how many slots the indexes use in all. Takes each
  // stripe in turn (tests and diagnostics).
  std::size_t indexFaults(std::size_t* entries = nullptr);
  // The names of the records that the indexes list under the token's owner key or the id's
  // waiter key and that are still there (tests and diagnostics, as indexFaults).
  std::vector<std::string> indexedNames(const std::string& token, const std::string& id);

  DeadlockDetector deadlockDetector;
  // How many records are empty; exact after every sweep, kept up to date by the operations
  // (a failure in the middle of one may leave it off until the next sweep). Counted per
  // stripe, so that operations on names of different stripes share no counter.
  int32_t idleRecords() const;

  // The word of a claim of a stripe's turn by the process `pid` of this pid namespace that
  // started at `start` (korvel::ipc::processStartTime; 0: not known): its ProcessWord.
  static uint64_t turnOf(uint32_t pid, uint64_t start);

 private:
  // The tests' view of a stripe's turn.
  friend struct StripeTurnAccess;
  // A stripe's fields share no cache line with another stripe's nor with anything else of the
  // container: processes working on different stripes do not share lines. The segment's
  // allocator places the container at less than a line's alignment, so a line's room lies
  // before the first stripe, and each stripe takes three lines: its fields (one line's worth)
  // first, then its map, then room. Whatever the alignment, the lines of one stripe's fields and
  // map hold nothing of another stripe's.
  static constexpr std::size_t kLine = 64;
  struct Stripe {
    Stripe() {}
    ~Stripe() {}
    Stripe(const Stripe&) = delete;
    Stripe& operator=(const Stripe&) = delete;
    korvel::ipc::RobustMutex mutex;
    // The empty records of the stripe's names; changed under the stripe.
    int32_t idle = 0;
    // Set while a holder works under the stripe: found set by the next taker, the holder died
    // inside an operation.
    uint32_t inside = 0;
    // The process whose turn it is to take the stripe next (0: nobody's): a taker that has
    // waited for it 200 us claims the turn, and the others step back until it has had it, so
    // that a process taking the stripe again and again cannot keep a sleeping one out. One word
    // (turnOf(), a ProcessWord): the claimant's pid, pid namespace and a fold of when its
    // process started (0: not known), so that a claim left by a dead process whose pid another
    // process took since is told from a live one, a claim of another pid namespace is never
    // judged by this one's processes, and a claim and its start are made and taken back by one
    // store each (no half-made claim, no start of another claim read with it).
    std::atomic<uint64_t> turn{0};
    // The records of the stripe's names, made and destroyed by the container (the map needs
    // the segment's allocator).
    union {
      ResourceMap records;
    };
    // Moved on by every addition and removal of a record of the stripe (under it). Beside the
    // map it tells about: a hint found stale goes on to the map in the same line.
    uint64_t shape = 1;
    // The stripe's records by token and by waiting client, made and destroyed with the map.
    union {
      TokenIndex tokens;
    };
    // `idle` when the sum over every stripe was last read and found within the limit (0 after
    // a sweep): the sum is read again only past it. Read only once the stripe holds more idle
    // records than its share, so it lies apart from the fields above.
    int32_t idleLooked = 0;
    char padding[3 * kLine -
                 (sizeof(korvel::ipc::RobustMutex) + 2 * sizeof(int32_t) + 2 * sizeof(uint64_t) +
                  sizeof(ResourceMap) + sizeof(int32_t) + sizeof(TokenIndex))];
  };
  static_assert(sizeof(korvel::ipc::RobustMutex) + 2 * sizeof(int32_t) + sizeof(uint64_t) <=
                        kLine &&
                    sizeof(ResourceMap) + sizeof(uint64_t) + sizeof(int32_t) <= kLine &&
                    sizeof(Stripe) == 3 * kLine,
                "a stripe's fields fit one line, its map and shape another, and a stripe takes "
                "three");
  // A record and its name (the name's bytes follow the block, then a NUL).
  struct RecordBlock {
    explicit RecordBlock(const SharedTypes::allocator<void>& allocator) : record(allocator) {}
    Record record;
    uint64_t length = 0;
    const char* name() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view nameView() const { return {name(), static_cast<std::size_t>(length)}; }
  };
  boost::interprocess::offset_ptr<ShmSegmentManager> manager_;
  // The segment's hash key (ShmSegment::hashKeyOf), read once when the container is made.
  HashKey hashKey_;
  char beforeStripes_[kLine - sizeof(HashKey)] = {};
  Stripe stripes_[kStripes];

  // The port to tell, null when there is nothing to tell.
  DeadlockDetectorPort* detector() const;
  Record& findOrCreateByName(const char* name, uint32_t stripe, ContainerLock& containerLock);
  // The caller holds `stripe`, the stripe of `name`, or every stripe.
  void eraseLocked(const char* name, uint32_t stripe);
  // Every stripe's; the caller holds every stripe.
  std::size_t eraseIdleRecords();
  // The empty records of `stripe` (and, with `trimOwners`, the idle owner entries of the others):
  // how many of either went. The caller holds `stripe`.
  std::size_t eraseIdleRecordsOf(uint32_t stripe, bool trimOwners);
  // The record of `name` in `stripe`, null when it has none. The caller holds `stripe`.
  Record* recordIn(uint32_t stripe, std::string_view name);
  // The stripe map's entry of `name`, end() when it has none. The caller holds `stripe`.
  ResourceMap::iterator entryIn(uint32_t stripe, std::string_view name);
  // The keyed hash of a name: its top byte picks the stripe, its low bits the slot in the
  // stripe's map.
  uint64_t nameHash(std::string_view name) const { return keyedHash(hashKey_, name); }
  RecordBlock* blockAt(uint64_t offset) const;
  uint64_t offsetOf(const Record& record) const {
    return static_cast<uint64_t>(reinterpret_cast<const char*>(&record) -
                                 reinterpret_cast<const char*>(this));
  }
  // Lists the record of `entry` under the keys of its owner and queue entries; the caller holds
  // `stripe`.
  void indexRecord(uint32_t stripe, const ResourceMap::Slot& entry);
  // Takes the record of `entry` out of its keys' lists; the caller holds `stripe`.
  void unindexRecord(uint32_t stripe, const ResourceMap::Slot& entry);
  // After record.lock() (the owner table had `ownersBefore` entries before): lists the record
  // under the keys of the entries the call added. The caller holds `stripe`.
  void indexLock(uint32_t stripe, const std::string& name, Record& record, const ClientInfo& client,
                 std::size_t ownersBefore, bool queued);
  // unlockAllByToken on one stripe: a few of the keys' records per hold of the stripe.
  void releaseTokenIn(uint32_t stripe, const ClientInfo& client, const uint64_t (&keys)[2],
                      DeadlockDetectorPort* port, WakeList& wake);
  Record& recordOf(const ResourceMap::Slot& entry) const { return blockAt(entry.second)->record; }
  // A new record of `name` in `stripe` (which has none): built out of line, then published.
  Record& makeRecord(uint32_t stripe, std::string_view name);
  // Takes the record of the entry out of its stripe, then gives back its memory; the next
  // entry. The caller holds `stripe`.
  ResourceMap::iterator eraseRecord(uint32_t stripe, ResourceMap::iterator entry);
  void destroyBlock(RecordBlock* block);
  // A holder of `stripe` died inside an operation: the counts of the stripe's map and of its
  // records' tables are made again from their slots, and what each record derives from its
  // entries (queue links, totals, idle and parked counts: MultiLock::repair) and the stripe's
  // idle count from its records; hints to them are not used again. The caller holds the stripe.
  void repairStripe(uint32_t stripe);
  // The caller holds `stripe`, the stripe of the record's name (or every stripe).
  void noteEmptiness(uint32_t stripe, bool emptyBefore, bool emptyAfter);
  // After a release that left the record of `name` (of `stripe`) `empty`: erases it when this
  // call made it, and sweeps the idle records when there are too many.
  void finishRelease(const std::string& name, uint32_t stripe, bool empty,
                     ContainerLock& containerLock);
  static std::atomic<DeadlockDetectorPort*> detector_;
};

}  // namespace latchd
