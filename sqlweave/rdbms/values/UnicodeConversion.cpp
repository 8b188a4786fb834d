#include "rdbms/values/UnicodeConversion.h"

#include "rdbms/Errors.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace rdbms {

namespace {
// Used only to count the units of narrow-bound text; the conversions themselves refuse
// ill-formed input (a sentinel substitute makes ICU report it), so the bound units never
// hold other text than the caller's value.
constexpr UChar32 kReplacement = 0xFFFD;
}  // namespace

std::uint32_t utf8ToUtf16(const std::string& text, char16_t* dest, std::uint32_t capacity) {
  if (text.empty()) return 0;
  if (text.size() > INT32_MAX || capacity > INT32_MAX) {
    raiseError(kErrorGeneric, "Failed to convert char to Unicode.");
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strFromUTF8WithSub(dest, static_cast<int32_t>(capacity), &written, text.data(),
                       static_cast<int32_t>(text.size()), U_SENTINEL, nullptr, &status);
  // A full block is reported as a warning (no room for a terminator), which is fine here.
  if (U_FAILURE(status)) raiseError(kErrorGeneric, "Failed to convert char to Unicode.");
  return static_cast<std::uint32_t>(written);
}

void utf16ToUtf8(const char16_t* source, std::uint32_t length, std::string& text) {
  if (length == 0) {
    text.clear();
    return;
  }
  if (length > INT32_MAX / 3) raiseError(kErrorGeneric, "Failed to convert Unicode to char.");
  // A UTF-16 unit never needs more than 3 bytes (a surrogate pair takes 4 for 2 units).
  std::string result(static_cast<std::size_t>(length) * 3, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strToUTF8WithSub(&result[0], static_cast<int32_t>(result.size()), &written, source,
                     static_cast<int32_t>(length), U_SENTINEL, nullptr, &status);
  if (U_FAILURE(status)) raiseError(kErrorGeneric, "Failed to convert Unicode to char.");
  result.resize(static_cast<std::size_t>(written));
  text.swap(result);
}

std::size_t countUtf16Units(const char* text, std::size_t length) {
  // Well-formed UTF-8 needs one unit per lead byte and a second one for 4-byte sequences;
  // only text with ill-formed sequences is left to ICU, which substitutes as the conversion
  // does.
  std::size_t units = 0;
  std::size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (i < length) {
    const unsigned char lead = bytes[i];
    std::size_t sequence;
    if (lead < 0x80) {
      ++units;
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      sequence = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      sequence = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      sequence = 4;
    } else {
      break;
    }
    if (i + sequence > length) break;
    bool wellFormed = true;
    for (std::size_t k = 1; k < sequence; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) wellFormed = false;
    }
    // Overlong forms, surrogates and values above U+10FFFF.
    const unsigned char second = bytes[i + 1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      wellFormed = false;
    }
    if (!wellFormed) break;
    units += sequence == 4 ? 2 : 1;
    i += sequence;
  }
  if (i == length) return units;
  if (length - i > INT32_MAX) return units + (length - i);
  UErrorCode status = U_ZERO_ERROR;
  int32_t rest = 0;
  u_strFromUTF8WithSub(nullptr, 0, &rest, text + i, static_cast<int32_t>(length - i), kReplacement,
                       nullptr, &status);
  return units + static_cast<std::size_t>(rest);
}

}  // namespace rdbms
