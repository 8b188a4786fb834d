#include "utils/ObjectArena.h"

#include "platform/Mutex.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace Xib {
namespace Registry {

namespace {

// Small arenas grow from the heap; once an arena holds this much, its blocks are whole huge
// pages, so that the memory of a large result comes in with a few page faults instead of one
// per 4 KiB (the kernel is only asked: without transparent huge pages they are plain pages).
const std::size_t kFirstBlock = 16 * 1024;
const std::size_t kHeapUpTo = 256 * 1024;
const std::size_t kHugePage = 2 * 1024 * 1024;

// `size` bytes (a multiple of kHugePage) aligned to kHugePage; null when none are left.
char* mapHugeBlock(std::size_t size) {
  const std::size_t reserved = size + kHugePage;
  void* mapped =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t tail = start + reserved - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

// Huge blocks of arenas that are gone, kept for the next large arena: its memory is then
// already mapped and needs no zeroed pages (zeroing them again took a sixth of a browse of
// 100,000 resources, whose arenas hold some 16 blocks). They are marked MADV_FREE, so the
// kernel takes them back when memory runs short instead of swapping them; at most
// kSpareBlocks are kept (64 MiB).
const std::size_t kSpareBlocks = 32;

class SpareBlocks {
 public:
  char* take() {
    korvel::MutexLock lock(mutex_);
    if (count_ == 0) return nullptr;
    return blocks_[--count_];
  }
  // False when there is no room: the caller unmaps the block.
  bool keep(char* block) {
#ifdef MADV_FREE
    korvel::MutexLock lock(mutex_);
    if (count_ == kSpareBlocks) return false;
    if (madvise(block, kHugePage, MADV_FREE) != 0) return false;
    blocks_[count_++] = block;
    return true;
#else
    (void)block;
    return false;
#endif
  }

 private:
  korvel::Mutex mutex_;
  char* blocks_[kSpareBlocks] KORVEL_GUARDED_BY(mutex_) = {};
  std::size_t count_ KORVEL_GUARDED_BY(mutex_) = 0;
};

SpareBlocks& spareBlocks() {
  // Never destroyed: arenas may die while the process exits.
  static SpareBlocks* const spare = new SpareBlocks;
  return *spare;
}

}  // namespace

void* ObjectArena::allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment == 0 || alignment > alignof(std::max_align_t)) throw std::bad_alloc();
  const auto at = [&] {
    const auto address = reinterpret_cast<std::uintptr_t>(next_);
    return (address + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  };
  if (next_ == nullptr || at() + bytes > reinterpret_cast<std::uintptr_t>(end_)) grow(bytes);
  char* const object = reinterpret_cast<char*>(at());
  next_ = object + bytes;
  holders_.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void ObjectArena::grow(std::size_t atLeast) {
  const std::size_t wanted = atLeast + alignof(std::max_align_t);
  Block block{nullptr, 0, false};
  // A huge block kept from an earlier arena is already in memory: taken even for a small
  // arena, it costs nothing more and no page faults.
  if (wanted <= kHugePage) block.data = spareBlocks().take();
  if (block.data != nullptr) {
    block.size = kHugePage;
    block.mapped = true;
  } else if (taken_ < kHeapUpTo) {
    block.size = blocks_.empty() ? kFirstBlock : taken_;
    while (block.size < wanted) block.size *= 2;
    block.data = static_cast<char*>(std::malloc(block.size));
  } else {
    block.size = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    block.data = mapHugeBlock(block.size);
    block.mapped = true;
  }
  if (block.data == nullptr) throw std::bad_alloc();
  try {
    blocks_.push_back(block);
  } catch (...) {
    if (block.mapped) {
      munmap(block.data, block.size);
    } else {
      std::free(block.data);
    }
    throw;
  }
  taken_ += block.size;
  next_ = block.data;
  end_ = block.data + block.size;
}

void ObjectArena::release() noexcept {
  if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

ObjectArena::~ObjectArena() {
  for (const Block& block : blocks_) {
    if (!block.mapped) {
      std::free(block.data);
    } else if (block.size != kHugePage || !spareBlocks().keep(block.data)) {
      munmap(block.data, block.size);
    }
  }
}

}  // namespace Registry
}  // namespace Xib
