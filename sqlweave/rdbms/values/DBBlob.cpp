// The binary body and its handle DBBlob.
#include "rdbms/DBBlob.h"

#include "rdbms/Errors.h"
#include "rdbms/values/DataBufferImp.h"

namespace rdbms {

using Platform::Types::Binary;
using BlobImp = DataBufferImp<Binary, Binary>;

// Lets the base body handle a Binary through untyped pointers. The casts rely on every pointer
// having come from one of the allocate methods here.
template <>
struct allocator_t<Binary> final : base_allocator_t {
  void* allocateCopy(const void* value) const override {
    return new Binary(*static_cast<const Binary*>(value));
  }
  void* allocate() const override { return new Binary(); }
  void release(void* data) const override { delete static_cast<Binary*>(data); }
  SQLULEN byteSize(const void* data) const override {
    return static_cast<const Binary*>(data)->size();
  }
  void* dataPtr(void* data) const override { return static_cast<Binary*>(data)->writablePtr(); }
  void* allocateSized(SQLULEN n) const override { return new Binary(n); }

  // Created on first use and never deleted, so buffers destroyed while the program exits can still
  // release their data through it.
  static const allocator_t& instance() {
    static const allocator_t* const kInstance = new allocator_t();
    return *kInstance;
  }
};

// A maximum of 0 means no limit.
BlobImp::DataBufferImp(std::uint32_t maxSize)
    : buffer_base_imp(allocator_t<Binary>::instance(), DBT_BINARY, SQL_C_BINARY, SQL_LONGVARBINARY,
                      0),
      maxSize_(maxSize) {}

// The size of the first value becomes the maximum, so a longer value assigned later is refused. An
// empty value gives 0 and therefore no limit.
BlobImp::DataBufferImp(const Binary& value)
    : buffer_base_imp(allocator_t<Binary>::instance(), DBT_BINARY, SQL_C_BINARY, SQL_LONGVARBINARY,
                      0, &value),
      maxSize_(static_cast<std::uint32_t>(value.size())) {}

void BlobImp::assignValue(const Binary& value) {
  // Checked before the copy, so a refused value leaves the old bytes and length in place.
  if (maxSize_ != 0 && value.size() > maxSize_) {
    raiseError(kErrorGeneric, "Error: new blob size exceeds maximal size.");
  }
  binary() = value;
  setLengthIndicator(static_cast<SQLLEN>(value.size()));
}

void* BlobImp::getMemoryOfNBytes(SQLULEN n) {
  if (n == 0) {
    if (!isNull()) setLengthIndicator(0);
    return nullptr;
  }
  // The maximum limits growth only. With a maximum of 10 and 4 bytes held, a request for 8 passes
  // and one for 12 raises the error.
  if (binary().size() < n && maxSize_ != 0 && n > maxSize_) {
    raiseError(kErrorGeneric, "Error: requested memory size exceeds maximal blob size.");
  }
  binary().resize(n);
  setLengthIndicator(static_cast<SQLLEN>(n));
  // Taken after the resize, so the pointer belongs to storage of the new size.
  return binary().writablePtr();
}

base_buffer BlobImp::clone() const {
  auto* body = new BlobImp(maxSize_);
  // The handle takes the body before the value is copied, so the body has an owner if the copy
  // throws.
  base_buffer copy(*body);
  if (!isNull()) body->assignValue(value());
  return copy;
}

bool BlobImp::operator<(const base_buffer& other) const {
  bool result;
  // nullLess returns true when NULL alone settles the order and leaves the answer in result; the
  // bytes are compared only otherwise.
  if (nullLess(*this, other, result)) return result;
  return value() < DBBlob(other).value();
}

bool BlobImp::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return value() == DBBlob(other).value();
}

namespace {
// The cast is unchecked. It relies on the handle having been built around a BlobImp or having
// passed requireType.
BlobImp& blobBody(const base_buffer& buffer) { return *static_cast<BlobImp*>(buffer.body()); }
}  // namespace

DBBlob::DBBlob(unsigned int maxSize) : base_buffer(*new BlobImp(maxSize)) {}

DBBlob::DBBlob(const Binary& value) : base_buffer(*new BlobImp(value)) {}

DBBlob::DBBlob(const base_buffer& other) : base_buffer(other) { requireType(*this, DBT_BINARY); }

DBBlob& DBBlob::operator=(const Binary& value) {
  blobBody(*this).assignValue(value);
  return *this;
}

// The reference points into the body, so a later assignment through this handle changes what it
// shows.
const Binary& DBBlob::value() const {
  const BlobImp& body = blobBody(*this);
  requireValue(body);
  return body.value();
}

}  // namespace rdbms
