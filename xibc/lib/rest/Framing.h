// How the endpoint reads the framing of a request: header names, Content-Length and the size
// lines of a chunked body. Strict on purpose: a request that a lenient proxy in front could read
// with another length than ours is refused, never guessed at.
#pragma once

#include <cstddef>
#include <string>

namespace Xib {
namespace Controller {
namespace RESTfull {

// Hex digits a chunk size may have; more than any body the endpoint takes.
constexpr std::size_t kMaxChunkSizeDigits = 8;

// Whether `name` is a header name as HTTP/1.1 writes it (token characters only: no space before
// the colon, no control character, not empty).
bool isHeaderName(const std::string& name);

// The value of a Content-Length field: decimal digits only, at most 18 of them; false for any
// other text ("0, 59", "0x3b", "+5", a value past 2^63).
bool parseContentLength(const std::string& text, long long& length);

// The size of a chunk from its size line (without the line end): hex digits, then optionally
// ";" and an extension; false for anything else or a size of more than kMaxChunkSizeDigits
// digits.
bool parseChunkSize(const std::string& line, std::size_t& size);

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
