// Binary buffer (type code 95): a Platform::Types::Binary with an optional maximum size.
// The driver reads it after each fetched row (getDataNeeded) and its memory moves as it
// grows, so a parameter is bound again before every execution (needBindingEveryTime).
#pragma once

#include "platform/Binary.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

namespace rdbms {

class SQLWEAVE_EXPORT DBBlob : public base_buffer {
 public:
  // A new NULL buffer holding an empty Binary; maxSize 0 means no limit.
  explicit DBBlob(unsigned int maxSize = 0);
  // A new buffer holding a copy of `value`, not NULL; its maximum size is value.size().
  DBBlob(const Platform::Types::Binary& value);
  // Shares the body of a binary buffer; raises "Incompatible Buffer conversion." otherwise.
  explicit DBBlob(const base_buffer& other);

  // Raises "Error: new blob size exceeds maximal size." when a maximum is set and `value`
  // is larger; nothing changes then.
  DBBlob& operator=(const Platform::Types::Binary& value);
  const Platform::Types::Binary& value() const;
};

}  // namespace rdbms
