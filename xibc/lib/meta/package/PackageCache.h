// What the tests may see of the process-wide package cache.
#pragma once

#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {

// The hit count of the cached entry of `path`, none when `path` is not cached.
boost::optional<std::uint64_t> cachedPackageHits(const std::string& path);

}  // namespace Meta
}  // namespace Xib
