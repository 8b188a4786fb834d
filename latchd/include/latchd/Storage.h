// Storage: one lock client's handle on the machine-wide shared segment.
//
// The constructor opens the segment named by "shm.mmap_name" (default
// "Global\SharedLockManagerStorage_v2"), creating it with "shm.startSize" bytes (default
// 8388608) when nobody maps it. Every client makes its own Storage; the mapping goes when the
// last owner of `segment` lets go. Used on the thread of the client that made it.
//
// Failures: a segment that cannot be opened or created raises ConfigurationException naming
// the configured name and size; a lock directory that cannot be used raises
// ConfigurationException with the file system's text; this process out of descriptors or
// address space (each client keeps the segment open and mapped) raises SystemException saying
// so.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace latchd {

// The mapped segment; its interface is the store's own (ShmSegment.h beside the sources).
class ShmSegment;

class LM_LIB_EXPORT Storage {
 public:
  Storage();

  static std::string segmentName();
  static uint32_t segmentSize();
  // Removes the segment when no process maps it any more; a mapped segment stays until its
  // last user leaves (which removes it then). Never raises.
  static void removeSegment() noexcept;

  // Total size of the allocator minus its free bytes, read without a lock.
  uint32_t usedBytes() const;

  std::shared_ptr<ShmSegment> segment;
};

}  // namespace latchd
