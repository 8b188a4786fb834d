/*
 * Parses a leading decimal integer into 64 bits, then narrows it to a signed or unsigned 32-bit
 * result held within bounds.
 */
#include "meta/requirements/LeadingInteger.h"

#include <cstdint>
#include <limits>

namespace Xib {
namespace Meta {

namespace {

// Beyond any 32-bit value, so both results can saturate from it.
const int64_t kCap = int64_t(1) << 33;

int64_t leadingInteger(const std::string& text) {
  std::string::size_type i = 0;
  // C locale white space, whatever locale the host process set.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once value reaches kCap further digits are skipped, so the product cannot overflow:
    // "99999999999" stops at 9999999999 and is then cut to 8589934592.
    if (value < kCap) value = value * 10 + (text[i] - '0');
  }
  if (value > kCap) value = kCap;
  return negative ? -value : value;
}

}  // namespace

int32_t leadingInt32(const std::string& text) {
  const int64_t value = leadingInteger(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

uint32_t leadingUInt32(const std::string& text) {
  const int64_t value = leadingInteger(text);
  if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  // Going through the signed result bounds the value before it wraps: "-3000000000" becomes
  // -2147483648, then 2147483648.
  if (value < 0) return static_cast<uint32_t>(leadingInt32(text));
  return static_cast<uint32_t>(value);
}

}  // namespace Meta
}  // namespace Xib
