// The blocks of the panel-service pipe protocol, written and read (one class for both roles).
//
// Every integer is little-endian; lengths are signed 32-bit. A byte block is int32 n then n
// bytes; a string block is int32 n, a character-size byte (2: UTF-16LE units, 1: 8-bit text,
// read as UTF-8 here) and n - 1 bytes of characters; an error block is int32 -1 followed by a
// string block with the service's text. This library writes strings with size 2.
//
// A reader refuses, as protocol errors, any negative length other than -1 and any length past
// the end of its data, before allocating anything. Not thread-safe (one owner).
#pragma once

#include "winutil/vexception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {
namespace vserializer {

// A reply that does not follow the protocol.
class invalidprotocol : public vexception {
 public:
  explicit invalidprotocol(const std::string& message) : vexception(message) {}
  invalidprotocol(const invalidprotocol&) = default;
  ~invalidprotocol() override;
};

class buffer {
 public:
  // An empty writer.
  buffer() = default;
  // A reader over a received payload, at position 0.
  explicit buffer(std::vector<std::uint8_t> payload) : data_(std::move(payload)) {}
  // Passwords and keys pass through buffers: the bytes are cleared when a buffer goes.
  ~buffer();
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;

  // --- writer
  // Raw clear: int32 n, then the bytes; raw set: the bytes only (n = 0 appends nothing then).
  void writeBlock(const void* bytes, std::uint32_t n, bool raw = false);
  // A string block of the library's text (UTF-8), as UTF-16LE with size byte 2.
  void writeString(const std::string& text);
  void writeString(const std::u16string& text);
  void writeInt32(std::int32_t value);
  void append(const buffer& other);
  const std::uint8_t* data() const { return data_.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(data_.size()); }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(data_.capacity()); }

  // The names the service's commands use for the writer.
  void appendString(const std::string& text) { writeString(text); }
  void appendString(const std::u16string& text) { writeString(text); }
  void appendBlock(std::uint32_t n, const void* bytes, bool raw = false) {
    writeBlock(bytes, n, raw);
  }

  // --- reader
  void readRaw(std::uint32_t n, void* destination);
  // The next block's bytes (empty for a block of length 0). An error block raises a plain
  // vexception with the service's text (invalidprotocol "Double exception on read from
  // serializer" when that text cannot be read, or is itself an error block).
  std::vector<std::uint8_t> readBlock();
  // A block of exactly n bytes, copied to destination; another length raises
  // "Invalid size of block".
  void readBlockExact(std::uint32_t n, void* destination);
  void readFixedBlock(std::uint32_t n, void* destination) { readBlockExact(n, destination); }
  // A string block, as the library's text.
  std::string readString();
  std::u16string readString16();
  // Raises the service's error when the next block is an error block; otherwise reads
  // nothing. For commands whose answer carries no data.
  void raiseIfError();

  std::uint32_t position() const { return position_; }
  std::uint32_t remaining() const { return size() - position_; }

 private:
  void grow(std::size_t more);
  // readBlock; an error block raises only where errorAllowed (not inside an error's text).
  std::vector<std::uint8_t> readBlockOrError(bool errorAllowed);
  static std::u16string decodeString16(const std::vector<std::uint8_t>& block);
  std::int32_t readLength();

  std::vector<std::uint8_t> data_;
  std::uint32_t position_ = 0;
};

using writer = buffer;
using reader = buffer;

}  // namespace vserializer
}  // namespace winutil
