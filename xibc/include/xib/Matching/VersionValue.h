// A four-part version (major.minor.micro.nano) for matching, or "any" when no value was given.
// Ordered part by part; the any flag takes no part in the six plain comparisons.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Matching {

class XIB_EXPORT VersionValue {
 public:
  VersionValue(int32_t major, int32_t minor, int32_t micro, int32_t nano);
  // "" gives any; otherwise the text is split at every ".", cut or padded with "0" to four
  // parts, each a whole decimal number ("5.3" is 5.3.0.0). Throws boost::bad_lexical_cast for a
  // part that is not one, the empty part included ("1..2", "1.x").
  explicit VersionValue(const std::string& text);

  bool any() const { return any_; }
  int32_t major() const { return major_; }
  int32_t minor() const { return minor_; }
  int32_t micro() const { return micro_; }
  int32_t nano() const { return nano_; }

  // "major.minor.micro.nano"; the any flag is not shown.
  std::string toString() const;

  bool operator<(const VersionValue& other) const;
  bool operator==(const VersionValue& other) const;
  bool operator!=(const VersionValue& other) const;
  bool operator<=(const VersionValue& other) const;
  bool operator>(const VersionValue& other) const;
  bool operator>=(const VersionValue& other) const;
  // The EQUAL_OR_UNSET comparison: true when `other` is any, else equality.
  bool equalOrUnset(const VersionValue& other) const;

 private:
  bool any_;
  int32_t major_;
  int32_t minor_;
  int32_t micro_;
  int32_t nano_;
};

}  // namespace Matching
}  // namespace Xib
