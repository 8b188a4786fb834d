// Lengths of texts as the registry's columns count them.
#pragma once

#include <cstddef>
#include <string>

namespace Xib {
namespace Util {

// UTF-16 code units of a UTF-8 text (a character outside the Basic Multilingual Plane counts
// two); its bytes when it is not UTF-8.
std::size_t utf16Length(const std::string& value);

// Whether the bytes are well-formed UTF-8 (an empty text is).
bool isUtf8(const std::string& value);

}  // namespace Util
}  // namespace Xib
