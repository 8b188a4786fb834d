/*
 * Decides equality on caller-facing values, not on the bound bytes.
 */
#include "rdbms/values/VarcharBuffer.h"

#include "rdbms/DBVStr.h"

namespace rdbms {

bool VarcharBuffer::equalsValueOf(const base_buffer& other) const {
  return value_ == DBVStr(other).value();
}

}  // namespace rdbms
