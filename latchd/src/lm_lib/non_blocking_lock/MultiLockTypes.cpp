/*
 * Maps the four lock types to constant strings, descriptive words from one function and short dump
 * keys from the other.
 */
#include "latchd/MultiLockTypes.h"

namespace latchd {

const char* multiLockTypeToString(MultiLockTypes type) {
  switch (type) {
    case CONCURRENT_READ:
      return "concurrent read";
    case CONCURRENT_WRITE:
      return "concurrent write";
    case PROTECTED_READ:
      return "protected read";
    case EXCLUSIVE:
      return "exclusive";
  }
  return "undefined";
}

const char* multiLockTypeDumpKey(MultiLockTypes type) {
  switch (type) {
    case CONCURRENT_READ:
      return "CR";
    case CONCURRENT_WRITE:
      return "CW";
    case PROTECTED_READ:
      return "read";
    case EXCLUSIVE:
      return "write";
  }
  // Unlike the words above, an unlisted value gives null here, so a caller must check before
  // printing.
  return nullptr;
}

}  // namespace latchd
