/*
 * Measures and checks setting text with ICU before it is stored or shown in a message. Both UTF-8
 * tests run u_strFromUTF8 with no destination, which decodes the input and reports the length it
 * would need without writing anything. checkSettingText builds on isUtf8 to refuse bad input, and
 * on printableText to quote a bad name in the exception.
 */
#include "utils/TextLength.h"

#include "xib/Util/Exception.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace Xib {
namespace Util {

std::size_t utf16Length(const std::string& value) {
  if (value.empty()) return 0;
  // ICU takes an int32_t length, so a longer text cannot be passed to it and is counted in bytes.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return value.size();
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, value.data(), static_cast<int32_t>(value.size()), &status);
  // With no destination, any non-empty result ends in U_BUFFER_OVERFLOW_ERROR, which U_FAILURE
  // also reports. It is exempted here because the length is then valid: a four-byte emoji gives 2.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return value.size();
  return static_cast<std::size_t>(length);
}

bool isUtf8(const std::string& value) {
  if (value.empty()) return true;
  // Too long for ICU's int32_t length, so the text counts as not UTF-8 without being decoded.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, value.data(), static_cast<int32_t>(value.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string printableText(const std::string& value) {
  // A NUL also sends valid UTF-8 to the escaping loop, since it would end the message early
  // wherever it is read as a C string. Other control characters in valid text stay as they are.
  if (isUtf8(value) && value.find('\0') == std::string::npos) return value;
  std::string text;
  for (const char c : value) {
    // Without the unsigned cast a byte such as 0xE9 could be negative, fail the range test
    // differently and be printed sign-extended.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      // Room for the backslash, the x, two hex digits and the closing NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

void checkSettingText(const std::string& name, const std::string& value) {
  if (!isUtf8(name)) {
    XIB_THROW("The setting name '" + printableText(name) +
              "' is not valid UTF-8 text; setting names and values are stored as UTF-8.");
  }
  if (!isUtf8(value)) {
    // The name can be quoted directly, as the check above has already accepted it as UTF-8.
    XIB_THROW("The value of setting '" + name +
              "' is not valid UTF-8 text; setting values are stored as UTF-8.");
  }
}

}  // namespace Util
}  // namespace Xib
