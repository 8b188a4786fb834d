#include "korvel/crypto/Base64.h"
#include "korvel/crypto/Uuid.h"
#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"

#include <exception>

namespace winutil {

std::vector<std::uint8_t> decodeBase64Text(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/') {
      clean += c;
    }
  }
  if (clean.size() % 4 == 1) clean.pop_back();  // a lone character carries no whole byte
  std::vector<std::uint8_t> bytes;
  if (clean.empty()) return bytes;
  // Left-over bits of a short final group are dropped, as the strict decoder may refuse them.
  const std::size_t tail = clean.size() % 4;
  if (tail != 0) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char& last = clean.back();
    const int value =
        static_cast<int>(std::char_traits<char>::find(kAlphabet, 64, last) - kAlphabet);
    last = kAlphabet[tail == 2 ? (value & 0x30) : (value & 0x3C)];
  }
  korvel::crypto::base64::decode(clean.data(), clean.size(), bytes);
  return bytes;
}

std::string createGuidString(bool /*random*/) {
  try {
    return korvel::crypto::randomUuidText();
  } catch (const std::exception&) {
    RunTime::throwException("Unable to create GUID", win32::ERROR_NOT_SUPPORTED);
  }
}

}  // namespace winutil
