#include "winutil/vserializer.h"

#include "winutil/Text.h"

#include <string.h>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace winutil {
namespace vserializer {

namespace {
const char kEndOfData[] = "Unexpected end of data when read from serializer.";
const char kDoubleException[] = "Double exception on read from serializer";

// UTF-16LE code units straight to UTF-8, as fromUtf16(decodeString16(...)) gives them (a
// surrogate pair combined, a lone surrogate U+FFFD), written into the text in one pass: a long
// answer costs no intermediate copies and no per-character growth.
std::string utf16leToUtf8(const std::uint8_t* p, std::size_t units) {
  // ASCII first (the usual answer), four units at a time, one byte per unit; from the first
  // other unit on, room for three bytes per unit.
  std::string out(units, '\0');
  char* w = &out[0];
  std::size_t ascii = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#ifdef __SSE2__
  // Sixteen units at a time: none above 0x7F, packed to their low bytes.
  const __m128i above = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; ascii + 16 <= units; ascii += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * ascii));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * ascii + 16));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), above);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(a, b));
    w += 16;
  }
#endif
  for (; ascii + 4 <= units; ascii += 4) {
    std::uint64_t four;
    std::memcpy(&four, p + 2 * ascii, sizeof four);
    if ((four & 0xFF80FF80FF80FF80ull) != 0) break;
    // The low bytes of the four little-endian units, packed.
    const auto packed = static_cast<std::uint32_t>(
        (four & 0xFF) | (four >> 8 & 0xFF00) | (four >> 16 & 0xFF0000) | (four >> 24 & 0xFF000000));
    std::memcpy(w, &packed, sizeof packed);
    w += 4;
  }
#endif
  for (; ascii < units && p[2 * ascii + 1] == 0 && p[2 * ascii] < 0x80; ++ascii) {
    *w++ = static_cast<char>(p[2 * ascii]);
  }
  if (ascii < units) {
    const std::size_t written = static_cast<std::size_t>(w - out.data());
    out.resize(written + (units - ascii) * 3);
    w = &out[written];
  }
  for (std::size_t i = ascii; i < units; ++i) {
    char32_t cp = static_cast<char32_t>(p[2 * i] | p[2 * i + 1] << 8);
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const char32_t low = static_cast<char32_t>(p[2 * i + 2] | p[2 * i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Four bytes from two units: within the three bytes per unit reserved.
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}
}  // namespace

invalidprotocol::~invalidprotocol() = default;

buffer::~buffer() {
  if (!data_.empty()) explicit_bzero(data_.data(), data_.size());
}

void buffer::grow(std::size_t more) {
  const std::size_t needed = data_.size() + more;
  if (needed > 0x7FFFFFF0u) throwOutOfMemory();
  // Exactly the new length rounded up to 16 bytes, no doubling.
  if (needed > data_.capacity()) data_.reserve((needed + 15) & ~static_cast<std::size_t>(15));
}

void buffer::writeInt32(std::int32_t value) {
  grow(4);
  const auto u = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                 static_cast<std::uint8_t>(u >> 16),
                                 static_cast<std::uint8_t>(u >> 24)};
  data_.insert(data_.end(), bytes, bytes + 4);
}

void buffer::writeBlock(const void* bytes, std::uint32_t n, bool raw) {
  if (n > 0x7FFFFFEFu) throwOutOfMemory();
  grow((raw ? 0 : 4) + static_cast<std::size_t>(n));
  if (!raw) writeInt32(static_cast<std::int32_t>(n));
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (n > 0) data_.insert(data_.end(), p, p + n);
}

void buffer::writeString(const std::u16string& text) {
  if (text.size() > 0x3FFFFFF0u) throwOutOfMemory();
  const auto units = static_cast<std::uint32_t>(text.size());
  grow(5 + 2 * static_cast<std::size_t>(units));
  writeInt32(static_cast<std::int32_t>(2 * units + 1));
  data_.push_back(2);
  for (const char16_t unit : text) {
    data_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

void buffer::writeString(const std::string& text) { writeString(toUtf16(text)); }

void buffer::append(const buffer& other) {
  grow(other.data_.size());
  data_.insert(data_.end(), other.data_.begin(), other.data_.end());
}

void buffer::readRaw(std::uint32_t n, void* destination) {
  if (n > remaining()) throw invalidprotocol(kEndOfData);
  if (n > 0) std::memcpy(destination, data_.data() + position_, n);
  position_ += n;
}

std::int32_t buffer::readLength() {
  std::uint8_t bytes[4];
  readRaw(4, bytes);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::vector<std::uint8_t> buffer::readBlock() { return readBlockOrError(true); }

std::vector<std::uint8_t> buffer::readBlockOrError(bool errorAllowed) {
  const std::int32_t n = readLength();
  if (n == -1) {
    // The error text is one string block; an error block in its place is refused here, so a
    // hostile answer of FF bytes cannot make the reader recurse once per four bytes.
    if (!errorAllowed) throw invalidprotocol(kDoubleException);
    std::string text;
    try {
      text = fromUtf16(decodeString16(readBlockOrError(false)));
    } catch (const vexception&) {
      throw invalidprotocol(kDoubleException);
    }
    throw vexception(text);
  }
  // Checked before anything is allocated: a hostile length cannot make us reserve memory.
  if (n < 0) throw invalidprotocol("Invalid length of block when read from serializer.");
  if (static_cast<std::uint32_t>(n) > remaining()) throw invalidprotocol(kEndOfData);
  std::vector<std::uint8_t> block(data_.begin() + position_, data_.begin() + position_ + n);
  position_ += static_cast<std::uint32_t>(n);
  return block;
}

void buffer::readBlockExact(std::uint32_t n, void* destination) {
  const std::vector<std::uint8_t> block = readBlock();
  if (block.size() != n) throw invalidprotocol("Invalid size of block");
  if (n > 0) std::memcpy(destination, block.data(), n);
}

std::u16string buffer::decodeString16(const std::vector<std::uint8_t>& block) {
  if (block.empty()) {
    throw invalidprotocol("Unexpected end of data when read C-string from serializer.");
  }
  if (block[0] == 1) {
    return toUtf16(wstr(std::string(block.begin() + 1, block.end()), CP_ACP));
  }
  if (block[0] != 2) {
    throw invalidprotocol("Unsupported char size when read C-string from serializer.");
  }
  std::u16string text;
  const std::size_t units = (block.size() - 1) / 2;  // an odd last byte is dropped
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    text.push_back(static_cast<char16_t>(block[1 + 2 * i] | block[2 + 2 * i] << 8));
  }
  return text;
}

std::u16string buffer::readString16() { return decodeString16(readBlock()); }

std::string buffer::readString() {
  const std::size_t start = position_;
  // Size 1 is text already; converting it through UTF-16 would only re-encode it.
  if (remaining() >= 5) {
    const std::uint8_t* p = data_.data() + start;
    const std::int32_t n = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                                     static_cast<std::uint32_t>(p[3]) << 24);
    if (n >= 1 && p[4] == 1 && static_cast<std::uint32_t>(n) <= remaining() - 4) {
      position_ += 4 + static_cast<std::uint32_t>(n);
      return wstr(std::string(p + 5, p + 4 + n), CP_ACP);
    }
    if (n >= 1 && p[4] == 2 && static_cast<std::uint32_t>(n) <= remaining() - 4) {
      position_ += 4 + static_cast<std::uint32_t>(n);
      return utf16leToUtf8(p + 5, static_cast<std::size_t>(n - 1) / 2);  // an odd byte dropped
    }
  }
  return fromUtf16(readString16());
}

void buffer::raiseIfError() {
  if (remaining() < 4) return;
  const std::uint8_t* p = data_.data() + position_;
  if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF) readBlock();
}

}  // namespace vserializer
}  // namespace winutil
