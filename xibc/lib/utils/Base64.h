// Base64 (standard alphabet) for the protected-value text, with vector paths where the CPU
// has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmora {
namespace SymmetricEncryption {
namespace detail {

// Appends the padded Base64 of `size` bytes to `text`.
void appendBase64(std::string& text, const std::uint8_t* bytes, std::size_t size);

// The number of bytes that padded or unpadded Base64 `text` decodes to; false for a length no
// Base64 text has.
bool base64DecodedSize(const char* text, std::size_t length, std::size_t& size);

// Decodes padded or unpadded Base64 into `out`, which has room for exactly the size that
// base64DecodedSize gives. Returns false for a character outside the alphabet, misplaced
// padding or a dangling last character.
bool decodeBase64(const char* text, std::size_t length, std::uint8_t* out);

// Decodes Base64 of exactly 16 bytes (22 characters, padded or not) into `out`; false for
// anything else.
bool decodeBase64Block(const char* text, std::size_t length, std::uint8_t* out);

// As above, into `bytes` (replacing its content).
bool decodeBase64(const char* text, std::size_t length, std::vector<std::uint8_t>& bytes);

}  // namespace detail
}  // namespace SymmetricEncryption
}  // namespace Velmora
