/*
 * Builds and recognises values made of a marker, a Base64 IV, "$" and Base64 data, and decodes
 * Base64 with stray characters in it. decodeLenient() falls back on its own loop only when the
 * strict decoder refuses the text.
 */
#include "korvel/crypto/ProtectedValue.h"

#include "korvel/crypto/Base64.h"

#include <cstring>

namespace korvel {
namespace crypto {
namespace protectedvalue {

bool hasMarker(const char* text, std::size_t length) {
  return length >= kMarkerLength && std::memcmp(text, kMarker, kMarkerLength) == 0;
}

std::string format(const std::uint8_t* iv, std::size_t ivSize, const std::uint8_t* data,
                   std::size_t size, bool pad) {
  std::string text;
  text.reserve(kMarkerLength + 1 + (ivSize + 2) / 3 * 4 + (size + 2) / 3 * 4);
  text.append(kMarker, kMarkerLength);
  base64::append(text, iv, ivSize, pad);
  text += '$';
  base64::append(text, data, size, pad);
  return text;
}

std::vector<std::uint8_t> decodeLenient(const char* text, std::size_t length) {
  // The strict decoder takes the common case (no stray characters) at full speed.
  std::vector<std::uint8_t> bytes;
  if (base64::decode(text, length, bytes)) return bytes;
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint8_t value[256];
  std::memset(value, 0xFF, sizeof value);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
  bytes.clear();
  bytes.reserve(length / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t v = value[static_cast<unsigned char>(text[i])];
    // Skips "=" like other foreign characters, so padding does not end the text.
    if (v > 63) continue;
    // "Zm9v" has the values 25, 38, 61 and 47, which gather to 0x666F6F, the bytes of "foo".
    group = group << 6 | v;
    if (++count == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Two characters left over hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and
  // 2 spare. A single one is too short for a byte and is dropped.
  if (count == 2) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (count == 3) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace protectedvalue
}  // namespace crypto
}  // namespace korvel
