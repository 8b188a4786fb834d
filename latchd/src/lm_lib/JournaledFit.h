// JournaledFit: the memory algorithm of the shared segment, made so that a process killed at
// any instruction inside it leaves the allocator whole for everyone else.
//
// Blocks come in size classes (multiples of 16 bytes up to 1 KiB, then powers of two), each
// class with a list of its free blocks; fresh memory is cut from the end of what was ever used.
// A block's own header says its class and whether it is free. Every change of the allocator's
// words (list heads, links, states, counters) is written to the allocator's undo journal first
// (where, and what it held), then made; the journal is emptied by one store when the operation
// is complete, just before the lock goes. The lock is a robust mutex: whoever takes it next
// and finds the journal not empty knows its holder died inside an operation, and puts every
// word back as it was before that operation began, last change first (doing so again after a
// death inside the undo is harmless). So every allocation and release happens whole or not at
// all, whatever instruction its process dies at.
//
// Free blocks are not merged: a class's blocks serve that class again, and a request finds a
// bigger free block (split off its front) only when fresh memory has run out.
#pragma once

#include "FaultInjection.h"
#include "StoreErrors.h"

#include <boost/interprocess/containers/allocation_type.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mem_algo/detail/mem_algo_common.hpp>
#include <boost/interprocess/offset_ptr.hpp>
#include <boost/intrusive/pointer_traits.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace latchd {

template <class MutexFamily>
class JournaledFit {
 public:
  using mutex_family = MutexFamily;
  using void_pointer = boost::interprocess::offset_ptr<void>;
  using multiallocation_chain =
      boost::interprocess::ipcdetail::basic_multiallocation_chain<void_pointer>;
  using difference_type = std::ptrdiff_t;
  using size_type = std::size_t;

  static const size_type Alignment = 16;
  static const size_type PayloadPerAllocation = 16;

  JournaledFit(const JournaledFit&) = delete;
  JournaledFit& operator=(const JournaledFit&) = delete;

  JournaledFit(size_type size, size_type extraHeaderBytes) {
    size_ = size;
    used_ = roundUp(sizeof(JournaledFit) + extraHeaderBytes);
    start_ = used_;
    freeListed_ = 0;
    journalCount_ = 0;
    for (uint64_t& head : heads_) head = 0;
  }

  static size_type get_min_size(size_type extraHeaderBytes) {
    return roundUp(sizeof(JournaledFit) + extraHeaderBytes) + 64;
  }

  size_type get_size() const { return size_; }
  size_type get_free_memory() const { return size_ - used_ + freeListed_; }

  void* allocate(size_type bytes) {
    Hold hold(*this);
    void* made = take(bytes);
    hold.commit();
    if (!made) refused(bytes);
    return made;
  }

  void deallocate(void* address) {
    if (!address) return;
    Hold hold(*this);
    give(address);
    hold.commit();
  }

  void allocate_many(size_type elementBytes, size_type count, multiallocation_chain& chain) {
    Hold hold(*this);
    takeMany([&](size_type) { return elementBytes; }, count, chain);
  }

  void allocate_many(const size_type* sizes, size_type count, size_type sizeofElement,
                     multiallocation_chain& chain) {
    Hold hold(*this);
    takeMany([&](size_type i) { return sizes[i] * sizeofElement; }, count, chain);
  }

  void deallocate_many(multiallocation_chain& chain) {
    Hold hold(*this);
    giveAll(chain);
  }

  template <class T>
  T* allocation_command(boost::interprocess::allocation_type command, size_type limit,
                        size_type& preferInReceivedOut, T*& reuse) {
    void* raw = reuse;
    void* made = raw_allocation_command(command, limit, preferInReceivedOut, raw, sizeof(T));
    reuse = static_cast<T*>(raw);
    return static_cast<T*>(made);
  }

  // Only new buffers, and growth inside what a block already has room for.
  void* raw_allocation_command(boost::interprocess::allocation_type command, size_type limit,
                               size_type& preferInReceivedOut, void*& reuse,
                               size_type sizeofObject = 1) {
    namespace bip = boost::interprocess;
    const size_type preferred = preferInReceivedOut;
    if (sizeofObject == 0) {
      reuse = nullptr;
      return nullptr;
    }
    if ((command & bip::expand_fwd) && reuse) {
      const size_type room = size(reuse) / sizeofObject;
      if (room >= limit) {
        preferInReceivedOut = room;
        return reuse;
      }
    }
    if (command & bip::allocate_new) {
      reuse = nullptr;
      Hold hold(*this);
      void* made = nullptr;
      if (preferred <= size_ / sizeofObject) made = take(preferred * sizeofObject);
      if (!made && limit < preferred) made = take(limit * sizeofObject);
      hold.commit();
      if (made) {
        preferInReceivedOut = size(made) / sizeofObject;
        return made;
      }
    }
    refused(preferred * sizeofObject);
    if (!(command & bip::nothrow_allocation)) throw bip::bad_alloc();
    return nullptr;
  }

  void* allocate_aligned(size_type bytes, size_type alignment) {
    if (alignment > Alignment) return nullptr;
    return allocate(bytes);
  }

  // The room of the block at `address`.
  size_type size(const void* address) const { return capacity(blockOf(address)->cls); }

  void grow(size_type extra) { size_ += extra; }
  void shrink_to_fit() {}
  bool all_memory_deallocated() { return used_ - start_ == freeListed_; }
  bool check_sanity() { return journalCount_ == 0 && used_ <= size_; }
  void zero_free_memory() {}

  // The allocation lock (ShmSegment::allocationMutex).
  typename MutexFamily::mutex_type& mutex() { return mutex_; }

 private:
  static constexpr uint32_t kFree = 0x46524545;       // "FREE"
  static constexpr uint32_t kAllocated = 0x55534544;  // "USED"
  static constexpr int kSmallClasses = 64;            // 16 .. 1024 bytes
  static constexpr int kClasses = kSmallClasses + 40;
  static constexpr int kJournalEntries = 64;

  struct Block {
    uint32_t cls;
    uint32_t state;
    uint64_t next;  // free: the next free block of the class (offset from the algorithm), or 0
  };
  static_assert(sizeof(Block) == PayloadPerAllocation, "a block header takes one unit");

  struct Change {
    uint64_t offset;
    uint64_t old;
    uint64_t width;
  };

  static constexpr size_type roundUp(size_type bytes) { return (bytes + 15) & ~size_type(15); }

  static size_type capacity(uint32_t cls) {
    if (cls < kSmallClasses) return (size_type(cls) + 1) * 16;
    return size_type(1024) << (cls - kSmallClasses + 1);
  }
  static int classOf(size_type bytes) {
    if (bytes <= 1024) return bytes == 0 ? 0 : static_cast<int>((bytes - 1) / 16);
    int cls = kSmallClasses;
    while (cls < kClasses && capacity(static_cast<uint32_t>(cls)) < bytes) ++cls;
    return cls;
  }

  char* base() { return reinterpret_cast<char*>(this); }
  Block* at(uint64_t offset) { return reinterpret_cast<Block*>(base() + offset); }
  static Block* blockOf(const void* address) {
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(address)) -
                                    sizeof(Block));
  }
  uint64_t offsetOf(const void* address) {
    return static_cast<uint64_t>(static_cast<const char*>(address) - base());
  }

  // The one way a word of the allocator changes: noted in the journal, then made.
  template <class Word>
  void set(Word& word, Word value) {
    static_assert(sizeof(Word) <= sizeof(uint64_t), "a word");
    Change& change = journal_[journalCount_];
    change.offset = offsetOf(&word);
    change.width = sizeof(Word);
    change.old = 0;
    std::memcpy(&change.old, &word, sizeof(Word));
    __atomic_store_n(&journalCount_, journalCount_ + 1, __ATOMIC_RELEASE);
    // The word changes only after its entry counts, whatever the compiler would reorder.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    word = value;
    fault::point();
  }

  // One operation is complete: the journal starts again.
  void commit() {
    fault::point();
    __atomic_store_n(&journalCount_, 0u, __ATOMIC_RELEASE);
  }

  // Puts back every word a dead holder changed in its unfinished operation, last first.
  void undo() {
    for (uint32_t i = journalCount_; i > 0; --i) {
      const Change& change = journal_[i - 1];
      std::memcpy(base() + change.offset, &change.old, change.width);
      fault::point();
    }
    __atomic_store_n(&journalCount_, 0u, __ATOMIC_RELEASE);
  }

  class Hold {
   public:
    explicit Hold(JournaledFit& fit) : fit_(fit) {
      fit_.mutex_.lock();
      if (__atomic_load_n(&fit_.journalCount_, __ATOMIC_ACQUIRE) != 0) fit_.undo();
    }
    void commit() { fit_.commit(); }
    ~Hold() {
      // An exception between two changes: what was begun is taken back.
      if (fit_.journalCount_ != 0) fit_.undo();
      fit_.mutex_.unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    JournaledFit& fit_;
  };

  // A request of `bytes` found no room: the figures of the refusal's text (StoreErrors.h).
  void refused(size_type bytes) const noexcept {
    noteStoreRefusal(size_, get_free_memory(), bytes);
  }

  // Under the lock: a block for `bytes`, null when there is no room.
  void* take(size_type bytes) {
    const int cls = classOf(bytes);
    if (cls >= kClasses) return nullptr;
    const size_type room = capacity(static_cast<uint32_t>(cls)) + sizeof(Block);
    uint64_t& head = heads_[cls];
    if (head != 0) {
      Block* block = at(head);
      set(head, block->next);
      set(freeListed_, freeListed_ - room);
      set(block->state, kAllocated);
      return block + 1;
    }
    if (size_ - used_ >= room) {
      Block* block = at(used_);
      // Fresh memory: nobody's until used_ moves past it, so its header needs no journal.
      block->cls = static_cast<uint32_t>(cls);
      block->state = kAllocated;
      block->next = 0;
      set(used_, used_ + room);
      return block + 1;
    }
    // No fresh memory: the front of a bigger free block, its rest left unused.
    for (int bigger = cls + 1; bigger < kClasses; ++bigger) {
      uint64_t& biggerHead = heads_[bigger];
      if (biggerHead == 0) continue;
      Block* block = at(biggerHead);
      set(biggerHead, block->next);
      set(freeListed_, freeListed_ - (capacity(static_cast<uint32_t>(bigger)) + sizeof(Block)));
      // The block keeps its class (its room is its own); it only serves a smaller request.
      set(block->state, kAllocated);
      return block + 1;
    }
    return nullptr;
  }

  // Under the lock: the block back on its class's list. A block not marked allocated (given
  // back twice) is left alone.
  void give(void* address) {
    Block* block = blockOf(address);
    if (block->state != kAllocated || block->cls >= kClasses) return;
    uint64_t& head = heads_[block->cls];
    set(block->next, head);
    set(block->state, kFree);
    set(freeListed_, freeListed_ + capacity(block->cls) + sizeof(Block));
    set(head, offsetOf(block));
  }

  // Each block given back is an operation of its own.
  void giveAll(multiallocation_chain& chain) {
    while (!chain.empty()) {
      give(boost::movelib::to_raw_pointer(chain.pop_front()));
      commit();
    }
  }

  // Each block taken is an operation of its own (one taken before a death is lost with the
  // process that would have used it); all or none reach the chain.
  template <class SizeOf>
  void takeMany(SizeOf sizeOf, size_type count, multiallocation_chain& chain) {
    multiallocation_chain made;
    for (size_type i = 0; i < count; ++i) {
      void* block = take(sizeOf(i));
      commit();
      if (!block) {
        giveAll(made);
        refused(sizeOf(i));
        throw boost::interprocess::bad_alloc();
      }
      made.push_back(block);
    }
    while (!made.empty()) chain.push_back(made.pop_front());
  }

  // The allocation lock first: ShmSegment finds it at the start of the segment manager.
  typename MutexFamily::mutex_type mutex_;
  uint32_t journalCount_;
  uint64_t size_;
  uint64_t start_;
  uint64_t used_;
  uint64_t freeListed_;
  uint64_t heads_[kClasses];
  Change journal_[kJournalEntries];
};

}  // namespace latchd
