// The body of DBVStr: values are stored as given and compared byte for byte.
#pragma once

#include "rdbms/values/PlainTextBuffer.h"

namespace rdbms {

class VarcharBuffer final : public PlainTextBuffer {
 public:
  explicit VarcharBuffer(std::uint32_t capacity) : PlainTextBuffer(capacity) {}

  bool equalsValueOf(const base_buffer& other) const override;
  PlainTextBuffer* createEmpty(std::uint32_t capacity) const override {
    return new VarcharBuffer(capacity);
  }
  bool storesAsGiven() const override { return true; }
};

}  // namespace rdbms
