#include "rdbms/values/CharBuffer.h"

#include "rdbms/DBStr.h"

namespace rdbms {

namespace {
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void CharBuffer::storeValue(const std::string& value) {
  const std::size_t size = columnSize();
  if (value.size() <= size) {
    value_ = value;
    value_.append(size - value.size(), ' ');
    return;
  }
  // Cut before a character that would not fit whole, so the value stays valid UTF-8; the
  // bytes it leaves are padded like a shorter value. At most three bytes belong to the
  // character that is cut.
  std::size_t keep = size;
  while (keep > 0 && size - keep < 3 && isContinuationByte(value[keep])) --keep;
  if (isContinuationByte(value[keep])) keep = size;  // not UTF-8 there: cut at the size
  value_.assign(value, 0, keep);
  value_.append(size - keep, ' ');
}

bool CharBuffer::equalsValueOf(const base_buffer& other) const {
  const DBStr fixed(other);
  const std::string& otherValue = fixed.value();
  return compareFixedStrings(value_.c_str(), static_cast<unsigned int>(value_.size()),
                             otherValue.c_str(), static_cast<unsigned int>(otherValue.size())) == 0;
}

}  // namespace rdbms
