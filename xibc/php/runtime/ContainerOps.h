// The element and value operations that the binding adds to the wrapped containers and
// optionals; their failures are exceptions that the wrappers turn into PHP exceptions.
#pragma once

#include "XibPhpRuntime.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"

#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xibphp {

// Most strings a vector of ours may hold; also the bound of a requested size.
constexpr int64_t kMaxVectorSize = 178956970;

[[noreturn]] inline void throwVectorSizeError() {
  throw std::length_error("vector size must be between 0 and 178956970");
}

// The C++ heap is outside the engine's memory_limit: a count whose storage would not fit in
// what the request has left is refused like one above the bound, so a script cannot take the
// machine's memory through a vector.
inline std::size_t checkedVectorSize(int64_t n) {
  // A negative count would be taken as a huge unsigned one: refused, like a too large one.
  if (n < 0 || n > kMaxVectorSize ||
      !fitsMemoryLimit(static_cast<std::size_t>(n) * sizeof(std::string))) {
    throwVectorSizeError();
  }
  return static_cast<std::size_t>(n);
}

// A copy of a PHP string into C++ memory that outlives the call (an element stored).
inline void checkStoredText(const std::string& s) {
  if (!fitsMemoryLimit(s.size())) {
    throw std::length_error("not enough memory left under memory_limit for the text");
  }
}

inline std::vector<std::string>* newStringVector(int64_t n) {
  return new std::vector<std::string>(checkedVectorSize(n));
}

inline void vectorReserve(std::vector<std::string>& v, int64_t n) {
  // Only growth costs memory; a smaller count is a no-op for reserve.
  if (n >= 0 && static_cast<uint64_t>(n) <= v.capacity()) return;
  v.reserve(checkedVectorSize(n));
}

inline void vectorPush(std::vector<std::string>& v, const std::string& s) {
  if (v.size() >= static_cast<std::size_t>(kMaxVectorSize)) throwVectorSizeError();
  // A full vector doubles its storage on the next push.
  if (v.size() == v.capacity() &&
      !fitsMemoryLimit(std::max<std::size_t>(v.size(), 1) * 2 * sizeof(std::string))) {
    throwVectorSizeError();
  }
  checkStoredText(s);
  v.push_back(s);
}

inline std::string& vectorAt(std::vector<std::string>& v, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= v.size()) {
    throw std::out_of_range("vector index out of range");
  }
  return v[static_cast<std::size_t>(i)];
}

inline std::string vectorGet(std::vector<std::string>& v, int64_t i) { return vectorAt(v, i); }

inline void vectorSet(std::vector<std::string>& v, int64_t i, const std::string& s) {
  std::string& element = vectorAt(v, i);
  checkStoredText(s);
  element = s;
}

inline std::string vectorPop(std::vector<std::string>& v) {
  if (v.empty()) throw std::out_of_range("pop from empty vector");
  std::string last = v.back();
  v.pop_back();
  return last;
}

template <typename T>
const T& optionalGetValue(const boost::optional<T>& o) {
  if (!o) throw std::runtime_error("optional value is not initialized");
  return *o;
}

// The index is taken as unsigned, so a negative one is out of range too.
template <typename T>
T sharedListAt(const Xib::Util::SharedList<T>& list, int64_t index) {
  const auto i = static_cast<uint32_t>(index);
  if (i >= list.size()) throw std::out_of_range("shared list index out of range");
  auto it = list.begin();
  std::advance(it, i);
  return *it;
}

template <typename V>
std::vector<std::string> sharedMapKeys(const Xib::Util::SharedMap<std::string, V>& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

template <typename V>
bool sharedMapHasKey(const Xib::Util::SharedMap<std::string, V>& map, const std::string& key) {
  return map.find(key) != map.end();
}

// Replaces the value of an existing key; the list behind asUnorderedList keeps what insert put
// there.
template <typename V>
void sharedMapSetValue(Xib::Util::SharedModifiableMap<std::string, V>& map, const std::string& key,
                       const V& value) {
  auto it = map.find(key);
  if (it == map.end()) throw std::runtime_error("no value for given key found in shared map");
  it->second = value;
}

}  // namespace xibphp
