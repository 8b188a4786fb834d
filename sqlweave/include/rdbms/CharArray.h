// Character blocks of the string buffers: a fixed capacity of characters (UTF-16 code units
// for the wide block) with room for a terminating zero unit.
//
// Instantiated for CharArray<unsigned char, 1> (one byte per character: the encrypted form),
// CharArray<unsigned char, 4> (UTF-8, room for four bytes per character) and
// CharArray<char16_t, 1> (UTF-16). The array owns its storage; not thread-safe.
#pragma once

#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <memory>

namespace rdbms {

class SQLWEAVE_EXPORT CharArrayBase {
 public:
  virtual ~CharArrayBase();
  // New, empty storage of `capacity`; the old content is discarded.
  virtual void resize(std::uint32_t capacity) = 0;
  // Bytes of storage, terminator included.
  virtual std::uint32_t bufferSize() const = 0;
  // Bytes of data: the byte length when set, else length() * unitSize().
  virtual std::uint32_t dataLength() const = 0;
  virtual std::uint32_t unitSize() const = 0;
  virtual std::uint32_t length() const = 0;
  virtual std::uint32_t capacity() const = 0;
  // Sets the length in characters (code units) and, when `bytes` is not 0, in bytes, and
  // writes a zero unit after the data. Raises code 1000 "CharArray error: requested size
  // exceeds the array capacity." and changes nothing when either does not fit.
  virtual void setLength(std::uint32_t units, std::uint32_t bytes = 0) = 0;
  // The storage, as bytes.
  virtual void* rawData() = 0;
  virtual const void* rawData() const = 0;
};

template <typename T, unsigned N>
class SQLWEAVE_EXPORT CharArray : public CharArrayBase {
 public:
  explicit CharArray(std::uint32_t capacity = 0);
  CharArray(const CharArray&) = delete;
  CharArray& operator=(const CharArray&) = delete;
  ~CharArray() override;

  void resize(std::uint32_t capacity) override;
  std::uint32_t bufferSize() const override;
  std::uint32_t dataLength() const override;
  std::uint32_t unitSize() const override { return sizeof(T); }
  std::uint32_t length() const override { return length_; }
  std::uint32_t capacity() const override { return capacity_; }
  void setLength(std::uint32_t units, std::uint32_t bytes = 0) override;
  // setLength for `bytes` (not 0) holding `units` characters that the caller knows to fit:
  // no check, no dispatch (a fetch sets the length of each text of each row).
  void setFittingLength(std::uint32_t units, std::uint32_t bytes) {
    length_ = units;
    byteLength_ = bytes;
    data_[(bytes + sizeof(T) - 1) / sizeof(T)] = 0;
  }
  void* rawData() override { return data_.get(); }
  const void* rawData() const override { return data_.get(); }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

 private:
  std::uint32_t storageUnits() const { return capacity_ * N + 1; }

  std::uint32_t capacity_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t byteLength_ = 0;
  std::unique_ptr<T[]> data_;
};

extern template class CharArray<unsigned char, 1>;
extern template class CharArray<unsigned char, 4>;
extern template class CharArray<char16_t, 1>;

}  // namespace rdbms
