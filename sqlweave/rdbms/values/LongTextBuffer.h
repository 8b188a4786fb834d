// The body of a long text result column (TEXT, LONGTEXT, long expressions): the value is
// read after each fetched row with SQLGetData into a block sized to that value, instead of
// a bound block sized for the column's declared maximum, which may be gigabytes.
#pragma once

#include "rdbms/values/StringBufferBase.h"

#include <cstdint>

namespace rdbms {

class LongTextBuffer final : public StringBufferBase {
 public:
  // `columnSize`: the declared size in characters, only reported.
  explicit LongTextBuffer(SQLULEN columnSize);

  bool getDataNeeded() const override { return true; }
  // The block moves when a value needs more room.
  bool needBindingEveryTime() const override { return true; }
  SQLLEN bufferSize() const override;
  SQLULEN size() const override { return value_.size(); }
  SQLULEN maxSize() const override { return columnSize_; }
  SQLULEN columnSize() const override { return columnSize_; }
  // Grows the block to at least `n` bytes; the bytes already there are kept.
  void* getMemoryOfNBytes(SQLULEN n) override;
  base_buffer clone() const override;
  void syncValues(bool fromBound) override;
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;
  void setBindingType(StrBinding_t binding) override;
  BoundForm boundForm() const override { return BoundForm::kVariable; }

 private:
  SQLULEN columnSize_;
  StrBinding_t binding_ = STR_BINDING_NARROW;
};

// A NULL long text buffer bound as `binding`.
base_buffer newLongTextBuffer(SQLULEN columnSize, StrBinding_t binding);

}  // namespace rdbms
