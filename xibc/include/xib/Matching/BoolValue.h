// A boolean for matching, or "any" when no value was given.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Matching {

class XIB_EXPORT BoolValue {
 public:
  // Any (value false).
  BoolValue();
  explicit BoolValue(bool value);
  // True when not 0.
  explicit BoolValue(int32_t value);
  // True exactly for "true" and "yes" (whole text, case-sensitive).
  explicit BoolValue(const std::string& text);

  bool any() const { return any_; }
  bool value() const { return value_; }

 private:
  bool any_;
  bool value_;
};

}  // namespace Matching
}  // namespace Xib
