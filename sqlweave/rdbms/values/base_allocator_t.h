// Allocators make, measure and free the data objects of buffer bodies, one stateless object
// per data class, made on first use and never destroyed (bodies may outlive static
// destruction). Data objects are passed as untyped pointers; each allocator knows its class.
#pragma once

#include "rdbms/CharArray.h"

#include <sqltypes.h>

#include <cstdint>

namespace rdbms {

class base_allocator_t {
 public:
  virtual ~base_allocator_t();
  // A new data object holding a copy of the value at `value`.
  virtual void* allocateCopy(const void* value) const = 0;
  // A new data object holding the zero or empty value.
  virtual void* allocate() const = 0;
  virtual void release(void* data) const = 0;
  // Bytes of the value the object holds.
  virtual SQLULEN byteSize(const void* data) const = 0;
  virtual void* dataPtr(void* data) const = 0;
  // Where `n` bytes may be written. Fixed-size values: their own address, or code 1000
  // "[base_allocator_t]: getMemoryOfNBytes cannot provide the required memory." when `n`
  // exceeds their size.
  virtual void* getMemoryOfNBytes(void* data, SQLULEN n) const;
  // A new data object with room for `n` units; only for variable-size classes.
  virtual void* allocateSized(SQLULEN n) const;
};

// Fixed-size classes: int, double, long long, TIMESTAMP_STRUCT.
template <typename T>
struct allocator_t final : base_allocator_t {
  void* allocateCopy(const void* value) const override {
    return new T(*static_cast<const T*>(value));
  }
  void* allocate() const override { return new T(); }
  void release(void* data) const override { delete static_cast<T*>(data); }
  SQLULEN byteSize(const void*) const override { return sizeof(T); }
  void* dataPtr(void* data) const override { return data; }

  static const allocator_t& instance() {
    static const allocator_t* const kInstance = new allocator_t();
    return *kInstance;
  }
};

// The allocator of a character array class: byteSize is its data length; a memory request
// of n bytes sets its length to the characters n bytes hold (so a request beyond the
// capacity raises the capacity failure) and returns the storage. The UTF-16 array refuses
// an odd n.
template <typename Array>
struct BufferAllocator;

template <typename T, unsigned N>
struct BufferAllocator<CharArray<T, N>> final : base_allocator_t {
  using Array = CharArray<T, N>;

  void* allocateCopy(const void* value) const override;
  void* allocate() const override { return new Array(0); }
  void release(void* data) const override { delete static_cast<Array*>(data); }
  SQLULEN byteSize(const void* data) const override {
    return static_cast<const Array*>(data)->dataLength();
  }
  void* dataPtr(void* data) const override { return static_cast<Array*>(data)->data(); }
  void* getMemoryOfNBytes(void* data, SQLULEN n) const override;
  void* allocateSized(SQLULEN n) const override;

  static const BufferAllocator& instance() {
    static const BufferAllocator* const kInstance = new BufferAllocator();
    return *kInstance;
  }
};

}  // namespace rdbms
