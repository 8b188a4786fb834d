/*
 * Parses, prints and compares versions of four numbers, most significant first. The other
 * comparisons are built on operator<, so a change of ordering belongs there. A version made from
 * empty text has any_ set, a flag that equalOrUnset alone consults.
 */
#include "xib/Matching/VersionValue.h"

#include <boost/lexical_cast.hpp>

#include <sstream>
#include <tuple>
#include <vector>

namespace Xib {
namespace Matching {

VersionValue::VersionValue(int32_t major, int32_t minor, int32_t micro, int32_t nano)
    : any_(false), major_(major), minor_(minor), micro_(micro), nano_(nano) {}

VersionValue::VersionValue(const std::string& text)
    : any_(true), major_(0), minor_(0), micro_(0), nano_(0) {
  if (text.empty()) return;
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  // Only the first four parts count; the split stops there.
  while (parts.size() < 4) {
    const std::string::size_type dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (parts.size() < 4) parts.push_back("0");
  major_ = boost::lexical_cast<int32_t>(parts[0]);
  minor_ = boost::lexical_cast<int32_t>(parts[1]);
  micro_ = boost::lexical_cast<int32_t>(parts[2]);
  nano_ = boost::lexical_cast<int32_t>(parts[3]);
  any_ = false;
}

std::string VersionValue::toString() const {
  std::ostringstream out;
  out << major_ << '.' << minor_ << '.' << micro_ << '.' << nano_;
  return out.str();
}

bool VersionValue::operator<(const VersionValue& other) const {
  return std::tie(major_, minor_, micro_, nano_) <
         std::tie(other.major_, other.minor_, other.micro_, other.nano_);
}

bool VersionValue::operator==(const VersionValue& other) const {
  // The any_ flag is ignored here: an unset version equals 0.0.0.0.
  return !(*this < other) && !(other < *this);
}

bool VersionValue::operator!=(const VersionValue& other) const { return !(*this == other); }

bool VersionValue::operator<=(const VersionValue& other) const {
  return *this < other || *this == other;
}

bool VersionValue::operator>(const VersionValue& other) const { return other < *this; }

bool VersionValue::operator>=(const VersionValue& other) const { return !(*this < other); }

bool VersionValue::equalOrUnset(const VersionValue& other) const {
  // Only the argument's flag counts. An unset version on the left is compared as 0.0.0.0.
  return other.any_ || *this == other;
}

}  // namespace Matching
}  // namespace Xib
