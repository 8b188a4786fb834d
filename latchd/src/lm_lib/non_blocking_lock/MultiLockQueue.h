// MultiLock's queue and its grant rule: a request's grant or its place in the queue, the
// bounded barging, the waiters a release or a withdrawal lets in, and the queue's links and
// parked entries (see the head of MultiLock.h). Included by MultiLock.h.
#pragma once

#include "non_blocking_lock/MultiLock.h"

namespace latchd {

namespace NonBlockMultiLock {

template <class Types>
LATCHD_HOT inline LockManagerResult MultiLock<Types>::lock(const ClientInfo& client,
                                                           MultiLockTypes type, bool tryLock,
                                                           OwnerHint* hint, WaitEvent* event) {
  requireLockType(type);
  OwnerEntry* owner = findOwner(client, hint);
  const bool holds = owner != nullptr && !owner->second.isEmpty();
  // The client's own entry, looked up once for the whole call (the queue walks below may
  // drop other waiters, which leaves it in place): its place in the queue, or parked. With
  // nobody queued it is not queued either, and a parked entry is only looked for when the
  // client has to queue (enqueue): a free lock costs no look-up.
  Entry* mine = nullptr;
  if (queueFirst) mine = findQueued(client, hint);
  const bool queued = mine != nullptr && !mine->second.parked;
  if (holds && isCovered(type, owner->second)) {
    grant(owner->second, type);
    if (queued) {
      waiterLeft(mine->second.arrival);
      parkWaiter(*mine);
    }
    return LOCKED;
  }
  bool conflict;
  bool barged = false;
  if (holds) {
    // A holder never conflicts with itself, nor waits behind those who wait for it.
    LockCounters others = heldCounters;
    others -= owner->second;
    conflict = conflicts(type, others);
  } else {
    conflict = hasConflict(type);
    if (!conflict) {
      uint64_t passed = 0;
      const Ahead ahead = queuedAhead(queued ? mine : nullptr, type, passed);
      barged = ahead == kHandOffOnly;
      conflict = ahead == kWaitedFor || (barged && !barge(passed));
    }
  }
  if (conflict) {
    if (!tryLock) {
      Entry* const entry = enqueue(client, type, holds, mine, event);
      if (hint) {
        hint->queued = entry;
        hint->queueShape = awaitingShape;
      }
    }
    return CANNOT_LOCK;
  }
  if (owner == nullptr) {
    const uint64_t layout = owners.layout();
    owner = &owners.insert(ClientKey(client.token()), LockCounters());
    // Entries that moved (growth) are not found through a hint any more.
    if (owners.layout() != layout) ++ownersShape;
    fault::point();
    if (hint) setOwnerHint(*hint, owner, client);
  } else if (!holds) {
    --idleOwners;
    fault::point();
  }
  grant(owner->second, type);
  fault::point();
  // A waiter's leaving the queue starts the barge count again (the next grant past admitted
  // waiters opens a new window), unless it got in past others itself.
  if (queued) {
    if (!barged) waiterLeft(mine->second.arrival);
    parkWaiter(*mine);
  }
  return LOCKED;
}

template <class Types>
inline void MultiLock<Types>::withdraw(const ClientInfo& client) {
  uint64_t arrival = 0;
  if (leaveQueue(client, arrival)) waiterLeft(arrival);
}

template <class Types>
inline void MultiLock<Types>::withdraw(const ClientInfo& client, std::vector<std::string>& wake) {
  uint64_t arrival = 0;
  if (!leaveQueue(client, arrival)) return;
  waiterLeft(arrival);
  handOutWaiters(wake);
}

template <class Types>
inline bool MultiLock<Types>::sleptThroughGrant(const ClientInfo& client, int64_t now) const {
  auto self = lookUp(awaiting, client.id());
  if (self == awaiting.end() || self->second.parked) return false;
  const Waiter& me = self->second;
  if (me.admitted || now - me.askedNs > kStaleWaiterNs) return false;
  for (const Entry* entry = first(); entry != &*self; entry = next(*entry))
    if (kConflicts[me.type] & (1u << entry->second.type)) return false;
  LockCounters others = heldCounters;
  auto owner = lookUp(owners, client.token());
  if (owner != owners.end()) others -= owner->second;
  return !conflicts(me.type, others);
}

template <class Types>
inline void MultiLock<Types>::forgetDeadWaiters(std::vector<std::string>& wake) {
  const int64_t now = monotonicNs();
  bool dropped = false;
  for (Entry *entry = first(), *following = nullptr; entry != nullptr; entry = following) {
    following = next(*entry);
    const uint64_t arrival = entry->second.arrival;
    if (!dropIfDead(*entry, now)) continue;
    dropped = true;
    waiterLeft(arrival);
  }
  if (!dropped) return;
  handOutWaiters(wake);
}

template <class Types>
LATCHD_HOT inline auto MultiLock<Types>::eraseWaiter(typename AwaitingMap::iterator it) ->
    typename AwaitingMap::iterator {
  if (it->second.parked)
    --parkedWaiters;
  else
    unlink(it->second);
  // Moved on before the erasure: a process killed in between leaves no hint to a freed entry.
  ++awaitingShape;
  fault::point();
  auto following = std::next(it);
  awaiting.erase(it);
  return following;
}

template <class Types>
LATCHD_HOT inline void MultiLock<Types>::unlink(Waiter& waiter) {
  if (waiter.before)
    entryAt(waiter.before)->second.after = waiter.after;
  else
    queueFirst = waiter.after;
  if (waiter.after)
    entryAt(waiter.after)->second.before = waiter.before;
  else
    queueLast = waiter.before;
  waiter.before = 0;
  waiter.after = 0;
  --awaitingCounters.count(waiter.type);
}

template <class Types>
LATCHD_HOT __attribute__((noinline)) void MultiLock<Types>::parkWaiter(Entry& entry) {
  if (parkedWaiters >= kParkedWaiters) {
    eraseWaiter(entry);
    return;
  }
  // Marked first: a process killed in between leaves an entry that relinkQueue keeps out of
  // the queue.
  entry.second.parked = true;
  ++parkedWaiters;
  unlink(entry.second);
}

template <class Types>
LATCHD_HOT inline auto MultiLock<Types>::findQueued(const ClientInfo& client, OwnerHint* hint)
    -> Entry* {
  if (hint && hint->queued && hint->queueShape == awaitingShape) return hint->queued;
  auto found = lookUp(awaiting, client.id());
  Entry* const entry = found == awaiting.end() ? nullptr : &*found;
  if (hint) {
    hint->queued = entry;
    hint->queueShape = awaitingShape;
  }
  return entry;
}

template <class Types>
LATCHD_HOT inline auto MultiLock<Types>::queuedAhead(const Entry* self, MultiLockTypes type,
                                                     uint64_t& passed) -> Ahead {
  // The client first in the queue has nobody ahead (a woken waiter, mostly): no clock read.
  if (!queueFirst || first() == self) return kNone;
  const int64_t now = monotonicNs();
  bool ahead = false;
  // The queue in arrival order up to the client (all of it when the client is not queued),
  // as far as the first live waiter asking for a conflicting type; on the way, waiters
  // silent for kForgottenWaiterNs are forgotten, those silent for kStaleWaiterNs passed.
  for (Entry* entry = first(); entry != nullptr && entry != self;) {
    Entry* const following = next(*entry);
    Waiter& waiter = entry->second;
    if (now - waiter.askedNs > kForgottenWaiterNs) {
      eraseWaiter(*entry);
    } else if (now - waiter.askedNs <= kStaleWaiterNs &&
               (kConflicts[type] & (1u << waiter.type)) != 0) {
      // A waiter that has not asked again lately may have been killed in its wait: its
      // process is looked at, at most once per kRecentAskNs (a look costs system calls).
      if (dropIfDead(*entry, now)) {
        entry = following;
        continue;
      }
      ahead = true;
      passed = waiter.arrival;
      break;
    }
    entry = following;
  }
  if (!ahead) return kNone;
  // Nothing held: nobody waits for a holder.
  if (heldCounters.isEmpty()) return kHandOffOnly;
  // The live waiters before the client, in arrival order: which of them wait for a holder.
  // A waiter whose token holds something here is taken to wait for the holders whenever the
  // totals conflict with it (its own holds included): never passed on a guess.
  unsigned heldUp = 0;
  for (const Entry* entry = first(); entry != nullptr && entry != self; entry = next(*entry)) {
    const Waiter& waiter = entry->second;
    if (now - waiter.askedNs > kStaleWaiterNs) continue;
    const bool waits =
        (kConflicts[waiter.type] & heldUp) != 0 || conflicts(waiter.type, heldCounters);
    if (!waits) continue;
    if (kConflicts[type] & (1u << waiter.type)) return kWaitedFor;
    heldUp |= 1u << waiter.type;
  }
  return kHandOffOnly;
}

template <class Types>
inline bool MultiLock<Types>::dropIfDead(Entry& entry, int64_t now) {
  Waiter& waiter = entry.second;
  if (now - std::max(waiter.askedNs, waiter.aliveAtNs) <= kRecentAskNs) return false;
  if (waiterAlive(std::string(entry.first.data(), entry.first.size()))) {
    waiter.aliveAtNs = now;
    return false;
  }
  eraseWaiter(entry);
  return true;
}

template <class Types>
inline bool MultiLock<Types>::barge(uint64_t passed) {
  const int64_t window = bargeWindowNs().load(std::memory_order_relaxed);
  if (window <= 0 || barges >= kMaxBarges) return false;
  const int64_t now = monotonicNs();
  if (barges == 0) {
    bargedFromNs = now;
    passedArrival = passed;
  } else if (now - bargedFromNs > window) {
    return false;
  }
  ++barges;
  return true;
}

template <class Types>
__attribute__((noinline)) auto MultiLock<Types>::enqueue(const ClientInfo& client,
                                                         MultiLockTypes type, bool owner,
                                                         Entry* self, WaitEvent* event) -> Entry* {
  if (self == nullptr && parkedWaiters != 0) {
    auto kept = lookUp(awaiting, client.id());
    if (kept != awaiting.end()) self = &*kept;
  }
  if (self != nullptr && !self->second.parked) {
    self->second.askedNs = monotonicNs();
    self->second.admitted = false;
    if (event) self->second.event = eventLink(event);
    return self;
  }
  if (self == nullptr) {
    // A new entry comes parked (no waiter yet), as if from an earlier grant.
    Waiter parked{type, 0, 0, owner};
    parked.parked = true;
    // The room to link the queue again should the table grow, taken before anything
    // changes: after the growth the links name the old array until the relink ends.
    std::vector<Entry*> order;
    order.reserve(awaiting.size() + 1);
    const uint64_t layout = awaiting.layout();
    self = &awaiting.insert(ClientKey(client.id()), parked);
    ++parkedWaiters;
    fault::point();
    if (awaiting.layout() != layout) {
      // The entries moved: the queue is linked again, and no hint to them is used again.
      ++awaitingShape;
      relinkQueue(order);
    }
  }
  // Its parked entry (from its last grant here, or just made): queued again without an
  // allocation, written whole while it is still parked and made a waiter by one store.
  Waiter made{type, nextArrival++, monotonicNs(), owner};
  made.event = eventLink(event);
  made.parked = true;
  self->second = made;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&self->second.parked, false, __ATOMIC_RELEASE);
  --parkedWaiters;
  fault::point();
  linkLast(*self);
  fault::point();
  ++awaitingCounters.count(type);
  fault::point();
  return self;
}

template <class Types>
inline bool MultiLock<Types>::leaveQueue(const ClientInfo& client, uint64_t& arrival) {
  if (awaiting.empty()) return false;
  auto waiter = lookUp(awaiting, client.id());
  if (waiter == awaiting.end()) return false;
  const bool queued = !waiter->second.parked;
  arrival = waiter->second.arrival;
  eraseWaiter(waiter);
  return queued;
}

template <class Types>
LATCHD_HOT inline void MultiLock<Types>::handOutWaiters(std::vector<std::string>& wake,
                                                        std::vector<WaitEvent*>* events) {
  if (!queueFirst) return;
  const int64_t now = monotonicNs();
  // The queue in arrival order; silent waiters hold nobody back: they are not waited for.
  // A waiter found dead on the way leaves the queue.
  Entry* head = first();
  while (head != nullptr) {
    Entry* const following = next(*head);
    if (now - head->second.askedNs <= kStaleWaiterNs && !dropIfDead(*head, now)) break;
    head = following;
  }
  if (head == nullptr) return;
  // The head alone, when it asks for EX: everybody after it waits behind it.
  if (head->second.type == EXCLUSIVE) {
    Waiter& waiter = head->second;
    if (waiter.admitted || (!waiter.owner && conflicts(waiter.type, heldCounters))) return;
    waiter.admitted = true;
    if (events && waiter.event)
      events->push_back(eventOf(waiter));
    else
      wake.emplace_back(head->first.data(), head->first.size());
    return;
  }
  unsigned before = 0;
  std::vector<Entry*> woken;
  for (Entry *entry = head, *following = nullptr; entry != nullptr; entry = following) {
    following = next(*entry);
    Waiter& waiter = entry->second;
    if (now - waiter.askedNs > kStaleWaiterNs || dropIfDead(*entry, now)) continue;
    const bool behind = (kConflicts[waiter.type] & before) != 0;
    before |= 1u << waiter.type;
    // Everybody after an EX waiter waits behind it.
    if (behind && (before & (1u << EXCLUSIVE)) != 0) break;
    if (behind || (!waiter.owner && conflicts(waiter.type, heldCounters))) continue;
    // Named already and not refused since: it is on its way.
    if (waiter.admitted) continue;
    waiter.admitted = true;
    if (events && waiter.event)
      events->push_back(eventOf(waiter));
    else
      woken.push_back(entry);
  }
  std::sort(woken.begin(), woken.end(),
            [](const Entry* a, const Entry* b) { return ByteLess()(a->first, b->first); });
  for (const Entry* entry : woken) wake.emplace_back(entry->first.data(), entry->first.size());
}

}  // namespace NonBlockMultiLock

}  // namespace latchd
