/*
 * Makes version 4 UUIDs and converts them to and from text; writer and parser share
 * isDashPosition(), so both place the dashes alike.
 */
#include "korvel/crypto/Uuid.h"

#include "korvel/crypto/Random.h"

namespace korvel {
namespace crypto {

namespace {

const char kHex[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid randomUuid() {
  Uuid uuid;
  randomBytes(uuid.data(), uuid.size());
  // The version goes in the high half of byte 6 and the variant in the top two bits of byte 8:
  // 0xFF becomes 0x4F and 0xBF.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string uuidText(const Uuid& uuid) {
  std::string text(36, '-');
  std::size_t pos = 0;
  for (std::uint8_t byte : uuid) {
    if (isDashPosition(pos)) ++pos;
    text[pos++] = kHex[byte >> 4];
    text[pos++] = kHex[byte & 0x0F];
  }
  return text;
}

std::string randomUuidText() { return uuidText(randomUuid()); }

bool parseUuid(const char* text, std::size_t length, Uuid& uuid) {
  if (length != 36) return false;
  Uuid result;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < 36;) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    // Reading i + 1 stays in range and off the dashes, because each run between dashes has an even
    // length.
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    result[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  uuid = result;
  return true;
}

}  // namespace crypto
}  // namespace korvel
