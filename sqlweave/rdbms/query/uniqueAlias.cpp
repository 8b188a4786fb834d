#include "rdbms/query/uniqueAlias.h"

#include <atomic>
#include <cstdint>

namespace rdbms {

namespace {
// Constant-initialised, so it needs no place in the library's initialisation order.
std::atomic<std::uint64_t> aliasCounter{0};
}  // namespace

std::string uniqueAlias(const char* prefix) {
  return prefix + std::to_string(aliasCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

}  // namespace rdbms
