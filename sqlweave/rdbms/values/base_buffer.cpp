/*
 * Forwards the calls on a buffer handle to the body it refers to, which holds the value, the NULL
 * state and the bound memory. Copying or assigning with operator= acts on the handle, while
 * assign() writes another buffer's value into the existing body and clone() makes a new body. The
 * secret mark travels with both clone() and assign(), and the stream operator honours it.
 */
#include "rdbms/base_buffer.h"

#include "rdbms/Errors.h"
#include "rdbms/values/DataBufferImp.h"
#include "rdbms/values/StringBufferBase.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace rdbms {

// Expects a body made with new, as the typed handles pass it: they keep no pointer of their own to
// delete.
base_buffer::base_buffer(buffer_base_imp& body) : ref_(body) {}
base_buffer::base_buffer(const base_buffer& other) = default;
base_buffer::base_buffer(base_buffer&& other) noexcept = default;
base_buffer& base_buffer::operator=(const base_buffer& other) = default;
base_buffer& base_buffer::operator=(base_buffer&& other) noexcept = default;
base_buffer::~base_buffer() = default;

bool base_buffer::IsNull() const { return ref_->isNull(); }
void base_buffer::SetNull() { ref_->setNull(true); }
DBType base_buffer::getRDBMSType() const { return ref_->type(); }
SQLSMALLINT base_buffer::sqlValueType() const { return ref_->cType(); }
SQLSMALLINT base_buffer::parameterType() const { return ref_->sqlType(); }
SQLSMALLINT base_buffer::sqlDecimalDigits() const { return ref_->decimalDigits(); }
SQLLEN* base_buffer::getStrLen_or_IndPtr() const { return ref_->indicatorPtr(); }
SQLLEN base_buffer::getDataLength() const { return ref_->getDataLength(); }
bool base_buffer::getDataNeeded() const { return ref_->getDataNeeded(); }
bool base_buffer::needBindingEveryTime() const { return ref_->needBindingEveryTime(); }
SQLLEN base_buffer::bufferSize() const { return ref_->bufferSize(); }
SQLULEN base_buffer::size() const { return ref_->size(); }
SQLULEN base_buffer::maxSize() const { return ref_->maxSize(); }
SQLULEN base_buffer::columnSize() const { return ref_->columnSize(); }
void* base_buffer::getMemoryOfNBytes(SQLULEN n) { return ref_->getMemoryOfNBytes(n); }
void* base_buffer::getDataPtr() const { return ref_->getDataPtr(); }
void base_buffer::syncValues(bool fromBound) { ref_->syncValues(fromBound); }
void base_buffer::markSecret() { ref_->markSecret(); }
bool base_buffer::isSecret() const { return ref_->isSecret(); }

base_buffer base_buffer::clone() const {
  base_buffer copy = ref_->clone();
  // The mark is set here, so a body's own clone() need not carry it.
  if (ref_->isSecret()) copy.markSecret();
  return copy;
}
bool base_buffer::operator==(const base_buffer& other) const { return *ref_ == other; }
bool base_buffer::operator<(const base_buffer& other) const { return *ref_ < other; }

base_buffer& base_buffer::assign(const base_buffer& other) {
  // With one body on both sides there is nothing to copy.
  if (ref_.get() == other.ref_.get()) return *this;
  if (getRDBMSType() != other.getRDBMSType()) {
    raiseError(kErrorGeneric, "Incompatible types in assignment");
  }
  // Marked before the NULL case returns, so a NULL from a secret buffer makes the target secret
  // too. Assigning from an unmarked buffer does not take the mark away.
  if (other.isSecret()) markSecret();
  if (other.IsNull()) {
    SetNull();
    return *this;
  }
  const bool isString = getRDBMSType() == DBT_VARCHAR;
  // The casts rely on the type code: StringBufferBase gives its bodies DBT_VARCHAR.
  if (isString) {
    auto& target = static_cast<StringBufferBase&>(*ref_);
    const auto& source = static_cast<const StringBufferBase&>(*other.ref_);
    // Bytes of another encoding (UTF-8 against UTF-16, plain against encrypted) would be
    // read as garbage: such pairs copy the value instead.
    if (target.boundForm() != source.boundForm() ||
        target.boundForm() == StringBufferBase::BoundForm::kVariable) {
      target.assign(source.value());
      return *this;
    }
  }
  const SQLLEN n = other.bufferSize();
  // For strings the length stays below the block size: with n = 6, a data length of 5 is kept, 6
  // is cut to 5, and n = 0 gives 0. Other types use n itself, since getDataLength raises for a
  // value whose length was never set.
  const SQLLEN length = isString ? std::min(other.getDataLength(), n > 0 ? n - 1 : 0) : n;
  // Raises when the target cannot hold n bytes, before any of them are copied.
  void* memory = getMemoryOfNBytes(static_cast<SQLULEN>(n));
  if (n > 0) std::memmove(memory, other.getDataPtr(), static_cast<std::size_t>(n));
  // The indicator must be set before syncValues(true): a target that was NULL would otherwise
  // still look NULL, and the timestamp body, for one, would return early and keep its old seconds.
  ref_->setLengthIndicator(length);
  syncValues(true);
  return *this;
}

std::ostream& operator<<(std::ostream& out, const base_buffer& buffer) {
  // NULL is tested before the secret mark, so a secret buffer still shows that it is NULL, though
  // no value.
  if (buffer.IsNull()) return out << "<NULL>";
  const buffer_base_imp& body = *buffer.body();
  if (body.isSecret()) return out << "<hidden>";
  switch (buffer.getRDBMSType()) {
    case DBT_VARCHAR: {
      const auto& text = static_cast<const StringBufferBase&>(body);
      // The caller-facing value of an encrypted column is its clear text.
      if (text.boundForm() == StringBufferBase::BoundForm::kEncrypted) return out << "<hidden>";
      return out << '\'' << text.value() << '\'';
    }
    case DBT_INTEGER:
      return out << *static_cast<const int*>(body.getDataPtr());
    case DBT_DOUBLE:
      return out << *static_cast<const double*>(body.getDataPtr());
    case DBT_BIGINT:
      return out << *static_cast<const long long*>(body.getDataPtr());
    case DBT_BINARY:
      return out << "<BLOB>";
    case DBT_TIMESTAMP:
      // Prints the count of seconds since 1970, not a formatted date.
      return out << static_cast<const DataBufferImp<TIMESTAMP_STRUCT, long long>&>(body).seconds();
    default:
      raiseError(kErrorGeneric,
                 "Unsupported database type: " + std::to_string(buffer.getRDBMSType()));
  }
}

}  // namespace rdbms
