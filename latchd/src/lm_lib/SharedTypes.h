// SharedTypes: the storage types of the records kept in the shared segment (the allocator,
// the string); the instance argument of NonBlockMultiLock::MultiLock.
#pragma once

#include "ShmSegment.h"

#include <boost/container/string.hpp>
#include <boost/interprocess/allocators/allocator.hpp>

#include <string>

namespace latchd {

struct SharedTypes {
  using segment_manager = ShmSegmentManager;
  template <class T>
  using allocator = boost::interprocess::allocator<T, ShmSegmentManager>;
  using string = boost::container::basic_string<char, std::char_traits<char>, allocator<char>>;
};

}  // namespace latchd
