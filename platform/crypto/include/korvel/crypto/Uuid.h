// Random (version 4) UUIDs from the generator of Random.h, the one source of identifiers in
// the system. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {
namespace crypto {

using Uuid = std::array<std::uint8_t, 16>;

// A new random UUID (version 4, RFC 4122 variant). Throws Error when the generator fails.
Uuid randomUuid();

// The 36-character 8-4-4-4-12 form, lower-case hexadecimal.
std::string uuidText(const Uuid& uuid);

// uuidText(randomUuid()).
std::string randomUuidText();

// Reads exactly the 36-character 8-4-4-4-12 form (hexadecimal digits of either case; no braces,
// no blanks, no NUL); false for anything else, leaving `uuid` unchanged.
bool parseUuid(const char* text, std::size_t length, Uuid& uuid);

}  // namespace crypto
}  // namespace korvel
