/*
 * Orders two version strings, giving -1, 0 or 1. A version is cut at '-' and '_' into groups and
 * each group at '.' into parts; the first unequal part decides, by number when both sides are ints
 * and by bytes otherwise.
 */
#include "xib/Controller/Vercmp.h"

#include <climits>
#include <vector>

namespace Xib {
namespace Controller {

namespace {

// Every separator ends a piece, so neighbouring separators give empty pieces and "" is one.
std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (std::char_traits<char>::find(separators, std::char_traits<char>::length(separators), c)) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// A whole-text decimal int: optional sign, digits only, within 32 bits.
bool toInt(const std::string& text, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Rejects an empty piece and a sign with no digits after it.
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
    // One more than INT_MAX may pass here so that -2147483648 stays readable; the last line
    // refuses the positive 2147483648. Stopping early also keeps long digit runs from overflowing
    // number.
    if (number > static_cast<long long>(INT_MAX) + 1) return false;
  }
  value = negative ? -number : number;
  return value >= INT_MIN && value <= INT_MAX;
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int comparePart(const std::string& a, const std::string& b) {
  long long x, y;
  // "10" beats "9" as a number, but against "9a" both are compared as text and "10" is lower.
  if (toInt(a, x) && toInt(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
  return sign(a.compare(b));  // char_traits<char> compares as unsigned bytes
}

template <typename Compare>
int compareSequences(const std::vector<std::string>& a, const std::vector<std::string>& b,
                     Compare compare) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    int result = compare(a[i], b[i]);
    if (result != 0) return result;
  }
  // With the common pieces equal the longer sequence wins: "1.0" is above "1".
  return a.size() == b.size() ? 0 : (a.size() > b.size() ? 1 : -1);
}

int compareGroup(const std::string& a, const std::string& b) {
  return compareSequences(split(a, "."), split(b, "."), comparePart);
}

}  // namespace

int vercmp(const std::string& a, const std::string& b) {
  // Only a shortcut: different texts can also be equal, as "1.01" and "1.1" are.
  if (a == b) return 0;
  return compareSequences(split(a, "-_"), split(b, "-_"), compareGroup);
}

}  // namespace Controller
}  // namespace Xib
