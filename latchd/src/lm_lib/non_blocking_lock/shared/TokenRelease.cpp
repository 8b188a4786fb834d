// SharedMultiLockContainer: the stripes' indexes of records by token and by waiting client
// (TokenIndex.h), and the release of a token through them.
#include "FaultInjection.h"
#include "StoreErrors.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <set>

namespace latchd {

namespace {

// How many of a token's records its release visits per hold of a stripe: others' operations on
// the stripe wait for no more than that.
constexpr int kRecordsPerHold = 4;

HashKey domain(const HashKey& key, uint64_t which) { return HashKey{key.k0, key.k1 ^ which}; }

}  // namespace

uint64_t SharedMultiLockContainer::ownerKey(std::string_view token) const {
  return keyedHash(domain(hashKey_, 1), token);
}

uint64_t SharedMultiLockContainer::waiterKey(std::string_view id) const {
  return keyedHash(domain(hashKey_, 2), id);
}

void SharedMultiLockContainer::indexRecord(uint32_t stripe, const ResourceMap::Slot& entry) {
  TokenIndex& index = stripes_[stripe].tokens;
  const Record& record = recordOf(entry);
  for (const auto& owner : record.owners)
    index.add(ownerKey(owner.first.view()), entry.second, entry.first.value);
  for (const auto& waiter : record.awaiting)
    index.add(waiterKey(waiter.first.view()), entry.second, entry.first.value);
}

void SharedMultiLockContainer::unindexRecord(uint32_t stripe, const ResourceMap::Slot& entry) {
  TokenIndex& index = stripes_[stripe].tokens;
  const Record& record = recordOf(entry);
  for (const auto& owner : record.owners) index.remove(ownerKey(owner.first.view()), entry.second);
  for (const auto& waiter : record.awaiting)
    index.remove(waiterKey(waiter.first.view()), entry.second);
}

LATCHD_HOT void SharedMultiLockContainer::indexLock(uint32_t stripe, const std::string& name,
                                                    Record& record, const ClientInfo& client,
                                                    std::size_t ownersBefore, bool queued) {
  // An owner entry is only ever added by a grant (a lock erases none), and a queue entry by a
  // refusal that waits: anything else changed no key's list.
  const bool owned = record.owners.size() > ownersBefore;
  if (!owned && !queued) return;
  TokenIndex& index = stripes_[stripe].tokens;
  const uint64_t at = offsetOf(record);
  const uint64_t hash = nameHash(name);
  if (owned) index.add(ownerKey(client.token()), at, hash);
  if (queued) index.add(waiterKey(client.id()), at, hash);
}

void SharedMultiLockContainer::releaseTokenIn(uint32_t stripe, const ClientInfo& client,
                                              const uint64_t (&keys)[2], DeadlockDetectorPort* port,
                                              WakeList& wake) {
  ContainerLock containerLock(*this);
  Stripe& mine = stripes_[stripe];
  // Each key's list is visited from the last record it had when the release came to the
  // stripe down to its first. A record that a client sharing the token takes meanwhile is
  // appended past them, as if taken after the call; a removal (here or by another process)
  // moves the last entry into its hole, so an entry listed at the start only ever moves down
  // and is never passed over. An entry that names nothing of the keys any more (left over, see
  // TokenIndex.h) is visited once.
  uint64_t unvisited[2] = {0, 0};
  for (bool first = true;; first = false) {
    containerLock.lockStripe(stripe);
    if (first) {
      unvisited[0] = mine.tokens.count(keys[0]);
      unvisited[1] = mine.tokens.count(keys[1]);
    }
    for (int visited = 0; visited < kRecordsPerHold;) {
      const int key = unvisited[0] > 0 ? 0 : 1;
      if (unvisited[key] == 0) return;
      // Erasures by others may have taken entries out since.
      unvisited[key] = std::min(unvisited[key], mine.tokens.count(keys[key]));
      if (unvisited[key] == 0) continue;
      --unvisited[key];
      TokenIndex::Entry listed{};
      if (!mine.tokens.at(keys[key], unvisited[key], listed)) continue;
      ++visited;
      const auto entry = mine.records.findBy(listed.nameHash, [&](const ResourceMap::Slot& slot) {
        return slot.first.value == listed.nameHash && slot.second == listed.record;
      });
      if (entry == mine.records.end()) {
        // The record went since: its entry only.
        mine.tokens.remove(keys[key], listed.record);
        continue;
      }
      Record& record = recordOf(*entry);
      const bool emptyBefore = record.isEmpty();
      record.unlockAll(client, wake);
      // The client gives up everything, its waits included; whoever waited behind it only may
      // go on.
      record.withdraw(client, wake);
      // The waiters of dead processes go with the dead holders.
      record.forgetDeadWaiters(wake);
      record.forgetSilentWaiters(NonBlockMultiLock::monotonicNs());
      record.forgetOwner(client.token());
      record.forgetParked(client.id());
      fault::point();
      mine.tokens.remove(keys[0], listed.record);
      mine.tokens.remove(keys[1], listed.record);
      // Told under the hold that made the change, before anybody else's change of the record
      // is told: a hold a client sharing the token takes here later stays in the graph.
      if (port && port->watches(*this, stripe))
        port->tokenLeft(*this, std::string(blockAt(entry->second)->nameView()), client.token(),
                        stripe);
      // What it left empty goes (it was counted idle if it was empty before).
      if (record.isEmpty()) {
        eraseRecord(stripe, entry);
        fault::point();
        if (emptyBefore && mine.idle > 0) --mine.idle;
      }
    }
    // Others' operations on the stripe go in between.
    containerLock.release();
  }
}

void SharedMultiLockContainer::unlockAllByToken(const ClientInfo& client, WakeList& wake) {
  storeGuarded([&] {
    LOG4CPLUS_INFO(logger(), "[SharedMultiLockContainer] Unlock all by token. Client: id = "
                                 << client.id() << ", token = " << client.token());
    wake.clear();
    DeadlockDetectorPort* port = detector();
    const uint64_t keys[2] = {ownerKey(client.token()), waiterKey(client.id())};
    for (uint32_t stripe = 0; stripe < kStripes; ++stripe)
      releaseTokenIn(stripe, client, keys, port, wake);
    // Each record was told under its stripe. The waits of the token's other clients (or of its
    // dead ones, whose ids are not the one given here) go from the graph as well: they ask
    // again, each in its place in its record's queue. Under no stripe: it only takes waits away.
    if (port) port->withdrawWaits(*this, client.token());
  });
}

std::size_t SharedMultiLockContainer::indexFaults(std::size_t* entries) {
  return storeGuarded([&] {
    std::size_t faults = 0;
    if (entries) *entries = 0;
    ContainerLock containerLock(*this);
    for (uint32_t stripe = 0; stripe < kStripes; ++stripe) {
      containerLock.lockStripe(stripe);
      Stripe& mine = stripes_[stripe];
      for (const auto& entry : mine.records) {
        const Record& record = recordOf(entry);
        for (const auto& owner : record.owners)
          faults +=
              !mine.tokens.lists(ownerKey(owner.first.view()), entry.second, entry.first.value);
        for (const auto& waiter : record.awaiting)
          faults +=
              !mine.tokens.lists(waiterKey(waiter.first.view()), entry.second, entry.first.value);
      }
      if (entries) *entries += mine.tokens.entries();
      containerLock.release();
    }
    return faults;
  });
}

std::vector<std::string> SharedMultiLockContainer::indexedNames(const std::string& token,
                                                                const std::string& id) {
  return storeGuarded([&] {
    std::set<std::string> names;
    const uint64_t keys[2] = {ownerKey(token), waiterKey(id)};
    ContainerLock containerLock(*this);
    for (uint32_t stripe = 0; stripe < kStripes; ++stripe) {
      containerLock.lockStripe(stripe);
      Stripe& mine = stripes_[stripe];
      for (const auto& entry : mine.records)
        for (uint64_t key : keys)
          if (mine.tokens.lists(key, entry.second, entry.first.value))
            names.emplace(blockAt(entry.second)->nameView());
      containerLock.release();
    }
    return std::vector<std::string>(names.begin(), names.end());
  });
}

}  // namespace latchd
