// The text form of a protected value, shared by every component that stores secrets:
// "$AES-128-CBC$" + Base64(IV) + "$" + Base64(ciphertext). Some writers pad their Base64 with
// "=" and some do not (a flag here); every reader takes both. An empty value may be written
// with neither IV nor ciphertext ("$AES-128-CBC$$").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {
namespace crypto {
namespace protectedvalue {

constexpr char kMarker[] = "$AES-128-CBC$";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;
// The form of an empty value that carries neither IV nor ciphertext.
constexpr char kEmptyValue[] = "$AES-128-CBC$$";

// Whether the text starts with the marker (exact case).
bool hasMarker(const char* text, std::size_t length);

// The marker, the IV, "$" and the ciphertext, each Base64 padded with "=" when `pad` is set.
std::string format(const std::uint8_t* iv, std::size_t ivSize, const std::uint8_t* data,
                   std::size_t size, bool pad);

// Base64 read leniently: characters outside the alphabet ("=", blanks, line breaks) are
// skipped; a final group of 2 or 3 characters gives 1 or 2 bytes, a single left-over
// character nothing. Never fails.
std::vector<std::uint8_t> decodeLenient(const char* text, std::size_t length);

}  // namespace protectedvalue
}  // namespace crypto
}  // namespace korvel
