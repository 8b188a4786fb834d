// The pieces of value generation that tests reach directly (exported for them only).
#pragma once

#include "xib/Controller/Setting.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Controller {

// Class bits of the password character table; kPasswordAllClasses selects all four.
constexpr unsigned kPasswordDigits = 1;
constexpr unsigned kPasswordPunctuation = 2;
constexpr unsigned kPasswordUpper = 4;
constexpr unsigned kPasswordLower = 8;
constexpr unsigned kPasswordAllClasses = 15;

// Appends `count` values of `kind` (GEN_NO to GEN_RANDOM) to `setting`; nothing for GEN_NO.
// The values are made before any is appended, so a failure appends none.
void generateSettingValues(Setting& setting, SettingMeta::generate_t kind, std::uint32_t count);

// Replaces `out` by a random text of random length between the limits (each 1 to 255,
// minimum not above maximum) of characters of the classes in `classMask`, none of them in
// `exclusion` (ignored when longer than 93); returns its length, or -1 when the limits are
// refused (`out` is then unchanged).
int pickPasswordChars(std::string& out, int minLength, int maxLength, unsigned classMask,
                      const std::string& exclusion);
// One random character as above.
char pickPasswordChar(unsigned classMask, const std::string& exclusion);
// 0 when `text` holds a character of every class in `classMask`, else 1.
int checkPasswordClasses(const std::string& text, unsigned classMask, const std::string& exclusion);
// A uniformly random number in 0 .. n-1 (n at least 1) from the cryptographic generator.
std::uint32_t randomBelow(std::uint32_t n);

}  // namespace Controller
}  // namespace Xib
