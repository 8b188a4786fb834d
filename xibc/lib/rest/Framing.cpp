/*
 * Character-by-character checks on header names, Content-Length values and chunk size lines. Both
 * parsers write their output only on success, so after a refusal the caller's variable keeps its
 * old value.
 */
#include "rest/Framing.h"

#include <cstring>

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the terminating NUL, so '\0' must be excluded first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool parseContentLength(const std::string& text, long long& length) {
  // Eighteen digits stay below 2^63, so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  length = value;
  return true;
}

bool parseChunkSize(const std::string& line, std::size_t& size) {
  std::size_t digits = 0;
  std::size_t value = 0;
  for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
    // Leading zeros count too: "000000001" is refused at its ninth digit.
    if (digits == kMaxChunkSizeDigits) return false;
    value = value * 16 + static_cast<std::size_t>(hexValue(line[digits]));
  }
  if (digits == 0) return false;
  // Only an extension may follow the size (whitespace before it is tolerated, as HTTP/1.1's
  // grammar for chunk extensions allows).
  std::size_t at = digits;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // "1a ;x" gives 26, while "1a b" is refused.
  if (at != line.size() && line[at] != ';') return false;
  size = value;
  return true;
}

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
