// The body of an unencrypted string buffer. The value is UTF-8 text; the bound block is the
// body's own UTF-8 array (narrow binding, the default) or the embedded UTF-16 array (wide
// binding), both with room for `columnSize` characters and sized once per binding, so the
// bound address stays fixed while the binding does. Narrow text counts characters as the
// server does (code points); the wide block counts UTF-16 units.
#pragma once

#include "rdbms/CharArray.h"
#include "rdbms/values/StringBufferBase.h"
#include "rdbms/values/UnicodeConversion.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace rdbms {

class PlainTextBuffer : public StringBufferBase {
 public:
  using NarrowArray = CharArray<unsigned char, 4>;
  using WideArray = CharArray<char16_t, 1>;

  SQLLEN bufferSize() const override { return bound_->bufferSize(); }
  SQLULEN size() const override { return bound_->length(); }
  SQLULEN maxSize() const override { return columnSize(); }
  SQLULEN columnSize() const override { return capacity_; }
  // Memory for n bytes including the terminator's unit; sets the block's length to the
  // characters they hold.
  void* getMemoryOfNBytes(SQLULEN n) override;
  void* getDataPtr() const override { return bound_->rawData(); }
  base_buffer clone() const override;
  void syncValues(bool fromBound) override;
  // syncValues(true) after a fetch, without a call for the usual value: bytes written into
  // the narrow block that are no more than the characters the column holds fit for sure and
  // are taken as they are; NULL stays NULL; anything else is measured (and refused when too
  // long) by syncValues.
  void takeFetchedText() {
    const SQLLEN bytes = lengthIndicator();
    if (bytes == kNull) return;
    if (binding_ != STR_BINDING_WIDE && bytes >= 0 && bytes <= SQLLEN{capacity_}) {
      NarrowArray& array = narrow();
      const char* text = reinterpret_cast<const char*>(array.data());
      const auto length = static_cast<std::size_t>(bytes);
      // Rows of one column often hold values of one length (UIDs, codes): copied in place.
      if (value_.size() == length) {
        if (length != 0) std::memcpy(&value_[0], text, length);
      } else {
        value_.assign(text, length);
      }
      array.setFittingLength(static_cast<std::uint32_t>(countCodePoints(text, length)),
                             static_cast<std::uint32_t>(length));
      return;
    }
    PlainTextBuffer::syncValues(true);
  }
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;
  void setBindingType(StrBinding_t binding) override;
  void assignText(const char* text, std::size_t size) override;
  BoundForm boundForm() const override {
    return binding_ == STR_BINDING_WIDE ? BoundForm::kUtf16 : BoundForm::kUtf8;
  }

  // The column a refused value is reported against.
  void setColumnName(const std::string& name) { columnName_ = name; }

  // Compares two non-NULL values.
  virtual bool equalsValueOf(const base_buffer& other) const = 0;
  // A new, empty, NULL, narrow body of the same class.
  virtual PlainTextBuffer* createEmpty(std::uint32_t capacity) const = 0;
  // True when the value is stored exactly as given (no padding or cutting in storeValue).
  virtual bool storesAsGiven() const { return false; }

 protected:
  explicit PlainTextBuffer(std::uint32_t capacity);

 private:
  NarrowArray& narrow() const { return *static_cast<NarrowArray*>(data()); }
  void setCapacity(std::uint32_t capacity);
  void bindAs(StrBinding_t binding);
  [[noreturn]] void capacityExceeded() const;

  std::uint32_t capacity_;
  StrBinding_t binding_ = STR_BINDING_NARROW;
  CharArrayBase* bound_;
  const base_allocator_t* boundAllocator_;
  WideArray wide_;
  std::string columnName_;
};

}  // namespace rdbms
