// A growable byte buffer, compared by content (== and lexicographic <).
#pragma once

#include "platform/runtime_export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {
namespace Types {

class RUNTIME_EXPORT Binary {
 public:
  Binary() = default;
  explicit Binary(std::size_t size) : bytes_(size) {}
  Binary(const void* data, std::size_t size);

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // New bytes are zero; shrinking keeps the first `size` bytes.
  void resize(std::size_t size) { bytes_.resize(size); }
  // Address of the bytes; valid until the next resize. Never null, also for an empty buffer.
  std::uint8_t* writablePtr() { return bytes_.empty() ? &empty_ : bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.empty() ? &empty_ : bytes_.data(); }

  bool operator==(const Binary& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const Binary& other) const { return bytes_ != other.bytes_; }
  bool operator<(const Binary& other) const { return bytes_ < other.bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t empty_ = 0;
};

}  // namespace Types
}  // namespace Platform
