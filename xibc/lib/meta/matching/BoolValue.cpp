/*
 * Builds a boolean that may also stand for "any", from nothing, a bool, a number or text.
 */
#include "xib/Matching/BoolValue.h"

namespace Xib {
namespace Matching {

BoolValue::BoolValue() : any_(true), value_(false) {}

BoolValue::BoolValue(bool value) : any_(false), value_(value) {}

BoolValue::BoolValue(int32_t value) : any_(false), value_(value != 0) {}

// Only these exact spellings give true; "Yes" and "1" give false.
BoolValue::BoolValue(const std::string& text)
    : any_(false), value_(text == "true" || text == "yes") {}

}  // namespace Matching
}  // namespace Xib
