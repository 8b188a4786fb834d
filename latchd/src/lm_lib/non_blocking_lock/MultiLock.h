// NonBlockMultiLock::MultiLock: the lock state of one resource, kept in the shared segment.
//
// Types supplies the storage: `allocator<T>` (the segment allocator) and `string` (the
// segment string, constructible from (const char*, size, allocator<char>)). The only instance
// the store uses is MultiLock<SharedTypes>.
//
// Fairness: a client refused on a conflict (not by a try-lock) queues, stamped with its arrival
// number; it stays queued until it gets the lock or withdraws, also across releases. A
// request that is not covered by its token's own holds is granted only when it conflicts
// neither with the other owners nor with any live waiter that arrived before it, so readers
// that come after a waiting writer queue behind it, while readers queued together are let in
// together. A release wakes the waiters that this rule lets in at that moment, and marks them
// as named until they are refused again; so is a waiter's leaving the queue in a sweep
// (withdraw with a wake list). A waiter found with its grant possible and unmarked was left
// asleep (sleptThroughGrant). A waiter asks again at least every second while it waits; one
// that has not asked for kStaleWaiterNs (a process killed or stopped in its wait) no longer
// holds the others back, and is forgotten after kForgottenWaiterNs. A waiter already named
// and not refused since is not named again: it is on its way.
//
// Bounded barging: a running requester that conflicts with no holder may take the lock ahead
// of earlier conflicting waiters when none of them waits for a holder, directly or behind an
// earlier waiter that does (the lock is free for the queue: its head was named by the release
// and is on its way). Such grants are counted from the first one, which passed some waiter P:
// at most kMaxBarges of them, all within the barge window (kBargeWindowNs) of the first; from
// then on every such request is refused like any later arrival until P, or a waiter queued
// after P, has left the queue. Waiters queued before P that come in meanwhile change nothing.
// A waiter that waits for a holder, or behind one that does, is never passed: a request queued
// behind it stays queued behind it (and the deadlock detector's queue edges stay true). So a
// hand-off does not keep the lock idle while the woken process comes, and no waiter starves:
// the holds begun while a waiter W waits are those of the waiters queued before it (one each)
// and the grants past it, which come in windows that open only when W or a conflicting waiter
// before it comes in (or, rarely, when one queued after W leaves the queue: a refusal, a death,
// a grant its own holds cover), each window at most kMaxBarges grants within kBargeWindowNs.
// Each such grant past a waiter needs the lock free of conflicting holds, so grants past it
// come one hold after another: with holds of at least h, at most 1 + window / h per window. A
// writer behind readers, whose queued readers never conflict with a new reader, sees one
// window: at most its readers queued before it plus 1 + window / h holds begun while it waits
// (2 for holds of 200 us); latchd_php_bench shows the count. In time that is the holds it
// found, then the window and one hold, as long as the holders' processes run.
//
// Queue order: the waiters are linked in arrival order besides their map by id, so the
// releases and requests walk them from the first arrival and stop where the rule is decided
// (a request at the first live waiter it would pass, a release at the first one behind an EX
// waiter), without sorting or walking the whole queue.
//
// Owner entries: a token whose holds here all went back keeps its entry, idle (every count 0),
// for its next grant, so that a lock and its release touch no allocator; an idle entry counts
// as no owner everywhere. A record keeps at most kIdleOwners of them; a token's idle entries go
// when its client ends (forgetOwner), and every one of a record's with the record
// (trimIdleOwners when the segment runs short).
//
// Parked waiters: likewise a waiter granted the lock leaves the queue but keeps its entry in
// `awaiting`, parked, for the client's next wait here. A woken waiter's grant then frees
// nothing and its next wait allocates nothing: both would take the segment's allocation lock
// and walk its free lists, cold, between a wake-up and the grant. A parked entry is no waiter
// anywhere: it is in no queue and no count, and the dump, clientState and sleptThroughGrant
// pass over it. A record keeps at most kParkedWaiters of them; a client's goes when it gives
// up everything (forgetParked), the silent ones with forgetSilentWaiters, and every one with
// the record or trimIdleOwners. queued() is the number of waiters.
//
// Concurrency: the record takes no lock of its own. Its owners, waiters and counters are read
// and changed only while the caller holds the container lock exclusively, or holds it shared
// and the resource's lock as well; the container takes both, once per operation.
//
// A process killed inside an operation: the owners and the waiters are slot tables (SlotMap.h)
// whose every insertion and erasure is one store, and an entry changes in place by single
// stores that each leave it meaningful (a waiter is written whole while it is parked and made a
// waiter by one store). What the record derives from its entries (the queue links, the held
// and awaited totals, the idle and parked counts, the tables' own counts) may be left half
// changed: the next holder of the record's stripe makes it again from the entries (repair()).
//
// Failures: a lock file that cannot be locked and an exhausted segment are raised by the
// file lock and the allocator; changes made before stay. A lock type outside 0..3 raises
// std::invalid_argument and changes nothing.
#pragma once

#include "FaultInjection.h"
#include "HotPath.h"
#include "SlotMap.h"
#include "WaitEvent.h"
#include "latchd/ClientInfo.h"
#include "latchd/LockInfo.h"
#include "latchd/LockManagerResult.h"
#include "latchd/MultiLockTypes.h"
#include "non_blocking_lock/LockCounters.h"
#include "non_blocking_lock/LockRules.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace latchd {

namespace NonBlockMultiLock {

template <class Types>
class MultiLock {
 public:
  // Owners by token and waiters by client id, in slot tables whose every change is one store
  // (SlotMap.h): a process killed inside an operation leaves both whole, and what the record
  // derives from them (the queue links, the totals and counts) is made again by repair().
  using Manager = typename Types::segment_manager;
  using OwnersMap = SlotMap<ClientKey, LockCounters, Manager, 4>;
  using AwaitingMap = SlotMap<ClientKey, Waiter, Manager, 4>;
  using CharAllocator = typename Types::template allocator<char>;

  static constexpr uint32_t kIdleOwners = 64;
  static constexpr uint32_t kParkedWaiters = 64;

  // Where a caller found its token's owner entry last time, kept by the caller in its own
  // process: used again while no owner entry of the record was erased since (ownersShape) and
  // the client's token serial is the one it was found for (the same serial, the same token
  // text: ClientInfo). Saves the look-up by token and the comparison of its text.
  // Likewise where the client's own queue entry was (a hint serves one client): used again
  // while no queue entry of the record was erased since (awaitingShape). Saves the look-up by
  // id of a woken waiter, run cold.
  using OwnerEntry = typename OwnersMap::Slot;
  using QueueEntry = typename AwaitingMap::Slot;
  struct OwnerHint {
    OwnerEntry* entry = nullptr;
    uint64_t shape = 0;
    uint64_t tokenSerial = 0;
    QueueEntry* queued = nullptr;
    uint64_t queueShape = 0;
  };

  template <class Allocator>
  explicit MultiLock(const Allocator& allocator)
      : owners(CharAllocator(allocator).get_segment_manager()),
        awaiting(CharAllocator(allocator).get_segment_manager()) {}
  // The copy's queue links its own entries.
  MultiLock(const MultiLock& other)
      : owners(other.owners.manager()),
        awaiting(other.awaiting.manager()),
        heldCounters(other.heldCounters),
        awaitingCounters(other.awaitingCounters),
        nextArrival(other.nextArrival),
        idleOwners(other.idleOwners),
        parkedWaiters(other.parkedWaiters),
        barges(other.barges),
        bargedFromNs(other.bargedFromNs),
        passedArrival(other.passedArrival),
        ownersShape(other.ownersShape) {
    for (const auto& owner : other.owners) owners.insert(owner.first, owner.second);
    for (const auto& entry : other.awaiting) {
      Waiter copied = entry.second;
      copied.event = eventLink(other.eventOf(entry.second));
      awaiting.insert(entry.first, copied);
    }
    relinkQueue();
  }
  // The tables' arrays go back to the segment (a record's erasure).
  ~MultiLock() {
    owners.dispose();
    awaiting.dispose();
  }
  MultiLock& operator=(const MultiLock&) = delete;

  // True when a request of `type` conflicts with the held totals.
  bool hasConflict(MultiLockTypes type) const { return conflicts(type, heldCounters); }

  // True when an owner holding `counts` is granted `type` without a conflict test.
  static bool isCovered(MultiLockTypes type, const LockCounters& counts) {
    const unsigned held = counts.heldMask();
    unsigned covered = 0;
    for (int t = 0; t < 4; ++t)
      if (held & (1u << t)) covered |= kCovers[t];
    return (covered & (1u << type)) != 0;
  }

  // Takes `type` for the client's token: LOCKED, or CANNOT_LOCK on a conflict with another
  // owner or an earlier waiter (then, unless `tryLock`, the client is queued, keeping the type
  // of its first refusal and its place, and `event`, when given, as its wait object).
  LATCHD_HOT LockManagerResult lock(const ClientInfo& client, MultiLockTypes type, bool tryLock,
                                    OwnerHint* hint = nullptr, WaitEvent* event = nullptr);

  // Forgets the client as a waiter (its request was refused for good).
  void withdraw(const ClientInfo& client);
  // The same, and appends the waiters that its leaving lets in now to `wake`.
  void withdraw(const ClientInfo& client, std::vector<std::string>& wake);

  // Whether the client waits here with its grant possible (no conflicting hold of another
  // token, no conflicting waiter before it, silent ones included) while no release named it
  // since it was last refused: a waiter left asleep by the releases. One that has not asked
  // for kStaleWaiterNs is no longer waited for, and does not count.
  bool sleptThroughGrant(const ClientInfo& client, int64_t now) const;

  // Links the queue again from the map, in arrival order, and counts the waiters again (a
  // copy, or a record whose operation stopped half-way when its process was killed).
  void relinkQueue();

  // The same with the room for the queue taken beforehand (`queue` empty, its capacity enough
  // for every entry): it allocates nothing, so that a relink owed to a growth cannot fail
  // between the growth and the last link.
  void relinkQueue(std::vector<QueueEntry*>& queue);

  // Makes everything the record derives from its entries true again after an operation that
  // stopped half-way when its process was killed: the queue and its counts (relinkQueue), the
  // held totals (the sum of the owner entries), the idle owner entries; and moves the shapes
  // on, so that no hint taken before is used again.
  void repair();

  // Forgets the waiters whose process is gone (looked at for those silent for kRecentAskNs),
  // as a dead holder's locks go; the waiters their leaving lets in are appended to `wake`.
  void forgetDeadWaiters(std::vector<std::string>& wake);

  // Forgets the waiters that have not asked for kForgottenWaiterNs, but `keep`, and the parked
  // entries of as long ago.
  void forgetSilentWaiters(int64_t now, const std::string& keep = std::string());

  // Drops the parked entry of the client id, if any (the client gives up everything here).
  void forgetParked(std::string_view id);

  // The waiters (parked entries are none).
  std::size_t queued() const { return awaiting.size() - parkedWaiters; }

  // Gives back one hold of `type`. On success the ids of the waiters that may go on now are
  // appended to `wake` (see the head of the file); they stay queued. With `events`, a waiter
  // that gave its wait object goes there instead of its id, for the caller to signal.
  LATCHD_HOT LockManagerResult unlock(const ClientInfo& client, MultiLockTypes type,
                                      std::vector<std::string>& wake, OwnerHint* hint = nullptr,
                                      std::vector<WaitEvent*>* events = nullptr);

  // Gives back every hold of the client's token; waiters as for unlock.
  LockManagerResult unlockAll(const ClientInfo& client, std::vector<std::string>& wake);

  // LOCKED_ON_READ when the token holds PR, else LOCKED_ON_WRITE when it holds EX, else
  // NOT_LOCKED; CR and CW do not count.
  LockManagerResult getState(const ClientInfo& client) const;

  // The client's arrival number when it waits here for exactly `type`: its place in the queue
  // (the deadlock detector orders its waits by it).
  std::optional<uint64_t> queuedArrival(const ClientInfo& client, MultiLockTypes type) const {
    if (!isLockType(type) || awaitingCounters.count(type) == 0) return std::nullopt;
    auto waiter = lookUp(awaiting, client.id());
    if (waiter == awaiting.end() || waiter->second.parked || waiter->second.type != type)
      return std::nullopt;
    return waiter->second.arrival;
  }

  // 1: the client waits for exactly `type`; 0: its token holds `type`; 2: neither.
  int clientState(const ClientInfo& client, MultiLockTypes type) const;

  // The process of each owner's last grant.
  void getOwnerPids(std::vector<int32_t>& pids) const;

  // In byte-wise order.
  void getOwners(std::vector<std::string>& tokens) const;

  // Drops the idle entry of `token`, if any (its client ended).
  void forgetOwner(std::string_view token);

  // Drops every idle owner entry and every parked waiter; how many went.
  std::size_t trimIdleOwners();

  LockInfo getInfo() const;

  bool isEmpty() const { return heldCounters.isEmpty() && awaitingCounters.isEmpty(); }

  static bool conflicts(MultiLockTypes type, const LockCounters& held) {
    return isLockType(type) && (kConflicts[type] & held.heldMask()) != 0;
  }

  OwnersMap owners;
  AwaitingMap awaiting;
  LockCounters heldCounters;
  LockCounters awaitingCounters;
  // The arrival number the next queued client gets.
  uint64_t nextArrival = 0;
  // Owner entries whose counts are all 0.
  uint32_t idleOwners = 0;
  // Parked entries in `awaiting`.
  uint32_t parkedWaiters = 0;
  // Grants ahead of waiters on their way since the waiter the first of them passed (or one
  // queued after it) last left the queue, when the first of them was made, and the arrival
  // number of the waiter it passed.
  uint32_t barges = 0;
  int64_t bargedFromNs = 0;
  uint64_t passedArrival = 0;
  // Moved on by every erasure of an owner entry and every growth of the owner table (its
  // entries move), and by repair(): an OwnerHint taken before is no longer used.
  uint64_t ownersShape = 1;
  // Moved on by every erasure of a queue entry, every growth of the table and repair()
  // (OwnerHint::queued).
  uint64_t awaitingShape = 1;
  // The first and the last entry of the queue in arrival order (Waiter::before/after), as
  // links (linkTo()); 0: none.
  int64_t queueFirst = 0;
  int64_t queueLast = 0;

 private:
  using Entry = typename AwaitingMap::Slot;

  // The entry of `text` in `map` (owners by token, waiters by id); end() when it has none.
  template <class Map>
  static auto lookUp(Map& map, std::string_view text) -> decltype(map.end()) {
    if (text.size() > ClientKey::kMax) return map.end();
    return map.find(ClientKey(text));
  }

  // Queue links and wait objects are kept as offsets from the waiters' table (the table stays
  // where the record is; its entries move when it grows, and then the queue is linked again):
  // an entry is copied bytewise.
  const char* linkBase() const { return reinterpret_cast<const char*>(&awaiting); }
  int64_t linkTo(const void* target) const {
    return target ? static_cast<int64_t>(static_cast<const char*>(target) - linkBase()) : 0;
  }
  Entry* entryAt(int64_t link) const {
    return link == 0 ? nullptr : reinterpret_cast<Entry*>(const_cast<char*>(linkBase()) + link);
  }
  int64_t eventLink(WaitEvent* event) const { return linkTo(event); }
  WaitEvent* eventOf(const Waiter& waiter) const {
    return waiter.event == 0
               ? nullptr
               : reinterpret_cast<WaitEvent*>(const_cast<char*>(linkBase()) + waiter.event);
  }

  const Entry* first() const { return entryAt(queueFirst); }
  Entry* first() { return entryAt(queueFirst); }
  const Entry* next(const Entry& entry) const { return entryAt(entry.second.after); }
  Entry* next(Entry& entry) { return entryAt(entry.second.after); }

  void linkLast(Entry& entry) {
    entry.second.before = queueLast;
    entry.second.after = 0;
    if (queueLast)
      entryAt(queueLast)->second.after = linkTo(&entry);
    else
      queueFirst = linkTo(&entry);
    queueLast = linkTo(&entry);
  }

  // Takes an entry out of the map, a waiter out of the queue first; gives the next entry.
  LATCHD_HOT typename AwaitingMap::iterator eraseWaiter(typename AwaitingMap::iterator it);

  // Takes a waiter out of the queue and the counts.
  LATCHD_HOT void unlink(Waiter& waiter);

  // Takes a granted waiter out of the queue, its entry parked while the record has room. Out of
  // line: a lock nobody waited for does not carry it.
  LATCHD_HOT __attribute__((noinline)) void parkWaiter(Entry& entry);

  // The client's queue entry (queued or parked), through `hint` when it still holds; null when
  // it has none.
  LATCHD_HOT Entry* findQueued(const ClientInfo& client, OwnerHint* hint);
  void eraseWaiter(Entry& entry) { eraseWaiter(awaiting.find(entry.first)); }

  // `owner` has just given back its last hold here: kept for the token's next grant while the
  // record has room for it.
  void keepIdle(const std::string& token);

  // The owner entry of the client's token, through `hint` when it still holds (else `hint` is
  // set to what was found). No entry was erased since the hint was taken (ownersShape), so its
  // entry is still there, under the key it was found by: the token of that serial.
  LATCHD_HOT OwnerEntry* findOwner(const ClientInfo& client, OwnerHint* hint);

  // The owner part of `hint` (its queue part stays).
  void setOwnerHint(OwnerHint& hint, OwnerEntry* owner, const ClientInfo& client) const;

  // The granting process first: a process killed after its count went up is the one a waiter
  // finds gone (SyncLockQuery's look at the holders' processes), never an earlier granter's.
  void grant(LockCounters& counts, MultiLockTypes type);

  enum Ahead { kNone, kHandOffOnly, kWaitedFor };

  // Whether a live waiter that arrived before the client asks for a type that conflicts with
  // `type`: kWaitedFor when one of them waits for a holder, directly or behind an earlier
  // waiter that does; kHandOffOnly when none does (the lock is free for the queue, whose head
  // is on its way). Waiters silent for too long are forgotten on the way.
  // `self`: the client's entry, null when it is not queued.
  // `passed`: the arrival number of the first of those live conflicting waiters.
  LATCHD_HOT Ahead queuedAhead(const Entry* self, MultiLockTypes type, uint64_t& passed);

  // Takes a queued waiter silent for kRecentAskNs whose process is gone out of the queue (a
  // look costs system calls: made at most once per kRecentAskNs per waiter); true when it went.
  bool dropIfDead(Entry& entry, int64_t now);

  // Whether a grant ahead of waiters on their way, the first of them of arrival `passed`, is
  // still within the bounds; counts it if so.
  bool barge(uint64_t passed);

  // A waiter of arrival `arrival` left the queue: the barge count starts again when it is the
  // one the barges passed or one queued after it. Waiters queued before it that come in (they
  // were passed by nobody) leave its count and window as they are.
  void waiterLeft(uint64_t arrival) {
    if (arrival >= passedArrival) barges = 0;
  }

  // `self`: the client's entry (queued or parked), null when it has none or was not looked up
  // (nobody was queued).
  // Gives the client's entry.
  __attribute__((noinline)) Entry* enqueue(const ClientInfo& client, MultiLockTypes type,
                                           bool owner, Entry* self, WaitEvent* event);

  // Whether the client was queued (its parked entry goes too), and then its arrival number.
  bool leaveQueue(const ClientInfo& client, uint64_t& arrival);

  // The waiters that the grant rule would let in now, in the order of the ids: each conflicts
  // with no live waiter before it and, unless its token holds something here, with no holder.
  // With `events`, those that gave a wait object go there instead, in queue order.
  LATCHD_HOT void handOutWaiters(std::vector<std::string>& wake,
                                 std::vector<WaitEvent*>* events = nullptr);

  static LockInfo::Counts dumpCounts(const LockCounters& counts);
};

}  // namespace NonBlockMultiLock

}  // namespace latchd

// The members defined out of the class, by what they hold.
#include "non_blocking_lock/MultiLockOwners.h"
#include "non_blocking_lock/MultiLockQueue.h"
#include "non_blocking_lock/MultiLockRepair.h"
