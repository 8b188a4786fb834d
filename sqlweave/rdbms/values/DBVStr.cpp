// DBVStr and the encrypted string body.
#include "rdbms/DBVStr.h"

#include "rdbms/Errors.h"
#include "rdbms/values/DataBufferImp.h"
#include "rdbms/values/VarcharBuffer.h"

namespace rdbms {

Encrypter_t::~Encrypter_t() = default;

// The capacity limits the encrypted bytes in the array, not the length of the plain text.
EncryptedStringBuffer::DataBufferImp(std::uint32_t capacity, const Encrypter_t& encrypter)
    : StringBufferBase(BufferAllocator<Array>::instance(), SQL_C_CHAR, SQL_VARCHAR),
      encrypter_(&encrypter) {
  array().resize(capacity);
}

// n includes a terminator byte that the array does not count: 11 asks for 10, and 0 stays 0
// instead of wrapping round.
void* EncryptedStringBuffer::getMemoryOfNBytes(SQLULEN n) {
  return allocator().getMemoryOfNBytes(data(), n >= 1 ? n - 1 : 0);
}

base_buffer EncryptedStringBuffer::clone() const {
  // Same capacity as this column, so the copy takes any value this buffer takes.
  auto* body = new EncryptedStringBuffer(array().capacity(), *encrypter_);
  base_buffer copy(*body);
  if (!isNull()) body->assign(value_);
  return copy;
}

// value_ holds the plain text and the array its encrypted form. Towards the database the text is
// encrypted and the indicator takes the encrypted length; after a fetch the indicator says how
// many bytes of the array to decrypt.
void EncryptedStringBuffer::syncValues(bool fromBound) {
  if (!fromBound) {
    encrypter_->encrypt(value_, array());
    setLengthIndicator(array().dataLength());
    return;
  }
  if (isNull()) return;
  const SQLLEN bytes = getDataLength();
  // Tested before the cast to 32 bits below, which could otherwise cut a large length down to one
  // that seems to fit.
  if (bytes > static_cast<SQLLEN>(array().capacity())) {
    raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
  }
  array().setLength(static_cast<std::uint32_t>(bytes));
  // Decrypting into a local string and swapping it in keeps the old value_ if decrypt throws.
  std::string plain;
  encrypter_->decrypt(array(), plain);
  value_.swap(plain);
}

bool EncryptedStringBuffer::operator<(const base_buffer& other) const {
  bool result;
  if (nullLess(*this, other, result)) return result;
  // Plain texts are compared, so the order does not depend on how either side is encrypted.
  return value_ < DBVStr(other).value();
}

bool EncryptedStringBuffer::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return value_ == DBVStr(other).value();
}

namespace {
StringBufferBase& stringBody(const base_buffer& buffer) {
  return *static_cast<StringBufferBase*>(buffer.body());
}

// A null encrypter selects the unencrypted body. Both classes derive from StringBufferBase, which
// the cast in stringBody relies on.
buffer_base_imp& newVarchar(unsigned int capacity, const Encrypter_t* encrypter) {
  if (encrypter) return *new EncryptedStringBuffer(capacity, *encrypter);
  return *new VarcharBuffer(capacity);
}
}  // namespace

DBVStr::DBVStr(unsigned int capacity, const Encrypter_t* encrypter)
    : base_buffer(newVarchar(capacity, encrypter)) {}

// The capacity counts characters but is taken from the byte size, which is never smaller, so the
// value fits: 5 letters of which one takes 2 bytes give a capacity of 6.
DBVStr::DBVStr(const std::string& value)
    : base_buffer(*new VarcharBuffer(static_cast<std::uint32_t>(value.size()))) {
  stringBody(*this).assign(value);
}

DBVStr::DBVStr(const base_buffer& other) : base_buffer(other) { requireType(*this, DBT_VARCHAR); }

DBVStr& DBVStr::operator=(const std::string& value) {
  stringBody(*this).assign(value);
  return *this;
}

const std::string& DBVStr::value() const {
  const StringBufferBase& body = stringBody(*this);
  requireValue(body);
  return body.value();
}

void DBVStr::setBindingType(StrBinding_t binding) { stringBody(*this).setBindingType(binding); }

}  // namespace rdbms
