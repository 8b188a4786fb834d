/*
 * Holds what the buffer bodies have in common: the data object, the allocator that made it, the
 * type codes and the length indicator. The indicator doubles as the NULL flag, so setting a length
 * also ends a NULL state. The free functions below settle comparisons that involve NULL before a
 * body looks at its value.
 */
#include "rdbms/values/buffer_base_imp.h"

#include "rdbms/Errors.h"

namespace rdbms {

buffer_base_imp::buffer_base_imp(const base_allocator_t& allocator, DBType type, SQLSMALLINT cType,
                                 SQLSMALLINT sqlType, SQLSMALLINT decimalDigits)
    : allocator_(&allocator),
      type_(type),
      data_(allocator.allocate()),
      cType_(cType),
      sqlType_(sqlType),
      decimalDigits_(decimalDigits) {}

buffer_base_imp::buffer_base_imp(const base_allocator_t& allocator, DBType type, SQLSMALLINT cType,
                                 SQLSMALLINT sqlType, SQLSMALLINT decimalDigits,
                                 const void* initial)
    : allocator_(&allocator),
      type_(type),
      data_(allocator.allocateCopy(initial)),
      cType_(cType),
      sqlType_(sqlType),
      decimalDigits_(decimalDigits) {
  // A body made from an initial value starts out not NULL, with its length undetermined.
  lengthIndicator_ = kNoTotal;
}

// The data object goes back to the allocator that made it, the one that knows its class.
buffer_base_imp::~buffer_base_imp() { allocator_->release(data_); }

// Only the indicator changes; the data stays. Clearing NULL also forgets a known length, so
// getDataLength raises until a length is set again.
void buffer_base_imp::setNull(bool null) { lengthIndicator_ = null ? kNull : kNoTotal; }

SQLLEN buffer_base_imp::bufferSize() const {
  return static_cast<SQLLEN>(allocator_->byteSize(data_));
}

void* buffer_base_imp::getMemoryOfNBytes(SQLULEN n) {
  return allocator_->getMemoryOfNBytes(data_, n);
}

void* buffer_base_imp::getDataPtr() const { return allocator_->dataPtr(data_); }

SQLLEN buffer_base_imp::getDataLength() const {
  if (lengthIndicator_ == kNull || lengthIndicator_ == kNoTotal) {
    raiseError(kErrorGeneric,
               "Cannot use getDataLength. The result is either null or cannot be determined.");
  }
  return lengthIndicator_;
}

// Returns true when a NULL decides the comparison and `result` is set; on false `result` is
// untouched and the caller compares values. Two NULLs are equal here, unlike in SQL.
bool nullEquals(const buffer_base_imp& self, const base_buffer& other, bool& result) {
  const bool selfNull = self.isNull();
  const bool otherNull = other.IsNull();
  if (!selfNull && !otherNull) return false;
  result = selfNull && otherNull;
  return true;
}

bool nullLess(const buffer_base_imp& self, const base_buffer& other, bool& result) {
  // NULL sorts before every value. The other side is tested first so that NULL < NULL is false, as
  // a strict ordering requires.
  if (other.IsNull()) {
    result = false;
    return true;
  }
  if (self.isNull()) {
    result = true;
    return true;
  }
  return false;
}

void requireType(const base_buffer& buffer, DBType type) {
  if (buffer.getRDBMSType() != type) {
    raiseError(kErrorGeneric, "Incompatible Buffer conversion.");
  }
}

void nullValueFetched() { raiseError(kErrorGeneric, "Error: null value fetch."); }

}  // namespace rdbms
