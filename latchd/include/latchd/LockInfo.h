// The process-local picture of one resource in a locks dump. Owns its strings; never points
// into the shared segment.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace latchd {

struct LM_LIB_EXPORT LockInfo {
  using Counts = std::map<std::string, int32_t>;

  // "CR", "CW", "read", "write": the resource's totals for types 0..3.
  Counts state;
  // Owner token to that owner's own four counts, under the same keys.
  std::map<std::string, Counts> owners;
  // Ids of the awaiting clients, in byte-wise order.
  std::vector<std::string> awaiting;
};

}  // namespace latchd
