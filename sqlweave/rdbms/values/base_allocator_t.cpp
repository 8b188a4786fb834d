/*
 * Provides the memory behind buffer bodies: room for incoming bytes, sized objects and copies.
 * Fixed-size values use the base versions, which hand out the value's own address and refuse sized
 * allocation. Character arrays override them, and there a memory request also sets the array's
 * length, so it changes the value.
 */
#include "rdbms/values/base_allocator_t.h"

#include "rdbms/Errors.h"

#include <cstring>

namespace rdbms {

base_allocator_t::~base_allocator_t() = default;

void* base_allocator_t::getMemoryOfNBytes(void* data, SQLULEN n) const {
  if (n > byteSize(data)) {
    raiseError(kErrorGeneric,
               "[base_allocator_t]: getMemoryOfNBytes cannot provide the required memory.");
  }
  return dataPtr(data);
}

void* base_allocator_t::allocateSized(SQLULEN) const {
  raiseError(kErrorGeneric, "[base_allocator_t]: allocateSized is not supported for this type.");
}

template <typename T, unsigned N>
void* BufferAllocator<CharArray<T, N>>::allocateCopy(const void* value) const {
  const Array& source = *static_cast<const Array*>(value);
  // The unique_ptr frees the copy if a later step raises. Equal capacity makes room for the whole
  // storage; the lengths follow separately because memcpy moves only the characters.
  auto copy = std::make_unique<Array>(source.capacity());
  std::memcpy(copy->rawData(), source.rawData(), source.bufferSize());
  copy->setLength(source.length(), source.dataLength());
  return copy.release();
}

template <typename T, unsigned N>
void* BufferAllocator<CharArray<T, N>>::getMemoryOfNBytes(void* data, SQLULEN n) const {
  // Tested before the division below, which would round 5 bytes down to 2 UTF-16 units.
  if (n % sizeof(T) != 0) {
    raiseError(kErrorGeneric,
               "Error: getMemoryOfNBytes cannot provide the required memory (odd amount of bytes "
               "has been requested for 16-bit data).");
  }
  Array& array = *static_cast<Array*>(data);
  const SQLULEN units = n / (sizeof(T) * N);
  if (units > array.capacity()) {
    raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
  }
  array.setLength(static_cast<std::uint32_t>(units));
  return array.data();
}

template <typename T, unsigned N>
void* BufferAllocator<CharArray<T, N>>::allocateSized(SQLULEN n) const {
  // Without this test the cast would wrap: 4294967296 would become a capacity of 0.
  if (n > UINT32_MAX) {
    raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
  }
  return new Array(static_cast<std::uint32_t>(n));
}

// The template members are defined in this source, so a further CharArray class needs its own line
// here to link.
template struct BufferAllocator<CharArray<unsigned char, 1>>;
template struct BufferAllocator<CharArray<unsigned char, 4>>;
template struct BufferAllocator<CharArray<char16_t, 1>>;

}  // namespace rdbms
