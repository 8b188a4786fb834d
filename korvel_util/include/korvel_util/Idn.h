// Whole internationalised domain names between their Unicode and ASCII forms, with ICU's
// UTS #46 processing (transitional, BiDi checked, no CONTEXTJ/CONTEXTO checks). UTF-8 in and
// out; malformed input bytes become U+FFFD and so a disallowed character. Failures raise
// winutil::vexception with the texts below. Thread-safe.
#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <string>

U_NAMESPACE_BEGIN
class IDNA;
U_NAMESPACE_END

namespace korvel_util {

std::string idnToAscii(const std::string& name, bool std3);
std::string idnToUnicode(const std::string& name, bool std3);

// The process's shared UTS #46 object for the STD3 switch, made on first use. The caller does
// not own it; it stays valid until idnShutdown.
const icu::IDNA& uts46Instance(bool std3);

// The texts of the set UTS #46 error bits, each followed by a line feed; "Unspecified or empty
// IDNA error bit set." when none of the known bits is set.
std::string idnaErrorText(std::uint32_t bits);

// Deletes the shared object (at module shutdown).
void idnShutdown();

}  // namespace korvel_util
