/*
 * Implements a string handle over a CharBuffer body and a comparison of raw character ranges that
 * ignores trailing blanks. Assignment, reading and the choice of binding are passed on to the
 * body, and reading goes through requireValue first.
 */
#include "rdbms/DBStr.h"

#include "rdbms/Errors.h"
#include "rdbms/values/CharBuffer.h"

#include <algorithm>
#include <cstring>

namespace rdbms {

namespace {
StringBufferBase& stringBody(const base_buffer& buffer) {
  return *static_cast<StringBufferBase*>(buffer.body());
}
}  // namespace

DBStr::DBStr(unsigned int capacity) : base_buffer(*new CharBuffer(capacity)) {}

DBStr::DBStr(const std::string& value)
    : base_buffer(*new CharBuffer(static_cast<std::uint32_t>(value.size()))) {
  stringBody(*this).assign(value);
}

DBStr::DBStr(const base_buffer& other) : base_buffer(other) { requireType(*this, DBT_VARCHAR); }

DBStr& DBStr::operator=(const std::string& value) {
  stringBody(*this).assign(value);
  return *this;
}

const std::string& DBStr::value() const {
  const StringBufferBase& body = stringBody(*this);
  requireValue(body);
  return body.value();
}

void DBStr::setBindingType(StrBinding_t binding) { stringBody(*this).setBindingType(binding); }

// A null pointer sorts before any string, even an empty one. "ab  " and "ab" both shrink to length
// 2 and are equal; "ab" and "abc" tie over 2 bytes, so the shorter one comes first.
int compareFixedStrings(const char* a, unsigned int aLength, const char* b, unsigned int bLength) {
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  while (aLength != 0 && a[aLength - 1] == ' ') --aLength;
  while (bLength != 0 && b[bLength - 1] == ' ') --bLength;
  // Bounded by both lengths: neither string is read past its end.
  const int common = std::memcmp(a, b, std::min(aLength, bLength));
  if (common != 0) return common;
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

}  // namespace rdbms
