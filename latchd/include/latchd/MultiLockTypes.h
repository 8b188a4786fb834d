// The lock modes of the lock store and their log texts.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>

namespace latchd {

// Stored, ordered and compared by number; the number also indexes the four counts of a
// NonBlockMultiLock::LockCounters.
enum MultiLockTypes : int32_t {
  CONCURRENT_READ = 0,
  CONCURRENT_WRITE = 1,
  PROTECTED_READ = 2,
  EXCLUSIVE = 3,
};

// The log text of a type ("concurrent read", ...); "undefined" for any other number.
// Static text, never freed by the caller.
LM_LIB_EXPORT const char* multiLockTypeToString(MultiLockTypes type);

// The key of a type in a locks dump: "CR", "CW", "read", "write"; nullptr for any other number.
LM_LIB_EXPORT const char* multiLockTypeDumpKey(MultiLockTypes type);

}  // namespace latchd
