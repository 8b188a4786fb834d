// Memory for the many objects that one query makes, taken in order from a few blocks instead of
// one heap allocation each: a browse of thousands of rows would otherwise touch (and, after the
// heap was given back to the system, fault in) thousands of scattered pieces. The blocks are
// freed when the last object made in the arena is destroyed; objects may outlive the query and
// be destroyed on any thread. Making objects in one arena is done by one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

namespace Xib {
namespace Registry {

class ObjectArena {
 public:
  // A new arena, held by the caller until release().
  static ObjectArena* open() { return new ObjectArena; }

  // `bytes` aligned to `alignment` (at most alignof(std::max_align_t)); each allocation holds
  // the arena until it is given back with release().
  void* allocate(std::size_t bytes, std::size_t alignment);
  // One holder fewer; the last frees every block and the arena.
  void release() noexcept;

  ObjectArena(const ObjectArena&) = delete;
  ObjectArena& operator=(const ObjectArena&) = delete;

 private:
  ObjectArena() = default;
  ~ObjectArena();
  void grow(std::size_t atLeast);

  struct Block {
    char* data;
    std::size_t size;
    bool mapped;
  };
  std::atomic<std::size_t> holders_{1};
  std::vector<Block> blocks_;
  std::size_t taken_ = 0;  // bytes of all blocks so far
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Holds an arena while objects are made in it.
class ObjectArenaUse {
 public:
  ObjectArenaUse() : arena_(ObjectArena::open()) {}
  ~ObjectArenaUse() { arena_->release(); }
  ObjectArenaUse(const ObjectArenaUse&) = delete;
  ObjectArenaUse& operator=(const ObjectArenaUse&) = delete;
  ObjectArena* get() const { return arena_; }

 private:
  ObjectArena* arena_;
};

// For std::allocate_shared: the object and its control block in the arena.
template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;

  explicit ArenaAllocator(ObjectArena* arena) noexcept : arena_(arena) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T*, std::size_t) noexcept { arena_->release(); }
  ObjectArena* arena() const noexcept { return arena_; }

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }
  template <typename U>
  bool operator!=(const ArenaAllocator<U>& other) const noexcept {
    return arena_ != other.arena();
  }

 private:
  ObjectArena* arena_;
};

}  // namespace Registry
}  // namespace Xib
