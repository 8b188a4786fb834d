#include "rdbms/values/StringBufferBase.h"

namespace rdbms {

StringBufferBase::StringBufferBase(const base_allocator_t& allocator, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType)
    : buffer_base_imp(allocator, DBT_VARCHAR, cType, sqlType, 0) {}

void StringBufferBase::assign(const std::string& value) {
  std::string previous = value_;
  storeValue(value);
  try {
    syncValues(false);
  } catch (...) {
    // A refused value must not replace the stored one; the failed conversion may have
    // written part of the bound block, so rebuild it from the value that fitted before.
    value_.swap(previous);
    if (!isNull()) {
      try {
        syncValues(false);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace rdbms
