// The body of DBStr: values are cut or padded with blanks to exactly the column size in
// bytes, and equality ignores trailing blanks.
#pragma once

#include "rdbms/values/PlainTextBuffer.h"

namespace rdbms {

class CharBuffer final : public PlainTextBuffer {
 public:
  explicit CharBuffer(std::uint32_t capacity) : PlainTextBuffer(capacity) {}

  bool equalsValueOf(const base_buffer& other) const override;
  PlainTextBuffer* createEmpty(std::uint32_t capacity) const override {
    return new CharBuffer(capacity);
  }

 protected:
  void storeValue(const std::string& value) override;
};

}  // namespace rdbms
