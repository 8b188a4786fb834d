// TokenIndex: the records of one stripe of the container that a token has an owner entry in,
// or that a client has a queue entry (waiting or parked) in, so that a token's release and a
// client's end visit those records only, not every record of the store.
//
// A key is a keyed hash of the token (or of the client id) with its own domain
// (SharedMultiLockContainer::ownerKey, waiterKey). Its records are numbered 0 .. count - 1:
// three kinds of entries in one slot table, each looked up by its exact key, spread over the
// table by a hash of key and tag (a token with thousands of records makes no run of slots that
// others' look-ups walk through):
//  - (key, kCount): how many records the key has;
//  - (key, kAt | n): the n-th record (its block's offset from the container, and the hash of its
//    name in the stripe's map, by which the record is checked to be still there);
//  - (key, kOf | record): where that record is in the numbering.
// An addition appends, a removal moves the last record into the hole: a few single stores.
//
// The index says at least what the records say: an entry is added for every owner entry and
// queue entry a record gets, and goes when the key's release visits the record or when the
// record is erased. An entry may outlive what it stood for (an idle owner entry or a parked
// waiter dropped to make room, a record erased that the index did not know the key of): the
// visit finds nothing of the key there, and the entry goes then. A record block that went and
// whose place another record took is told apart by its name's hash.
//
// Changed only under the stripe, like the records it lists. A process killed inside a change
// leaves it inconsistent, never unreadable (SlotMap.h): the next taker of the stripe makes it
// again from the stripe's records (SharedMultiLockContainer::repairStripe) before anybody reads
// it. An addition after reserve() grows nothing, so a record's change never outruns its index
// for want of memory.
#pragma once

#include "FaultInjection.h"
#include "ShmSegment.h"
#include "SlotMap.h"

#include <cstddef>
#include <cstdint>

namespace latchd {

class TokenIndex {
 public:
  struct Key {
    uint64_t key;
    uint64_t tag;
    uint64_t hash() const {
      uint64_t h = key ^ (tag * 0x9e3779b97f4a7c15ull);
      h ^= h >> 31;
      h *= 0xbf58476d1ce4e5b9ull;
      return h ^ (h >> 29);
    }
  };
  struct Value {
    uint64_t record;    // kAt: the record's block; kCount: the count; kOf: the number
    uint64_t nameHash;  // kAt: its name's hash in the stripe's map
  };
  using Table = SlotMap<Key, Value, ShmSegmentManager, 16>;
  // One of a key's records, as the index lists it.
  struct Entry {
    uint64_t record;
    uint64_t nameHash;
  };

  explicit TokenIndex(ShmSegmentManager* manager) : table_(manager) {}
  TokenIndex(const TokenIndex&) = delete;
  TokenIndex& operator=(const TokenIndex&) = delete;
  ~TokenIndex() { table_.dispose(); }

  // Room for `adds` more calls of add() without growth; throws boost::interprocess::bad_alloc
  // before anything changes when the table cannot grow.
  void reserve(std::size_t adds) { table_.reserve(3 * adds); }

  // Lists `record` (named by `nameHash`) under `key`, if it is not yet.
  void add(uint64_t key, uint64_t record, uint64_t nameHash) {
    auto of = table_.find(Key{key, kOf | record});
    if (of != table_.end()) {
      // Listed already, maybe for a record whose block this one took since: its name now.
      auto at = table_.find(Key{key, kAt | of->second.record});
      if (at != table_.end()) at->second.nameHash = nameHash;
      return;
    }
    const uint64_t n = count(key);
    table_.insert(Key{key, kAt | n}, Value{record, nameHash});
    table_.insert(Key{key, kOf | record}, Value{n, 0});
    auto counted = table_.find(Key{key, kCount});
    if (counted == table_.end())
      table_.insert(Key{key, kCount}, Value{n + 1, 0});
    else
      counted->second.record = n + 1;
  }

  // Takes `record` out of `key`'s list, if it is there.
  void remove(uint64_t key, uint64_t record) {
    auto of = table_.find(Key{key, kOf | record});
    if (of == table_.end()) return;
    const uint64_t n = of->second.record;
    auto counted = table_.find(Key{key, kCount});
    const uint64_t total = counted == table_.end() ? 0 : counted->second.record;
    auto at = table_.find(Key{key, kAt | n});
    if (total > 0 && n + 1 < total) {
      // The last one takes the hole.
      auto last = table_.find(Key{key, kAt | (total - 1)});
      if (last != table_.end() && at != table_.end()) {
        auto lastOf = table_.find(Key{key, kOf | last->second.record});
        at->second = last->second;
        fault::point();
        if (lastOf != table_.end()) lastOf->second.record = n;
        at = last;
      }
    }
    if (at != table_.end()) table_.erase(at);
    table_.erase(of);
    if (counted != table_.end()) {
      if (total <= 1)
        table_.erase(counted);
      else
        counted->second.record = total - 1;
    }
    // An index without entries keeps no array (looked at only when the count says so).
    if (table_.empty() && table_.begin() == table_.end()) table_.dispose();
  }

  // How many records `key` lists.
  uint64_t count(uint64_t key) {
    auto counted = table_.find(Key{key, kCount});
    return counted == table_.end() ? 0 : counted->second.record;
  }

  // The last record of `key`'s list; false when it lists none.
  bool last(uint64_t key, Entry& entry) {
    const uint64_t total = count(key);
    if (total == 0) return false;
    auto at = table_.find(Key{key, kAt | (total - 1)});
    if (at == table_.end()) return false;
    entry = Entry{at->second.record, at->second.nameHash};
    return true;
  }

  // The `n`-th record of `key`'s list; false when there is none.
  bool at(uint64_t key, uint64_t n, Entry& entry) {
    auto at = table_.find(Key{key, kAt | n});
    if (at == table_.end()) return false;
    entry = Entry{at->second.record, at->second.nameHash};
    return true;
  }

  // Whether `key` lists `record` under `nameHash`, consistently (tests and diagnostics).
  bool lists(uint64_t key, uint64_t record, uint64_t nameHash) {
    auto of = table_.find(Key{key, kOf | record});
    if (of == table_.end() || of->second.record >= count(key)) return false;
    auto at = table_.find(Key{key, kAt | of->second.record});
    return at != table_.end() && at->second.record == record && at->second.nameHash == nameHash;
  }

  // Every entry goes (the index is made again from the records).
  void clear() { table_.dispose(); }
  std::size_t entries() const { return table_.size(); }

 private:
  static constexpr uint64_t kCount = 0;
  static constexpr uint64_t kAt = uint64_t{1} << 62;
  static constexpr uint64_t kOf = uint64_t{1} << 63;
  Table table_;
};

}  // namespace latchd
