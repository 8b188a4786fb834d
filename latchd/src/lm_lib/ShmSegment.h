// ShmSegment: the machine-wide managed segment of the lock store, a POSIX shared-memory
// object holding a journaled allocator (JournaledFit.h: whole or nothing whatever instruction
// its caller dies at) and an index of named objects. Records in it hold only
// offset pointers, so every mapping (several per process are fine) sees the same records.
//
// Lifetime is that of a Windows section: every ShmSegment holds a shared lock on the segment
// object itself for as long as it maps it. An opener that can take that lock exclusively
// knows nobody maps the segment: it removes what is left of an old one and creates it fresh.
// The last ShmSegment to go removes the object; removal never happens while anyone maps it,
// whatever becomes of the lock directory, so the lock domain cannot split in two. Openers and
// leavers pass one at a time through the segment's gate file. Only a process that opened the
// object itself removes it: a child holding its parent's open object (no fork handler ran, or
// its reopening failed) would take its parent's shared lock for the exclusive one.
//
// The object is the store's group's only (0660, ShmDefine::storeAccess); one that belongs to
// an account other than root and the store's owner, or that others may write, is refused.
// The segment records the (resolved) lock directory of its creator; a process configured
// with another one is refused with ConfigurationException, since its lock files would not
// exclude the others. Other failures raise boost::interprocess::interprocess_exception
// (system calls, a segment too small for its bookkeeping, a damaged segment) or
// boost::filesystem::filesystem_error (the lock directory, an object of another account).
#pragma once

#include "JournaledFit.h"
#include "KeyedHash.h"
#include "ShmDefine.h"
#include "korvel/ipc/FileLock.h"
#include "latchd/lm_lib_export.h"

#include <boost/interprocess/indexes/iset_index.hpp>
#include <boost/interprocess/managed_external_buffer.hpp>
#include <sys/types.h>

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace latchd {

// Owns the users lock and the mapping; destroyed after the managed view built on it.
class LM_LIB_EXPORT ShmSegmentMapping {
 public:
  ShmSegmentMapping(const ShmSegmentMapping&) = delete;
  ShmSegmentMapping& operator=(const ShmSegmentMapping&) = delete;

 protected:
  ShmSegmentMapping();
  ~ShmSegmentMapping();

  // A forked child opens the segment object anew and takes its own shared lock in every
  // mapping it inherited: with the parent's open object it would be the parent's holder, and
  // the parent leaving last would remove the segment under the child.
  static void reopenAfterFork() noexcept;
  // Under the gate, on the way out: whether nobody else maps the object any more (its lock taken
  // through a fresh open file of the name, which must still be the object we mapped). Lets our
  // own descriptor go.
  bool lastUser();

  std::string posixName_;
  std::string gatePath_;
  // The segment object, open for as long as it is mapped, holding the users' lock.
  korvel::ipc::FileLock users_;
  // Set once the segment is known to be ours to remove when we are its last user.
  bool mayRemove_ = false;
  // The process that opened users_ itself. A child that inherited the descriptor (a clone
  // that ran no fork handler, or whose reopening failed) shares its parent's open file and so
  // its lock: the exclusive lock it could take would be its parent's shared one converted, and
  // would say nothing of whether the parent still maps the segment. Such a child never removes
  // the segment.
  pid_t openedBy_ = 0;
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

using ShmManagedBuffer =
    boost::interprocess::basic_managed_external_buffer<char, JournaledFit<ShmDefine::mutex_family>,
                                                       boost::interprocess::iset_index>;

class LM_LIB_EXPORT ShmSegment : private ShmSegmentMapping, public ShmManagedBuffer {
 public:
  // Opens the segment `name` ("Global\NAME"), creating it with `size` bytes when nobody maps
  // it; an existing segment keeps its creator's size.
  ShmSegment(const std::string& name, uint32_t size);
  ~ShmSegment();

  // The allocator's lock, which every allocation and release in the segment takes (tests and
  // diagnostics).
  ShmDefine::mutex_family::mutex_type& allocationMutex();

  // Where this process maps the segment, and how many bytes (this process's own values, never
  // read from the segment).
  const void* mappedAddress() const { return address_; }
  std::size_t mappedSize() const { return size_; }

  // Removes the segment if nobody maps it; reports nothing.
  static void removeIfUnused(const std::string& name) noexcept;

  // The named record `name`, constructed from `args` when missing. A record is marked built
  // (a word of its own, "<name>#built") only once its constructor has returned, all of it under
  // the segment's guard mutex: a record found not marked was left half-built by a process that
  // died in its constructor, and is built again in place (what the dead builder allocated is
  // lost). Nobody uses a record before it is marked.
  //
  // The index of named records (an intrusive tree) changes only here, and only in a window
  // that leaves it whole whatever instruction its process dies at: the window records where
  // every entry of the index is (the segment's header) and is marked open before the first
  // change; whoever takes the guard next and finds the window open makes the index again from
  // that record, dropping what the dead process was adding (one block lost at most). The
  // record's memory enters the index as plain storage, so that no constructor runs in the
  // window; the record is built in place after it.
  template <class T, class... Args>
  T& findOrBuild(const char* name, Args&&... args) {
    ShmDefine::mutex_family::recursive_mutex_type guard;
    guard.lock();
    struct Release {
      ShmDefine::mutex_family::recursive_mutex_type& guard;
      ~Release() { guard.unlock(); }
    } release{guard};
    mendNamedIndex();
    constexpr uint32_t kBuilt = 0x4255494c;  // "BUIL"
    const std::string mark = std::string(name) + "#built";
    uint32_t* built = find<uint32_t>(mark.c_str()).first;
    T* record = find<T>(name).first;
    if (record && built && __atomic_load_n(built, __ATOMIC_ACQUIRE) == kBuilt) return *record;
    if (!record || !built) {
      using Storage = typename std::aligned_storage<sizeof(T), alignof(T)>::type;
      openNamedChange();
      try {
        if (!built) built = construct<uint32_t>(mark.c_str())(0u);
        fault::point();
        if (!record) record = reinterpret_cast<T*>(construct<Storage>(name)());
      } catch (...) {
        // A construction refused (the segment full) left the index whole, and what it
        // added before stays: left open, the next taker would drop that from the index and
        // lose its block, again at every attempt.
        closeNamedChange();
        throw;
      }
      closeNamedChange();
    }
    __atomic_store_n(built, 0u, __ATOMIC_RELAXED);
    fault::point();
    new (record) T(std::forward<Args>(args)...);
    fault::point();
    __atomic_store_n(built, kBuilt, __ATOMIC_RELEASE);
    return *record;
  }

  // Tests: a change of the named index opened and never closed, as a process killed inside it
  // leaves it.
  void TEST_openNamedChange() { openNamedChange(); }
  // Tests: the header's record of the index entry `index` made to say `offset`.
  void TEST_setNamedEntry(uint32_t index, uint64_t offset);

  // Bytes reserved in front of the managed part for the segment's own header.
  static constexpr std::size_t kHeaderSize = 8192;

  // The random key the segment of `manager` was made with (KeyedHash.h): the same for every
  // process that maps it, another for every segment made.
  static HashKey hashKeyOf(const ShmManagedBuffer::segment_manager* manager);

 private:
  // Under the guard mutex: the named index made again from the header's record of it when a
  // change of it was left open.
  void mendNamedIndex();
  // Under the guard mutex, around every change of the named index.
  void openNamedChange();
  void closeNamedChange();
};

using ShmSegmentManager = ShmManagedBuffer::segment_manager;

}  // namespace latchd
