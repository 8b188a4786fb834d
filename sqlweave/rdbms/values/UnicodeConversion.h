// UTF-8 <-> UTF-16 conversion for the string buffers, through ICU. Ill-formed input (bad
// UTF-8, unpaired surrogates) is refused, never replaced: the driver must store the text the
// caller sees.
//
// Thread-safe: the conversions keep no shared state, so no converter object is shared
// between threads and nothing needs opening first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace rdbms {

// Converts `text` into `dest`, at most `capacity` units; returns the units written. Raises
// code 1000 "Failed to convert char to Unicode." when the text needs more room or is not
// well-formed UTF-8; `dest` may then hold part of the text.
std::uint32_t utf8ToUtf16(const std::string& text, char16_t* dest, std::uint32_t capacity);

// Replaces `text` with the UTF-8 form of `length` units at `source`. Raises code 1000
// "Failed to convert Unicode to char." when they do not convert (an unpaired surrogate);
// `text` is then unchanged.
void utf16ToUtf8(const char16_t* source, std::uint32_t length, std::string& text);

// The number of UTF-16 units of a UTF-8 text, counting each ill-formed sequence as one
// replacement character.
std::size_t countUtf16Units(const char* text, std::size_t length);
// Characters as the server counts them in a utf8mb4 column: code points, one per byte that
// does not continue a sequence. Inline: a fetch counts every text value of every row.
inline std::size_t countCodePoints(const char* text, std::size_t length) {
  std::size_t count = 0;
  std::size_t i = 0;
  // Eight bytes at a time: every byte but a continuation byte (10xxxxxx) starts a code point.
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    const std::uint64_t continuation = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
    // One bit per continuation byte, at the bottom of its byte: the product sums them.
    count += 8 - static_cast<std::size_t>((continuation * 0x0101010101010101ULL) >> 56);
  }
  if (i == length) return count;
  if (length >= 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    // The last bytes: the text's last eight, the ones counted already (the low bytes of a
    // little-endian word) shifted out.
    std::uint64_t word;
    std::memcpy(&word, text + length - 8, sizeof word);
    const std::size_t rest = length - i;
    std::uint64_t continuation = (word & ~(word << 1) & 0x8080808080808080ULL) >> 7;
    continuation >>= (8 - rest) * 8;
    return count + rest - static_cast<std::size_t>((continuation * 0x0101010101010101ULL) >> 56);
  }
  for (; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace rdbms
