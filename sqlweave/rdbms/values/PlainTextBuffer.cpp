#include "rdbms/values/PlainTextBuffer.h"

#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "rdbms/values/UnicodeConversion.h"

#include <sqlext.h>

#include <cstring>

namespace rdbms {

void PlainTextBuffer::capacityExceeded() const {
  if (columnName_.empty()) {
    raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
  }
  raiseError(kErrorGeneric, "Value too long for column [" + columnName_ + "]: it holds at most " +
                                std::to_string(capacity_) + " characters.");
}

PlainTextBuffer::PlainTextBuffer(std::uint32_t capacity)
    : StringBufferBase(BufferAllocator<NarrowArray>::instance(), SQL_C_CHAR, SQL_VARCHAR),
      capacity_(0),
      bound_(&narrow()),
      boundAllocator_(&BufferAllocator<NarrowArray>::instance()) {
  setCapacity(capacity);
}

void PlainTextBuffer::setCapacity(std::uint32_t capacity) {
  capacity_ = capacity;
  bound_->resize(capacity);
}

void* PlainTextBuffer::getMemoryOfNBytes(SQLULEN n) {
  const SQLULEN unit = bound_->unitSize();
  return boundAllocator_->getMemoryOfNBytes(bound_, n >= unit ? n - unit : 0);
}

base_buffer PlainTextBuffer::clone() const {
  PlainTextBuffer* body = createEmpty(capacity_);
  base_buffer copy(*body);
  body->columnName_ = columnName_;
  body->setBindingType(binding_);
  if (!isNull()) body->assign(value_);
  return copy;
}

void PlainTextBuffer::syncValues(bool fromBound) {
  if (binding_ == STR_BINDING_WIDE) {
    if (fromBound) {
      if (isNull()) return;
      const SQLLEN units = getDataLength() / 2;
      if (units > static_cast<SQLLEN>(wide_.capacity())) capacityExceeded();
      wide_.setLength(static_cast<std::uint32_t>(units));
      utf16ToUtf8(wide_.data(), wide_.length(), value_);
    } else {
      wide_.setLength(utf8ToUtf16(value_, wide_.data(), wide_.capacity()));
      setLengthIndicator(wide_.dataLength());
    }
    return;
  }

  // The block is always the narrow array here: its members are called without dispatch.
  NarrowArray& array = narrow();
  const std::uint32_t capacity = array.NarrowArray::capacity();
  // Sizes are checked before a byte is copied either way.
  const std::uint64_t room = std::uint64_t{capacity} * 4;
  if (fromBound) {
    const SQLLEN indicator = lengthIndicator();
    if (indicator == kNull) return;
    // SQL_NO_TOTAL is refused there.
    const SQLLEN bytes = indicator >= 0 ? indicator : getDataLength();
    if (static_cast<std::uint64_t>(bytes) > room) capacityExceeded();
    // Counted in place and copied into the value's own storage, which a fetch of many rows
    // reuses instead of allocating a string per row.
    const char* text = reinterpret_cast<const char*>(array.NarrowArray::data());
    const std::size_t units = countCodePoints(text, static_cast<std::size_t>(bytes));
    if (units > capacity) capacityExceeded();
    value_.assign(text, static_cast<std::size_t>(bytes));
    array.NarrowArray::setLength(static_cast<std::uint32_t>(units),
                                 static_cast<std::uint32_t>(bytes));
  } else {
    if (value_.size() > room) capacityExceeded();
    const std::size_t units = countCodePoints(value_.data(), value_.size());
    if (units > array.capacity()) capacityExceeded();
    array.setLength(static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(value_.size()));
    if (!value_.empty()) std::memcpy(array.data(), value_.data(), value_.size());
    setLengthIndicator(static_cast<SQLLEN>(value_.size()));
  }
}

void PlainTextBuffer::assignText(const char* text, std::size_t size) {
  if (binding_ == STR_BINDING_WIDE || !storesAsGiven()) {
    StringBufferBase::assignText(text, size);
    return;
  }
  // Narrow text taken as given: every check comes before the first change, so a refused
  // value leaves the buffer as it was without a saved copy.
  NarrowArray& array = narrow();
  const std::uint32_t capacity = array.capacity();
  if (size > std::uint64_t{capacity} * 4) capacityExceeded();
  const std::size_t units = countCodePoints(text, size);
  if (units > capacity) capacityExceeded();
  array.setLength(static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(size));
  if (size != 0) std::memcpy(array.data(), text, size);
  value_.assign(text, size);
  setLengthIndicator(static_cast<SQLLEN>(size));
}

bool PlainTextBuffer::operator<(const base_buffer& other) const {
  bool result;
  if (nullLess(*this, other, result)) return result;
  return value_ < DBVStr(other).value();
}

bool PlainTextBuffer::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return equalsValueOf(other);
}

void PlainTextBuffer::setBindingType(StrBinding_t binding) {
  if (binding == binding_) return;
  const StrBinding_t previous = binding_;
  try {
    bindAs(binding);
  } catch (...) {
    // A value the new form cannot hold (text that is not UTF-8, bound wide) keeps the
    // buffer as it was.
    bindAs(previous);
    throw;
  }
}

void PlainTextBuffer::bindAs(StrBinding_t binding) {
  if (binding == STR_BINDING_WIDE) {
    setTypes(SQL_C_WCHAR, SQL_WVARCHAR);
    bound_ = &wide_;
    boundAllocator_ = &BufferAllocator<WideArray>::instance();
  } else {
    setTypes(SQL_C_CHAR, SQL_VARCHAR);
    bound_ = &narrow();
    boundAllocator_ = &BufferAllocator<NarrowArray>::instance();
  }
  binding_ = binding;
  setCapacity(capacity_);
  if (!isNull()) syncValues(false);
}

}  // namespace rdbms
