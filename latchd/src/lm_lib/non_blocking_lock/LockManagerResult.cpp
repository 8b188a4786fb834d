/*
 * Maps a lock result to fixed English text; the strings are literals, so a caller may keep the
 * pointer and must not free it.
 */
#include "latchd/LockManagerResult.h"

namespace latchd {

const char* resultToString(LockManagerResult result) {
  switch (result) {
    case AVAILABLE:
      return "Available";
    case LOCKED_ON_READ:
      return "Locked on read";
    case LOCKED_ON_WRITE:
      return "Locked on write";
    case LOCKED:
      return "Locked";
    case ALREADY_LOCKED:
      return "Already locked";
    case CANNOT_LOCK:
      return "Cannot lock";
    case UNLOCKED:
      return "Unlocked";
    case NOT_LOCKED:
      return "Not locked";
    case DEADLOCK:
      return "Deadlock";
    case INVALID_QUERY:
      return "Invalid query";
  }
  // Reached when the value matches no case, such as a cast integer, so the result is never null.
  return "Undefined";
}

}  // namespace latchd
