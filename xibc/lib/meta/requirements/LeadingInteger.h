// The number texts of requirement elements: the leading decimal integer, read as C's atoi reads
// it (white space, an optional sign, the digits up to the first other character; 0 without
// digits), but never overflowing: a text outside the result's range is held at its bound.
#pragma once

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {

int32_t leadingInt32(const std::string& text);

// For unsigned fields: a negative value in the 32-bit range wraps as the conversion of a 32-bit
// int does ("-1" gives 4294967295); below that range it is held at INT32_MIN before wrapping;
// above UINT32_MAX it is held there.
uint32_t leadingUInt32(const std::string& text);

}  // namespace Meta
}  // namespace Xib
