/*
 * Encodes and decodes the byte formats that requests and answers are built from: little-endian
 * lengths, length-prefixed blocks, strings with a character-size byte, and identifiers. The put
 * functions append to the caller's buffer, so an answer grows by calling them in wire order. Text
 * is UTF-8 inside the program and is converted at this boundary. Failures that leave no way to go
 * on end the process through die(), while parseHex() reports back to its caller.
 */
#include "ServiceProtocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace panelservice {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "korvel_panel_service: %s\n", text.c_str());
  std::exit(2);
}

// Empty text succeeds with no bytes. On a false return out may already hold the pairs before the
// bad one, so callers must not use it.
bool parseHex(const std::string& text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character it cannot use: for "4g" end is one past the start, not
    // two, and the pair is refused.
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Lowest byte first, whatever the host's order: 0x102 is written as 02 01 00 00.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The lead byte gives the sequence length, and each following byte adds six bits. F0 9F 98 80
// gives 0x1F600; less 0x10000 that is 0xF600, which splits into D83D and DE00.
std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    // The second bound keeps a sequence cut off by the end of the text from reading past it.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // A high surrogate in last place has no partner to read, so it is encoded by itself as three
    // bytes. D83D DE00 combine back to 0x1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    // Each range takes the shortest form that holds it: U+00E9 needs two bytes, C3 A9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The length counts the character-size byte as well as the text. "Hi" is 05 00 00 00 02 48 00 69
// 00 with size 2, and 03 00 00 00 01 48 69 with size 1.
void putString(Bytes& out, const std::string& text, int charSize) {
  if (charSize == 2) {
    // Written straight into place (a UTF-8 text never has more UTF-16 units than bytes), the
    // ASCII part four bytes at a time; the rest through UTF-16. The length is set at the end.
    const std::size_t head = out.size();
    put32(out, 0);
    out.push_back(2);
    const std::size_t at = out.size();
    // Room is made before w is taken, because growing out later could move its storage and leave w
    // dangling. Nothing may append to out until the final resize.
    out.resize(at + text.size() * 2);
    std::uint8_t* w = out.data() + at;
    std::size_t ascii = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#ifdef __SSE2__
    // Sixteen bytes at a time: none with the high bit, each widened with a zero byte.
    for (; ascii + 16 <= text.size(); ascii += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + ascii));
      // A set high bit marks a non-ASCII byte among the sixteen. The narrower loops below then
      // take the ASCII bytes in front of it.
      if (_mm_movemask_epi8(a) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(a, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16),
                       _mm_unpackhi_epi8(a, _mm_setzero_si128()));
      w += 32;
    }
#endif
    for (; ascii + 4 <= text.size(); ascii += 4) {
      std::uint32_t four;
      std::memcpy(&four, text.data() + ascii, sizeof four);
      if ((four & 0x80808080u) != 0) break;
      // Each byte widened to a little-endian unit.
      const std::uint64_t x = four;
      // "ABCD" loads as 0x44434241 and becomes 0x0044004300420041, which is stored as 41 00 42 00
      // 43 00 44 00.
      const std::uint64_t units =
          (x & 0xFF) | (x & 0xFF00) << 8 | (x & 0xFF0000) << 16 | (x & 0xFF000000) << 24;
      std::memcpy(w, &units, sizeof units);
      w += sizeof units;
    }
#endif
    // Finishes the few bytes the wider loops left, and does the whole ASCII part on a big-endian
    // host.
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
      *w++ = static_cast<std::uint8_t>(text[ascii++]);
      *w++ = 0;
    }
    // Everything before this index is ASCII, so the cut falls on a character boundary.
    if (ascii < text.size()) {
      for (const char16_t u : utf8ToUtf16(text.substr(ascii))) {
        *w++ = static_cast<std::uint8_t>(u);
        *w++ = static_cast<std::uint8_t>(u >> 8);
      }
    }
    // Gives back unused room: a two-byte character such as U+00E9 reserved four bytes but wrote
    // one unit of two.
    out.resize(static_cast<std::size_t>(w - out.data()));
    const auto length = static_cast<std::uint32_t>(out.size() - at + 1);
    for (int i = 0; i < 4; ++i) out[head + i] = static_cast<std::uint8_t>(length >> (8 * i));
  } else {
    put32(out, static_cast<std::uint32_t>(text.size() + 1));
    out.push_back(static_cast<std::uint8_t>(charSize));
    out.insert(out.end(), text.begin(), text.end());
  }
}

void putBlock(Bytes& out, const Bytes& bytes) {
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The text always uses character size 2, independent of the size configured for ordinary strings.
void putError(Bytes& out, const std::string& text) {
  put32(out, 0xFFFFFFFFu);
  putString(out, text, 2);
}

// "{AD3EBC3C-E6B9-4FCF-...}" starts on the wire as 3C BC 3E AD B9 E6 CF 4F; the last eight bytes
// keep their written order.
Bytes guid(const char* text) {
  std::string digits;
  for (const char* c = text; *c; ++c) {
    if (*c != '{' && *c != '}' && *c != '-') digits += *c;
  }
  Bytes b;
  if (!parseHex(digits, b) || b.size() != 16) die(std::string("bad identifier ") + text);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[5]);
  std::swap(b[6], b[7]);
  return b;
}

Bytes randomBytes(std::size_t n) {
  Bytes b(n);
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // A short read ends the program too, since the rest of b would still be zeros.
  if (fd < 0 || ::read(fd, b.data(), n) != static_cast<ssize_t>(n)) die("no random bytes");
  ::close(fd);
  return b;
}

}  // namespace panelservice
