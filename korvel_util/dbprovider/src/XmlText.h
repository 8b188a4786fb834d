// libxml2 as this library uses it: initialized once, never cleaned up (PHP's own XML extensions
// share the process), and the test for text that an XML 1.0 document can carry.
#pragma once

#include <string>

namespace korvel_util {

void initXmlLibrary();
// Whether the text is UTF-8 of characters XML 1.0 allows (no NUL, no other control characters
// than tab, line feed and carriage return, no U+FFFE/U+FFFF).
bool isXmlText(const std::string& text);

}  // namespace korvel_util
