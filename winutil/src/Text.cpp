/*
 * Checks, repairs and converts UTF-8 text, and also formats, splits and compares version strings.
 * decodeUtf8 is the core of the UTF-8 readers: they step through the text by the length it sets,
 * which is at least 1, so their loops end on malformed input too. cstr and wstr pick a conversion
 * by code page. Bad text is replaced rather than refused, while an unsupported code page throws.
 */
#include "winutil/Text.h"

#include "winutil/ErrorCodes.h"
#include "winutil/vexception.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace winutil {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one character at s (n > 0 bytes left). On a malformed sequence gives kInvalid and
// sets len to the length of its maximal valid prefix (at least 1), so each bad run is one U+FFFD.
char32_t decodeUtf8(const unsigned char* s, std::size_t n, std::size_t& len) {
  const unsigned char c = s[0];
  if (c < 0x80) {
    len = 1;
    return c;
  }
  std::size_t need;
  char32_t cp;
  // These bounds apply to the second byte, where E0 and F0 would otherwise allow overlong forms
  // and F4 values above U+10FFFF. Later bytes get the full 80 to BF range back inside the loop.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall through to the invalid case along with
  // stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return kInvalid;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n) break;
    const unsigned char b = s[i];
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The byte that broke the sequence is not counted: for E2 82 41 the length is 2, and the 41 is
  // decoded next as "A".
  if (i <= need) {
    len = i;
    return kInvalid;
  }
  len = need + 1;
  return cp;
}

// Writes the shortest form, for example U+00E9 as C3 A9. Surrogates are not checked here, so the
// caller has to replace them first.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    const char32_t cp = decodeUtf8(s + i, text.size() - i, len);
    // One question mark per character, not per byte; kInvalid is above 0x80 too, so a malformed
    // run also gives one.
    out += cp < 0x80 ? static_cast<char>(cp) : '?';
    i += len;
  }
  return out;
}

// Works byte by byte, unlike toAscii: the two bytes C3 A9 become two replacement characters.
std::string fromAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacement;
    }
  }
  return out;
}

// The system default code pages are treated as UTF-8 here, not as a legacy encoding.
bool isUtf8CodePage(std::uint32_t codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP ||
         codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    // Plain ASCII bytes skip the decoder.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    if (decodeUtf8(s + i, text.size() - i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string sanitizeUtf8(const std::string& text) {
  // Text that is already valid comes back unchanged, so the rebuilding below is spent on damaged
  // text alone.
  if (isValidUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    const char32_t cp = decodeUtf8(s + i, text.size() - i, len);
    if (cp == kInvalid) {
      out += kReplacement;
    } else {
      // Copies the original bytes, since a valid sequence needs no re-encoding.
      out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  // Enough for any input: a UTF-8 sequence never has fewer bytes than its UTF-16 form has units.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    char32_t cp = decodeUtf8(s + i, text.size() - i, len);
    if (cp == kInvalid) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Splits the remaining 20 bits over two units: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string fromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate pairs up only with a low one right after it; the length test comes before
    // that unit is read.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      // The extra step of i skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string cstr(const std::string& text, std::uint32_t codePage) {
  // Empty text returns before the code page is looked at, so an unsupported page does not throw
  // for it.
  if (text.empty()) return std::string();
  if (isUtf8CodePage(codePage)) return sanitizeUtf8(text);
  if (codePage == CP_US_ASCII) return toAscii(text);
  throwOSException("Maps a wide-character (Unicode) string to a character stringz",
                   win32::ERROR_INVALID_PARAMETER, WINUTIL_LOCATION("", "cstr"));
}

// Differs from cstr in the ASCII case: bytes of 0x80 and above become U+FFFD instead of a question
// mark.
std::string wstr(const std::string& text, std::uint32_t codePage) {
  if (text.empty()) return std::string();
  if (isUtf8CodePage(codePage)) return sanitizeUtf8(text);
  if (codePage == CP_US_ASCII) return fromAscii(text);
  throwOSException("Maps a character string to a wide-character (Unicode) string failed",
                   win32::ERROR_INVALID_PARAMETER, WINUTIL_LOCATION("", "wstr"));
}

// Formats into a stack buffer first and goes to the heap when that is too small. A failure or an
// oversized result comes back as the fixed error text, not as an exception, so callers cannot tell
// it from formatted output by type.
std::string vaformat(const char* format, va_list args) {
  static const char kFailed[] = "Error on try call vaformat";
  // The first attempt's buffer; the attempts double it up to this last size.
  constexpr int kFirst = 100;
  constexpr int kLast = 6553600;
  try {
    char first[kFirst];
    va_list copy;
    // A va_list cannot be reused after vsnprintf has walked it, so each of the two passes gets its
    // own copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(first, sizeof first, format, copy);
    va_end(copy);
    if (needed < 0) return kFailed;
    // The terminating NUL needs a place too: 99 characters fit the first buffer, 100 do not.
    if (needed < kFirst) return std::string(first);  // up to the first NUL
    // vsnprintf tells the size at once: the attempt that would first fit is the one taken.
    if (needed >= kLast) return kFailed;
    std::string buffer(static_cast<std::size_t>(needed) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(&buffer[0], buffer.size(), format, copy);
    va_end(copy);
    // Cuts at the first NUL, as the short path does, for example one written by %c.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
  } catch (const std::bad_alloc&) {
    throwOutOfMemory();
  }
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // va_end has to run on the throwing path as well.
  try {
    std::string result = vaformat(format, args);
    va_end(args);
    return result;
  } catch (...) {
    va_end(args);
    throw;
  }
}

// Empty pieces are dropped, so "a,,b" split at "," gives "a" and "b". With no separators the whole
// text is one piece.
std::vector<std::string> split(const std::string& text, const std::string& separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of(separators, start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) pieces.emplace_back(text, start, stop - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// Appends to target, so the result is also true when target had entries before the call. With
// emptyCount 0 empty pieces are dropped; otherwise each run of that many extra delimiters adds one
// empty entry: "a,,,b" with a count of 2 gives "a", "" and "b".
bool splitString(std::vector<std::string>& target, const std::string& text,
                 const std::string& delimiters, unsigned emptyCount) {
  std::string piece;
  unsigned empties = 0;
  // The text ends at its first NUL, as a C string would.
  const std::size_t end = std::strlen(text.c_str());
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (delimiters.find(c) == std::string::npos) {
      piece += c;
    } else if (!piece.empty()) {
      target.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before it is filled again.
      piece.clear();
      empties = 0;
    } else if (emptyCount != 0 && ++empties == emptyCount) {
      target.emplace_back();
      empties = 0;
    }
  }
  if (!piece.empty()) target.push_back(std::move(piece));
  return !target.empty();
}

namespace {

// Reads a decimal number as the C library's strtol would on a 32-bit long (blanks, sign,
// clamped on overflow), from pos; pos ends after the digits (unchanged when there are none).
long readNumber(const std::string& s, std::size_t& pos) {
  std::size_t i = pos;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Once past INT32_MAX the value stops growing, which keeps it within long long, but the
    // remaining digits are still consumed so that pos ends after them.
    if (value <= INT32_MAX) value = value * 10 + (s[i] - '0');
  }
  pos = i;
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

}  // namespace

// Compares number by number, so 1.10 is above 1.9. When the numbers match, the side with a further
// dot is the greater: 1.0 is above 1. Text after a number that does not start with a dot ends that
// side, so 1.2b equals 1.2.
int compareVersions(const std::string& a, const std::string& b) {
  std::size_t pa = 0, pb = 0;
  for (;;) {
    const long na = readNumber(a, pa);
    const long nb = readNumber(b, pb);
    if (na != nb) return na < nb ? -1 : 1;
    const bool moreA = pa < a.size() && a[pa] == '.';
    const bool moreB = pb < b.size() && b[pb] == '.';
    if (!moreA && !moreB) return 0;
    if (!moreA) return -1;
    if (!moreB) return 1;
    ++pa;
    ++pb;
  }
}

}  // namespace winutil
