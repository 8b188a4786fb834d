// Globally unique identifiers as text: 36 characters, hexadecimal, grouped 8-4-4-4-12.
#pragma once

#include "xib/xib_export.h"

#include <string>

// A new random identifier, lower case, without braces. Throws Xib::Util::Exception
// "Failed to create GUID" when the generator yields no identifier. Thread-safe.
XIB_EXPORT std::string createGUID();

// True exactly for the 36-character 8-4-4-4-12 form with hexadecimal digits of either case
// (the nil identifier included); braces, blanks and any other length are refused.
XIB_EXPORT bool isValidGUID(std::string text);

// A valid identifier in the form createGUID writes (lower case), so that one identifier is
// one stored uid whichever case it was written in; any other text is returned unchanged.
XIB_EXPORT std::string normalGUID(const std::string& text);
