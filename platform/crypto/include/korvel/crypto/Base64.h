// Base64 with the standard alphabet, with vector paths (SSSE3, AVX2, AVX-512 VBMI) chosen at
// run time and a scalar fallback. Decoding accepts the padded and the unpadded form, and
// nothing else: no white space, no URL-safe alphabet. Thread-safe; no function allocates
// except those returning or filling a container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {
namespace crypto {
namespace base64 {

// Appends the Base64 of `size` bytes to `text`, padded with "=" unless `pad` is false.
void append(std::string& text, const std::uint8_t* bytes, std::size_t size, bool pad = true);

// The Base64 of `size` bytes, padded unless `pad` is false.
std::string encode(const std::uint8_t* bytes, std::size_t size, bool pad = true);

// The number of bytes that padded or unpadded Base64 `text` decodes to; false for a length no
// Base64 text has.
bool decodedSize(const char* text, std::size_t length, std::size_t& size);

// Decodes padded or unpadded Base64 into `out`, which has room for exactly the size that
// decodedSize gives. Returns false for a character outside the alphabet, misplaced padding or
// a dangling last character; `out` then holds partial output.
bool decode(const char* text, std::size_t length, std::uint8_t* out);

// As above, into `bytes` (replacing its content; emptied on failure).
bool decode(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes);

// Decodes Base64 of exactly 16 bytes (22 characters, padded or not) into `out` with one store;
// false for anything else.
bool decodeBlock16(const char* text, std::size_t length, std::uint8_t* out);

}  // namespace base64
}  // namespace crypto
}  // namespace korvel
