// Results of lock operations, numbered as the constants of the PHP class Lock.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>

namespace latchd {

enum LockManagerResult : int32_t {
  AVAILABLE = 0,
  LOCKED_ON_READ = 1,
  LOCKED_ON_WRITE = 2,
  LOCKED = 3,
  ALREADY_LOCKED = 4,
  CANNOT_LOCK = 5,
  UNLOCKED = 6,
  NOT_LOCKED = 7,
  DEADLOCK = 8,
  INVALID_QUERY = 9,
};

// "Available", "Locked on read", ...; "Undefined" for any other number. Static text.
LM_LIB_EXPORT const char* resultToString(LockManagerResult result);

}  // namespace latchd
