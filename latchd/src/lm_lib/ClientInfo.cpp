/*
 * Hands out token serials, unique within the process, starting at 1.
 */
#include "latchd/ClientInfo.h"

#include <atomic>

namespace latchd {

uint64_t ClientInfo::nextTokenSerial() {
  static std::atomic<uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace latchd
