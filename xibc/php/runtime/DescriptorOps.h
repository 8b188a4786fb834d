// The operations that the binding adds to the descriptor model's classes.
#pragma once

#include "xib/Meta/ServiceInfo.h"

#include <boost/optional.hpp>

#include <list>
#include <string>
#include <vector>

namespace xibphp {

// The model takes its keys as a list; PHP hands them over as a string vector.
inline Xib::Util::SharedList<Xib::Meta::ScriptInfo> serviceScripts(
    const Xib::Meta::ServiceInfo& service, const std::vector<std::string>& keys) {
  return service.scripts(std::list<std::string>(keys.begin(), keys.end()));
}

inline Xib::Util::SharedList<Xib::Meta::URLMappingInfo> serviceURLMapping(
    const Xib::Meta::ServiceInfo& service, const std::vector<std::string>& keys) {
  return service.URLMapping(std::list<std::string>(keys.begin(), keys.end()));
}

// An optional of a narrower integer read as one of the binding's integer optionals: a copy,
// since a reference into the model cannot be read as an optional of another type. The stored
// value is set even when empty, so that the optimizer sees no uninitialized read in the copy.
template <typename To, typename From>
boost::optional<To> widenOptional(const boost::optional<From>& value) {
  return boost::make_optional(static_cast<bool>(value), value ? static_cast<To>(*value) : To());
}

}  // namespace xibphp
