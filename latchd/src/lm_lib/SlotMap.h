// SlotMap: a hash table in the shared segment whose every change is one atomic store, so that
// a process killed at any instruction inside a change leaves a table that others can search,
// walk and change again.
//
// Why not a tree: a red-black tree (Boost.Container's map and set) changes several links, its
// colours and its size in place for one insertion or erasure; a process killed half-way through
// a rebalance leaves a tree its survivors then walk into a loop, a crash or a wrong answer, and
// nothing tells them where it was cut. Here keys and values are kept inline in fixed slots
// (open addressing, linear probing): an entry is written into a slot nobody reads (empty, or
// erased) and becomes visible by one store of the slot's state word; it goes by one store of
// that word too. A cut before the store leaves the slot as it was, after it the change is whole.
//
// Growth (or a rehash that drops erased slots) writes every live entry into a new array nobody
// sees yet, publishes it by one store of the table's offset, and then gives the old array back.
// A process killed between allocating the new array and publishing it, or between publishing
// it and giving the old one back, leaves one array unused: the only cost of such a death (a
// record of the array to give back could not itself be given back safely: the next taker could
// not tell whether the death came before or after the allocator's own change). A pointer into a
// slot is valid until the next insertion.
//
// The entry counts are kept for speed and may be off after a death between a state store and
// the counts': a word of the table says a change is under way from before its first store to
// after its last, and the next change that finds it set (a death, however many takers of the
// lock died in turn) makes the counts again from the slots first. Nothing that ends depends on
// the counts: a probe looks at every slot at most once, and growth sizes the new array from the
// slots in use. The table is read and changed under a lock its owner keeps (one writer at a time,
// no reader during a change); Key and Value are copied bytewise (no pointers to the process's own
// memory, nothing that must be destroyed). Key: trivially copyable with no padding bytes (keys
// are compared bytewise), with a member `uint64_t hash() const`; findBy() looks up by a hash
// and a test of the slot instead (a key that only refers to what it names).
// Manager: the segment manager whose memory holds the arrays; MinSlots: the least capacity, a
// power of two (small tables, one per lock record, start with a few slots).
#pragma once

#include "FaultInjection.h"
#include "ShmSegment.h"

#include <boost/interprocess/exceptions.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace latchd {

template <class Key, class Value, class Manager = ShmSegmentManager, std::size_t MinSlots = 16>
class SlotMap {
  static_assert(MinSlots >= 2 && (MinSlots & (MinSlots - 1)) == 0, "a power of two");

 public:
  // `first` and `second`, so that an entry reads like a map's.
  struct Slot {
    uint32_t state;
    uint32_t reserved;
    Key first;
    Value second;
  };

  template <class S>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = S;
    using difference_type = std::ptrdiff_t;
    using pointer = S*;
    using reference = S&;

    Iterator() = default;
    Iterator(S* at, S* end) : at_(at), end_(end) { skip(); }
    S& operator*() const { return *at_; }
    S* operator->() const { return at_; }
    Iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    friend class SlotMap;
    void skip() {
      while (at_ != end_ && __atomic_load_n(&at_->state, __ATOMIC_ACQUIRE) != kUsed) ++at_;
    }
    S* at_ = nullptr;
    S* end_ = nullptr;
  };
  using iterator = Iterator<Slot>;
  using const_iterator = Iterator<const Slot>;

  explicit SlotMap(Manager* manager) : manager_(manager) {}
  SlotMap(const SlotMap&) = delete;
  SlotMap& operator=(const SlotMap&) = delete;

  std::size_t size() const { return count_; }
  Manager* manager() const { return manager_.get(); }
  bool empty() const { return count_ == 0; }

  iterator begin() { return iterator(slots(), slots() + capacity()); }
  iterator end() { return iterator(slots() + capacity(), slots() + capacity()); }
  const_iterator begin() const { return const_iterator(slots(), slots() + capacity()); }
  const_iterator end() const { return const_iterator(slots() + capacity(), slots() + capacity()); }

  iterator find(const Key& key) {
    Slot* slot = lookUp(key);
    return slot ? iterator(slot, slots() + capacity()) : end();
  }
  const_iterator find(const Key& key) const {
    const Slot* slot = const_cast<SlotMap*>(this)->lookUp(key);
    return slot ? const_iterator(slot, slots() + capacity()) : end();
  }
  std::size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }
  // The entry of `hash` that `matches(slot)` accepts; end() when none does.
  template <class Match>
  iterator findBy(uint64_t hash, Match matches) {
    Slot* slot = probeFrom(hash, [&matches](uint32_t state, const Slot& at) {
      if (state == kEmpty) return kNone;
      return state == kUsed && matches(at) ? kTake : kNext;
    });
    return slot ? iterator(slot, slots() + capacity()) : end();
  }
  // How many slots the table has (0 before its first insertion), and the entry in slot
  // `index` (taken modulo that), end() when the slot holds none: a walk of the table in parts,
  // from where the last part ended.
  std::size_t slotCount() const { return capacity(); }
  iterator atSlot(std::size_t index) {
    const std::size_t size = capacity();
    if (size == 0) return end();
    Slot* slot = slots() + index % size;
    if (__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) != kUsed) return end();
    return iterator(slot, slots() + size);
  }
  // Which array the entries are in: changes when they move (growth), and only then.
  uint64_t layout() const { return __atomic_load_n(&array_, __ATOMIC_ACQUIRE); }

  Value& at(const Key& key) {
    Slot* slot = lookUp(key);
    if (!slot) throw std::out_of_range("SlotMap::at");
    return slot->second;
  }

  // Adds `key`, which must be absent; throws boost::interprocess::bad_alloc when the table
  // cannot grow. The entry is visible from the store of its state on.
  Slot& insert(const Key& key, const Value& value) {
    beginChange();
    if ((count_ + erased_ + 1) * 4 > capacity() * 3) grow();
    Slot* free = freeSlotFor(key);
    if (!free) {
      // Counts that said there was room when there was none: grown from the slots in use.
      grow();
      free = freeSlotFor(key);
      if (!free) throw std::logic_error("SlotMap: no free slot after growth");
    }
    Slot& slot = *free;
    const bool wasErased = slot.state == kErased;
    std::memcpy(static_cast<void*>(&slot.first), &key, sizeof(Key));
    std::memcpy(static_cast<void*>(&slot.second), static_cast<const void*>(&value), sizeof(Value));
    fault::point();
    // Written before it counts, whatever the compiler would reorder.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&slot.state, kUsed, __ATOMIC_RELEASE);
    fault::point();
    ++count_;
    if (wasErased && erased_ > 0) --erased_;
    endChange();
    return slot;
  }

  // Room for `more` insertions without growth: grows now if needed (throws
  // boost::interprocess::bad_alloc, the table unchanged, when it cannot).
  void reserve(std::size_t more) {
    if ((count_ + erased_ + more) * 4 <= capacity() * 3) return;
    beginChange();
    grow(more);
    endChange();
  }

  void erase(iterator position) {
    beginChange();
    __atomic_store_n(&position.at_->state, kErased, __ATOMIC_RELEASE);
    fault::point();
    if (count_ > 0) --count_;
    ++erased_;
    endChange();
  }

  // Every entry goes, and the array with them: unpublished by one store first, so that a death
  // before the array is given back leaves an empty table (and the array unused).
  void dispose() {
    Array* old = array();
    __atomic_store_n(&array_, uint64_t{0}, __ATOMIC_RELEASE);
    fault::point();
    count_ = 0;
    erased_ = 0;
    if (old) manager_->deallocate(old);
  }

  // The counts made from the slots again, after a holder of the table's lock died in a change.
  void recount() {
    uint64_t used = 0;
    uint64_t erased = 0;
    for (std::size_t i = 0; i < capacity(); ++i) {
      const uint32_t state = slots()[i].state;
      used += state == kUsed;
      erased += state == kErased;
    }
    count_ = used;
    erased_ = erased;
  }

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kUsed = 0x55534544;    // "USED"
  static constexpr uint32_t kErased = 0x474f4e45;  // "GONE"

  struct Array {
    uint64_t capacity;
    uint64_t reserved;
    Slot slots[1];
  };

  Array* array() const {
    const uint64_t offset = __atomic_load_n(&array_, __ATOMIC_ACQUIRE);
    if (offset == 0) return nullptr;
    return reinterpret_cast<Array*>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                    static_cast<std::ptrdiff_t>(offset));
  }
  std::size_t capacity() const {
    const Array* current = array();
    return current ? current->capacity : 0;
  }
  Slot* slots() const { return array() ? array()->slots : nullptr; }

  // A change begins: counts a dead changer left are made again first, and the word stays set
  // until endChange().
  void beginChange() {
    if (__atomic_load_n(&changing_, __ATOMIC_ACQUIRE) != 0) recount();
    __atomic_store_n(&changing_, 1, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    fault::point();
  }
  void endChange() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&changing_, 0, __ATOMIC_RELEASE);
  }

  // Walks `key`'s probe sequence, each slot at most once, until `verdict(state, slot)` says
  // kTake (that slot) or kNone (no slot); none when the walk comes round.
  enum Verdict { kNext, kTake, kNone };
  template <class Judge>
  Slot* probe(const Key& key, Judge verdict) {
    return probeFrom(key.hash(), verdict);
  }
  template <class Judge>
  Slot* probeFrom(uint64_t hash, Judge verdict) {
    const std::size_t size = capacity();
    if (size == 0) return nullptr;
    const std::size_t mask = size - 1;
    Slot* all = slots();
    for (std::size_t at = hash & mask, probes = 0; probes < size; at = (at + 1) & mask, ++probes) {
      const Verdict said = verdict(__atomic_load_n(&all[at].state, __ATOMIC_ACQUIRE), all[at]);
      if (said == kTake) return &all[at];
      if (said == kNone) return nullptr;
    }
    return nullptr;
  }

  // The slot `key` would take (empty or erased); none when full.
  Slot* freeSlotFor(const Key& key) {
    return probe(key, [](uint32_t state, const Slot&) { return state != kUsed ? kTake : kNext; });
  }

  Slot* lookUp(const Key& key) {
    return probe(key, [&key](uint32_t state, const Slot& slot) {
      if (state == kEmpty) return kNone;
      return state == kUsed && std::memcmp(&slot.first, &key, sizeof(Key)) == 0 ? kTake : kNext;
    });
  }

  // A new array for twice the live entries and `more` (MinSlots at least), published by one
  // store.
  void grow(std::size_t more = 1) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < capacity(); ++i) used += slots()[i].state == kUsed;
    std::size_t size = MinSlots;
    while (size < (used + more) * 2) size *= 2;
    const std::size_t bytes = offsetof(Array, slots) + size * sizeof(Slot);
    auto* made = static_cast<Array*>(manager_->allocate(bytes));
    std::memset(static_cast<void*>(made), 0, bytes);
    made->capacity = size;
    const std::size_t mask = size - 1;
    uint64_t moved = 0;
    for (std::size_t i = 0; i < capacity(); ++i) {
      const Slot& from = slots()[i];
      if (from.state != kUsed) continue;
      std::size_t at = from.first.hash() & mask;
      while (made->slots[at].state != kEmpty) at = (at + 1) & mask;
      std::memcpy(static_cast<void*>(&made->slots[at]), static_cast<const void*>(&from),
                  sizeof(Slot));
      ++moved;
    }
    Array* old = array();
    fault::point();
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(
        &array_,
        static_cast<uint64_t>(reinterpret_cast<char*>(made) - reinterpret_cast<char*>(this)),
        __ATOMIC_RELEASE);
    fault::point();
    count_ = moved;
    erased_ = 0;
    if (old) manager_->deallocate(old);
  }

  // Where the segment manager is in the creator's mapping would mean nothing to others: kept
  // as an offset like every pointer of the segment.
  boost::interprocess::offset_ptr<Manager> manager_;
  // The live array, as an offset from this object (0: none yet).
  uint64_t array_ = 0;
  uint64_t count_ = 0;
  uint64_t erased_ = 0;
  // Set from before a change's first store to after its last (beginChange(), endChange()).
  uint32_t changing_ = 0;
};

// A client id kept inline (ids are "<pid>_<16 hex digits>"), zero-filled past its length so
// that ids compare bytewise.
struct ClientKey {
  static constexpr std::size_t kMax = 55;
  uint64_t length = 0;
  char text[kMax + 1] = {};

  ClientKey() = default;
  // A client id or a token is its key (found by its text, as in a map of strings).
  ClientKey(std::string_view id) {  // NOLINT(google-explicit-constructor)
    if (id.size() > kMax)
      throw std::length_error("a client id or token longer than 55 bytes: " + std::string(id));
    length = id.size();
    std::memcpy(text, id.data(), id.size());
  }
  std::string_view view() const { return {text, static_cast<std::size_t>(length)}; }
  const char* data() const { return text; }
  std::size_t size() const { return static_cast<std::size_t>(length); }
  uint64_t hash() const {
    uint64_t value = 1469598103934665603ull;
    for (std::size_t i = 0; i < length; ++i) {
      value ^= static_cast<unsigned char>(text[i]);
      value *= 1099511628211ull;
    }
    return value ^ (value >> 29);
  }
};
static_assert(sizeof(ClientKey) == 64, "no padding in a key");

}  // namespace latchd
