// SharedTypes: the storage types of the records kept in the shared segment (the allocator,
// the string) and the resource lock the records take; the instance argument of
// NonBlockMultiLock::MultiLock.
#pragma once

#include "ShmDefine.h"
#include "ShmSegment.h"
#include "korvel/ipc/FileLock.h"

#include <boost/container/string.hpp>
#include <boost/interprocess/allocators/allocator.hpp>

#include <string>

struct SharedTypes {
  using segment_manager = ShmSegmentManager;
  template <class T>
  using allocator = boost::interprocess::allocator<T, ShmSegmentManager>;
  using string = boost::container::basic_string<char, std::char_traits<char>, allocator<char>>;

  // A resource's lock file named by the resource.
  struct Resource {
    const std::string& name;
  };

  // Holds a resource's lock exclusively for its lifetime. The container takes it once per
  // record operation; the records take none.
  class ResourceFileLock {
   public:
    explicit ResourceFileLock(const Resource& resource)
        : lock_(ShmDefine::openResourceLock(resource.name)) {
      lock_.lock();
    }
    // Whether anyone, this process included, holds the resource's lock now (tests and
    // diagnostics: the answer may be stale at once).
    static bool isHeld(const std::string& resource) {
      FileLock probe(ShmDefine::openResourceLock(resource));
      if (!probe.try_lock()) return true;
      probe.unlock();
      return false;
    }

   private:
    FileLock lock_;
  };
};
