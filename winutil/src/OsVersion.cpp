/*
 * Builds a Windows-style version record from uname() and shares one copy across the process. The
 * constructor parses the kernel release into numbers; instance() runs it on first use under a lock
 * and afterwards hands out the same record without locking.
 */
#include "winutil/OsVersion.h"

#include "winutil/ErrorCodes.h"
#include "winutil/vexception.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace winutil {
namespace {

// Reads one decimal number at text; text ends after it.
std::uint32_t readNumber(const char*& text) {
  std::uint32_t value = 0;
  while (*text >= '0' && *text <= '9') {
    // Further digits are skipped once the value has nine, so the largest result is 999999999 and
    // the 32-bit value cannot wrap.
    if (value < 100000000u) value = value * 10 + static_cast<std::uint32_t>(*text - '0');
    ++text;
  }
  return value;
}

}  // namespace

OsVersion::OsVersion() {
  struct utsname name {};
  if (uname(&name) != 0) {
    throwLastError("Unable to obtain system version", WINUTIL_LOCATION("", "OsVersion::OsVersion"));
  }
  const char* release = name.release;
  // A release of 1.2.3-x gives 1, 2 and 3; parsing stops at the first part not introduced by a
  // dot.
  majorVersion = readNumber(release);
  if (*release == '.') minorVersion = readNumber(++release);
  if (*release == '.') buildNumber = readNumber(++release);
  platformId = 2;
  productType = 1;
  std::strncpy(csdVersion, name.version, sizeof csdVersion - 1);
}

const OsVersion& OsVersion::instance() {
  // Never destroyed: callers may ask during the process's own exit.
  static std::atomic<OsVersion*> record{nullptr};
  static std::mutex* lock = new std::mutex;
  // Pairs with the release store below, so a thread that sees the pointer also sees the filled
  // record.
  OsVersion* current = record.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::lock_guard<std::mutex> guard(*lock);
  current = record.load(std::memory_order_relaxed);
  if (current == nullptr) {
    current = new OsVersion();
    record.store(current, std::memory_order_release);
  }
  return *current;
}

}  // namespace winutil
