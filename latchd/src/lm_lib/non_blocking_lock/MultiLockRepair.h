// MultiLock's repair and upkeep: the queue and the totals made again from the entries after a
// process died inside an operation, and the waiters and entries let go (silent waiters, parked
// entries, idle owners when the segment runs short). Included by MultiLock.h.
#pragma once

#include "non_blocking_lock/MultiLock.h"

namespace latchd {

namespace NonBlockMultiLock {

template <class Types>
inline void MultiLock<Types>::relinkQueue() {
  std::vector<Entry*> queue;
  queue.reserve(awaiting.size());
  relinkQueue(queue);
}

template <class Types>
inline void MultiLock<Types>::relinkQueue(std::vector<QueueEntry*>& queue) {
  parkedWaiters = 0;
  for (auto& entry : awaiting) {
    if (entry.second.parked)
      ++parkedWaiters;
    else
      queue.push_back(&entry);
  }
  std::sort(queue.begin(), queue.end(),
            [](const Entry* a, const Entry* b) { return a->second.arrival < b->second.arrival; });
  queueFirst = 0;
  queueLast = 0;
  awaitingCounters = LockCounters();
  for (Entry* entry : queue) {
    linkLast(*entry);
    ++awaitingCounters.count(entry->second.type);
  }
}

template <class Types>
inline void MultiLock<Types>::repair() {
  owners.recount();
  awaiting.recount();
  relinkQueue();
  heldCounters = LockCounters();
  idleOwners = 0;
  for (auto& owner : owners) {
    heldCounters += owner.second;
    if (owner.second.isEmpty()) ++idleOwners;
  }
  ++ownersShape;
  ++awaitingShape;
}

template <class Types>
inline void MultiLock<Types>::forgetSilentWaiters(int64_t now, const std::string& keep) {
  for (auto it = awaiting.begin(); it != awaiting.end();) {
    if (now - it->second.askedNs > kForgottenWaiterNs &&
        std::string_view(it->first.data(), it->first.size()) != keep) {
      it = eraseWaiter(it);
    } else {
      ++it;
    }
  }
}

template <class Types>
inline void MultiLock<Types>::forgetParked(std::string_view id) {
  if (parkedWaiters == 0) return;
  auto it = lookUp(awaiting, id);
  if (it != awaiting.end() && it->second.parked) eraseWaiter(it);
}

template <class Types>
inline std::size_t MultiLock<Types>::trimIdleOwners() {
  std::size_t dropped = 0;
  for (auto it = awaiting.begin(); parkedWaiters != 0 && it != awaiting.end();) {
    if (it->second.parked) {
      it = eraseWaiter(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  for (auto it = owners.begin(); it != owners.end();) {
    auto following = std::next(it);
    if (it->second.isEmpty()) {
      ++ownersShape;
      fault::point();
      owners.erase(it);
      ++dropped;
    }
    it = following;
  }
  idleOwners = 0;
  // Tables left without entries keep no array.
  if (owners.empty() && owners.begin() == owners.end()) owners.dispose();
  if (awaiting.empty() && awaiting.begin() == awaiting.end()) awaiting.dispose();
  return dropped;
}

}  // namespace NonBlockMultiLock

}  // namespace latchd
