// The stand-in service's own encoding of the pipe protocol's blocks, written from the protocol
// (not shared with the system's client, so that a byte-level mistake does not hide in both ends),
// and the reading of a request's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelservice {

using Bytes = std::vector<std::uint8_t>;

// Reports on stderr and exits with status 2.
[[noreturn]] void die(const std::string& text);

// Two hexadecimal digits a byte; false for text that is not.
bool parseHex(const std::string& text, Bytes& out);
std::string hex(const std::uint8_t* p, std::size_t n);

void put32(Bytes& out, std::uint32_t v);
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);
// A string block with character size `charSize` (2: UTF-16LE, else the bytes as they are).
void putString(Bytes& out, const std::string& text, int charSize);
void putBlock(Bytes& out, const Bytes& bytes);
// An error block: the length -1, then the text as a string block.
void putError(Bytes& out, const std::string& text);

// A request's blocks, read front to back; a malformed one sets `bad`.
struct Request {
  const Bytes& p;
  std::size_t at = 0;
  bool bad = false;

  std::int64_t length() {
    if (p.size() - at < 4) {
      bad = true;
      return -1;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    at += 4;
    return static_cast<std::int32_t>(v);
  }
  Bytes block() {
    const std::int64_t n = length();
    if (bad || n < 0 || static_cast<std::uint64_t>(n) > p.size() - at) {
      bad = true;
      return {};
    }
    Bytes b(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + n));
    at += static_cast<std::size_t>(n);
    return b;
  }
  std::string string() {
    const Bytes b = block();
    if (bad || b.empty() || b[0] != 2) {
      bad = true;
      return {};
    }
    std::u16string units;
    for (std::size_t i = 1; i + 1 < b.size(); i += 2) {
      units += static_cast<char16_t>(b[i] | b[i + 1] << 8);
    }
    return utf16ToUtf8(units);
  }
};

// The wire bytes of a command identifier, from its text: the first three groups are reversed.
Bytes guid(const char* text);
Bytes randomBytes(std::size_t n);

}  // namespace panelservice
