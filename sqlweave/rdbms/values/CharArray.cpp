/*
 * A fixed-capacity, zero-terminated character block for three unit types and widths. resize()
 * allocates and empties it, and setLength() records how much of it was filled.
 */
#include "rdbms/CharArray.h"

#include "rdbms/Errors.h"

namespace rdbms {

CharArrayBase::~CharArrayBase() = default;

template <typename T, unsigned N>
CharArray<T, N>::CharArray(std::uint32_t capacity) {
  resize(capacity);
}

template <typename T, unsigned N>
CharArray<T, N>::~CharArray() = default;

template <typename T, unsigned N>
void CharArray<T, N>::resize(std::uint32_t capacity) {
  // Zero-filled, so the block reads as an empty terminated string until it is written.
  std::unique_ptr<T[]> storage(new T[static_cast<std::size_t>(capacity) * N + 1]());
  data_ = std::move(storage);
  capacity_ = capacity;
  length_ = 0;
  byteLength_ = 0;
}

template <typename T, unsigned N>
std::uint32_t CharArray<T, N>::bufferSize() const {
  return storageUnits() * sizeof(T);
}

template <typename T, unsigned N>
std::uint32_t CharArray<T, N>::dataLength() const {
  // A recorded byte count takes precedence; 0 means none was given. For char16_t, 5 units then
  // make 10 bytes.
  return byteLength_ != 0 ? byteLength_ : length_ * static_cast<std::uint32_t>(sizeof(T));
}

template <typename T, unsigned N>
void CharArray<T, N>::setLength(std::uint32_t units, std::uint32_t bytes) {
  const std::uint64_t dataBytes = bytes != 0 ? bytes : std::uint64_t{units} * sizeof(T);
  // The terminator must land inside the storage too.
  if (units > capacity_ || dataBytes > std::uint64_t{capacity_} * N * sizeof(T)) {
    raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
  }
  length_ = units;
  byteLength_ = bytes;
  // Rounds up to a whole unit: 5 bytes of char16_t put the terminator at index 3. A full block
  // uses the extra unit from resize().
  data_[(dataBytes + sizeof(T) - 1) / sizeof(T)] = 0;
}

// The member definitions live in this source file, so another combination must be instantiated
// here before it can be linked.
template class CharArray<unsigned char, 1>;
template class CharArray<unsigned char, 4>;
template class CharArray<char16_t, 1>;

}  // namespace rdbms
