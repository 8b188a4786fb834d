// MultiLock's owner entries: grants and releases of a token's holds, the idle entries kept
// for a token's next grant, the hints to an owner entry, and what the record tells of its
// owners (see the head of MultiLock.h). Included by MultiLock.h.
#pragma once

#include "non_blocking_lock/MultiLock.h"

namespace latchd {

namespace NonBlockMultiLock {

// Keeps each token's hold counts in step with the lock's totals: grant raises both, while unlock
// and unlockAll lower both and then have handOutWaiters name the waiters that can go on. An entry
// whose counts reach zero is either kept as idle or erased, so finding an entry does not prove a
// hold and its counts must be tested too. A hint pairs an entry's address with ownersShape, which
// moves on before an erasure, so an outdated address is looked up again instead of followed.
template <class Types>
LATCHD_HOT inline LockManagerResult MultiLock<Types>::unlock(const ClientInfo& client,
                                                             MultiLockTypes type,
                                                             std::vector<std::string>& wake,
                                                             OwnerHint* hint,
                                                             std::vector<WaitEvent*>* events) {
  requireLockType(type);
  OwnerEntry* owner = findOwner(client, hint);
  // Only a hold of the same type can be released: a token holding just EXCLUSIVE gets NOT_LOCKED
  // when it unlocks a read.
  if (owner == nullptr || owner->second.count(type) == 0) return NOT_LOCKED;
  --owner->second.count(type);
  fault::point();
  --heldCounters.count(type);
  fault::point();
  // May erase the entry, so owner must not be used after this line.
  if (owner->second.isEmpty()) keepIdle(client.token());
  handOutWaiters(wake, events);
  return UNLOCKED;
}

template <class Types>
inline LockManagerResult MultiLock<Types>::unlockAll(const ClientInfo& client,
                                                     std::vector<std::string>& wake) {
  auto owner = lookUp(owners, client.token());
  if (owner == owners.end() || owner->second.isEmpty()) return NOT_LOCKED;
  // The totals go down first, while the entry still has the counts to subtract; the reset below
  // wipes them.
  heldCounters -= owner->second;
  fault::point();
  owner->second = LockCounters();
  fault::point();
  keepIdle(client.token());
  handOutWaiters(wake);
  return UNLOCKED;
}

template <class Types>
inline LockManagerResult MultiLock<Types>::getState(const ClientInfo& client) const {
  auto owner = lookUp(owners, client.token());
  if (owner == owners.end()) return NOT_LOCKED;
  // A token holding both types is reported as reading; one with only concurrent holds gets
  // NOT_LOCKED.
  if (owner->second.protectedRead > 0) return LOCKED_ON_READ;
  if (owner->second.exclusive > 0) return LOCKED_ON_WRITE;
  return NOT_LOCKED;
}

// Returns 0 for held, 1 for queued, 2 for neither or an unknown type. Queued is tested first, so a
// holder waiting for the same type again gives 1.
template <class Types>
inline int MultiLock<Types>::clientState(const ClientInfo& client, MultiLockTypes type) const {
  if (!isLockType(type)) return 2;
  if (queuedArrival(client, type)) return 1;
  if (heldCounters.count(type) == 0) return 2;
  auto owner = lookUp(owners, client.token());
  if (owner != owners.end() && owner->second.count(type) > 0) return 0;
  return 2;
}

template <class Types>
inline void MultiLock<Types>::getOwnerPids(std::vector<int32_t>& pids) const {
  for (const auto& owner : owners)
    if (!owner.second.isEmpty()) pids.push_back(owner.second.pid);
}

template <class Types>
inline void MultiLock<Types>::getOwners(std::vector<std::string>& tokens) const {
  const std::size_t from = tokens.size();
  for (const auto& owner : owners)
    if (!owner.second.isEmpty()) tokens.emplace_back(owner.first.data(), owner.first.size());
  // Sorts only what was appended: with two tokens already in the vector, sorting starts at index
  // 2.
  std::sort(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(), ByteLess());
}

template <class Types>
inline void MultiLock<Types>::forgetOwner(std::string_view token) {
  auto owner = lookUp(owners, token);
  // A token that still holds something keeps its entry.
  if (owner == owners.end() || !owner->second.isEmpty()) return;
  // Moved on before the erasure: a process killed in between leaves no hint to a freed entry.
  ++ownersShape;
  fault::point();
  owners.erase(owner);
  --idleOwners;
}

template <class Types>
inline LockInfo MultiLock<Types>::getInfo() const {
  LockInfo info;
  info.state = dumpCounts(heldCounters);
  for (const auto& waiter : awaiting)
    if (!waiter.second.parked) info.awaiting.emplace_back(waiter.first.data(), waiter.first.size());
  // Names come out in byte order, not in the order of arrival.
  std::sort(info.awaiting.begin(), info.awaiting.end(), ByteLess());
  for (const auto& owner : owners)
    if (!owner.second.isEmpty())
      info.owners.emplace(std::string(owner.first.data(), owner.first.size()),
                          dumpCounts(owner.second));
  return info;
}

// The entry must have just become empty: it is counted as idle here, or erased once kIdleOwners
// are kept.
template <class Types>
inline void MultiLock<Types>::keepIdle(const std::string& token) {
  if (idleOwners >= kIdleOwners) {
    ++ownersShape;
    fault::point();
    owners.erase(lookUp(owners, token));
    return;
  }
  ++idleOwners;
}

template <class Types>
LATCHD_HOT inline auto MultiLock<Types>::findOwner(const ClientInfo& client, OwnerHint* hint)
    -> OwnerEntry* {
  // A remembered miss has a null entry, so it is looked up afresh each time.
  if (hint && hint->entry && hint->shape == ownersShape &&
      hint->tokenSerial == client.tokenSerial())
    return hint->entry;
  auto found = lookUp(owners, client.token());
  OwnerEntry* owner = found == owners.end() ? nullptr : &*found;
  if (hint) setOwnerHint(*hint, owner, client);
  return owner;
}

template <class Types>
inline void MultiLock<Types>::setOwnerHint(OwnerHint& hint, OwnerEntry* owner,
                                           const ClientInfo& client) const {
  hint.entry = owner;
  hint.shape = ownersShape;
  hint.tokenSerial = client.tokenSerial();
}

template <class Types>
inline void MultiLock<Types>::grant(LockCounters& counts, MultiLockTypes type) {
  counts.stamp = grantStamp();
  counts.pid = currentPid();
  // Keeps the compiler from raising the count before the stamp and pid are written, so a process
  // killed in between leaves no new hold under an earlier pid.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  ++counts.count(type);
  fault::point();
  ++heldCounters.count(type);
}

template <class Types>
inline LockInfo::Counts MultiLock<Types>::dumpCounts(const LockCounters& counts) {
  return {{"CR", counts.concurrentRead},
          {"CW", counts.concurrentWrite},
          {"read", counts.protectedRead},
          {"write", counts.exclusive}};
}

}  // namespace NonBlockMultiLock

}  // namespace latchd
