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

// The text for a message: as it is when it is UTF-8, else each byte outside ASCII and each
// control byte as \xHH.
std::string printableText(const std::string& value);

// Refuses a setting whose name or value is not UTF-8 text (the registry stores text only),
// with Xib::Util::Exception naming the setting, before anything is written.
void checkSettingText(const std::string& name, const std::string& value);

}  // namespace Util
}  // namespace Xib
