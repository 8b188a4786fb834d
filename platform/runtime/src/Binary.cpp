/*
 * Copies the caller's memory into a new buffer.
 */
#include "platform/Binary.h"

#include <cstring>

namespace Platform {
namespace Types {

Binary::Binary(const void* data, std::size_t size) : bytes_(size) {
  // Skipped for size zero, when data may be null; memcpy doesn't allow that.
  if (size) std::memcpy(bytes_.data(), data, size);
}

}  // namespace Types
}  // namespace Platform
