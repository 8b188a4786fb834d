/*
 * Holds a long text in two forms: value_ is the UTF-8 text that callers read, and a growable byte
 * block is the form exchanged with the database, UTF-8 or UTF-16 by binding. For a fetched value,
 * getMemoryOfNBytes supplies the room, and once the bytes and the length indicator are set,
 * syncValues(true) turns them into text. syncValues(false) goes the other way and rebuilds the
 * block from value_. A change of binding switches the reported types and rebuilds the block in the
 * same way.
 */
#include "rdbms/values/LongTextBuffer.h"

#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "rdbms/values/UnicodeConversion.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

namespace rdbms {

namespace {

using Block = std::vector<unsigned char>;

struct BlockAllocator final : base_allocator_t {
  void* allocateCopy(const void* value) const override {
    return new Block(*static_cast<const Block*>(value));
  }
  void* allocate() const override { return new Block(); }
  void release(void* data) const override { delete static_cast<Block*>(data); }
  SQLULEN byteSize(const void* data) const override {
    return static_cast<const Block*>(data)->size();
  }
  void* dataPtr(void* data) const override { return static_cast<Block*>(data)->data(); }
  void* getMemoryOfNBytes(void* data, SQLULEN n) const override {
    Block& block = *static_cast<Block*>(data);
    // The block never shrinks here, so its size is the room available and not the length of the
    // value, which the indicator gives. Growing may move the bytes and makes earlier pointers
    // invalid.
    if (block.size() < n) block.resize(n);
    return block.data();
  }

  static const BlockAllocator& instance() {
    static const BlockAllocator* const kInstance = new BlockAllocator();
    return *kInstance;
  }
};

}  // namespace

LongTextBuffer::LongTextBuffer(SQLULEN columnSize)
    : StringBufferBase(BlockAllocator::instance(), SQL_C_CHAR, SQL_LONGVARCHAR),
      columnSize_(columnSize) {}

SQLLEN LongTextBuffer::bufferSize() const {
  return static_cast<SQLLEN>(static_cast<const Block*>(data())->size());
}

void* LongTextBuffer::getMemoryOfNBytes(SQLULEN n) {
  return allocator().getMemoryOfNBytes(data(), n);
}

base_buffer LongTextBuffer::clone() const {
  auto* body = new LongTextBuffer(columnSize_);
  base_buffer copy(*body);
  // Set while the copy is still NULL, so only the types change and no text is converted before the
  // value is assigned.
  body->setBindingType(binding_);
  if (!isNull()) body->assign(value_);
  return copy;
}

void LongTextBuffer::syncValues(bool fromBound) {
  Block& block = *static_cast<Block*>(data());
  if (fromBound) {
    if (isNull()) return;
    const SQLLEN bytes = getDataLength();
    // The unsigned cast turns a negative length into a huge one, so it fails this test too.
    if (static_cast<SQLULEN>(bytes) > block.size()) {
      raiseError(kErrorGeneric, "CharArray error: requested size exceeds the array capacity.");
    }
    if (binding_ == STR_BINDING_WIDE) {
      utf16ToUtf8(reinterpret_cast<const char16_t*>(block.data()),
                  static_cast<std::uint32_t>(bytes / 2), value_);
    } else {
      value_.assign(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(bytes));
    }
    return;
  }
  if (binding_ == STR_BINDING_WIDE) {
    const std::size_t units = countUtf16Units(value_.data(), value_.size());
    // The unit count is passed on as 32 bits and would be cut off beyond that.
    if (units >= UINT32_MAX) raiseError(kErrorGeneric, "Failed to convert char to Unicode.");
    // One extra zero unit ends the text: 5 units take 12 bytes. The block is built aside and
    // swapped in, so a failed conversion leaves the old one intact.
    Block wide((units + 1) * 2, 0);
    const std::uint32_t written = utf8ToUtf16(value_, reinterpret_cast<char16_t*>(wide.data()),
                                              static_cast<std::uint32_t>(units));
    block.swap(wide);
    setLengthIndicator(static_cast<SQLLEN>(written) * 2);
  } else {
    block.assign(value_.begin(), value_.end());
    // The terminator is in the block but not in the length: "abc" gives 4 bytes and an indicator
    // of 3.
    block.push_back(0);
    setLengthIndicator(static_cast<SQLLEN>(value_.size()));
  }
}

bool LongTextBuffer::operator<(const base_buffer& other) const {
  bool result;
  if (nullLess(*this, other, result)) return result;
  // Compares the UTF-8 bytes, so the binding of either side does not affect the order.
  return value_ < DBVStr(other).value();
}

bool LongTextBuffer::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return value_ == DBVStr(other).value();
}

void LongTextBuffer::setBindingType(StrBinding_t binding) {
  if (binding == binding_) return;
  const StrBinding_t previous = binding_;
  binding_ = binding;
  if (binding == STR_BINDING_WIDE) {
    setTypes(SQL_C_WCHAR, SQL_WLONGVARCHAR);
  } else {
    setTypes(SQL_C_CHAR, SQL_LONGVARCHAR);
  }
  // NULL has no text to convert, so the new types are all that changes.
  if (isNull()) return;
  try {
    syncValues(false);
  } catch (...) {
    // Text the new form cannot hold keeps the buffer as it was.
    binding_ = previous;
    setTypes(previous == STR_BINDING_WIDE ? SQL_C_WCHAR : SQL_C_CHAR,
             previous == STR_BINDING_WIDE ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
    // This can restore the block because syncValues(false) reads value_ without changing it.
    syncValues(false);
    throw;
  }
}

base_buffer newLongTextBuffer(SQLULEN columnSize, StrBinding_t binding) {
  auto* body = new LongTextBuffer(columnSize);
  // The handle owns the body before the binding is set, and the body is still NULL, so setting it
  // converts nothing.
  base_buffer buffer(*body);
  body->setBindingType(binding);
  return buffer;
}

}  // namespace rdbms
