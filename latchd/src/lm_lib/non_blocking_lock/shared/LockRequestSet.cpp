/*
 * Widens a set of requested names and lock types with the further locks they imply: parents of
 * slash-separated names, and mask names in which dotted qualifiers give way to "*". expansionBound
 * applies the same name rules without building any name, to get an upper limit on the names and
 * bytes of the result. Its parsing must therefore stay in step with expandHierarchy and
 * expandMask. Both expansions change the caller's set in place.
 */
#include "latchd/LockRequestSet.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace latchd {

MultiLockTypes strongerLockType(MultiLockTypes a, MultiLockTypes b) {
  if (a == b) return a;
  if (a == CONCURRENT_READ) return b;
  if (b == CONCURRENT_READ) return a;
  // EX against anything, or CW against PR: only EX covers both.
  return EXCLUSIVE;
}

namespace {

// Requests for one name merge into a single entry covering both: "a" asked as CONCURRENT_WRITE and
// needed as a PROTECTED_READ parent ends up EXCLUSIVE.
void addStronger(LockRequestMap& map, const std::string& name, MultiLockTypes type) {
  auto [it, inserted] = map.emplace(name, type);
  if (!inserted) it->second = strongerLockType(it->second, type);
}

std::string trimSeparators(const std::string& name) {
  auto end = name.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  auto begin = name.find_first_not_of('/');
  return name.substr(begin, end + 1 - begin);
}

}  // namespace

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Testing b first avoids a division by zero; an overflowing product stays at UINT64_MAX instead of
// wrapping to a small bound.
uint64_t saturatingMul(uint64_t a, uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Adds one name of `length` bytes with `components` components, `qualified` of which make a
// mask name (expandMask), to `size`; each mask name is at most one byte per component longer.
void countName(ExpansionSize& size, uint64_t length, uint64_t components, uint64_t qualified,
               bool masks) {
  size.names = saturatingAdd(size.names, 1);
  size.bytes = saturatingAdd(size.bytes, length);
  if (!masks) return;
  size.names = saturatingAdd(size.names, qualified);
  size.bytes = saturatingAdd(size.bytes, saturatingMul(qualified, length + components));
}

}  // namespace

// Names that coincide are counted each time, so the result can exceed the real expansion.
// "a.1/b.2" as EXCLUSIVE with both modes adds 5 names and 32 bytes: 2 and 7 for the parent "a.1",
// 3 and 25 for the full name.
ExpansionSize expansionBound(const LockRequestSet& set, int32_t mode) {
  const bool hierarchy = (mode & HIERARCHY) != 0;
  const bool masks = (mode & MASK) != 0;
  ExpansionSize size;
  for (const auto& [requested, type] : set) {
    std::string_view name = requested;
    if (hierarchy) {
      const auto end = name.find_last_not_of('/');
      name = end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
      // On an empty name find_first_not_of returns npos; min turns that into 0, within what
      // remove_prefix allows.
      name.remove_prefix(std::min(name.size(), name.find_first_not_of('/')));
    }
    const bool parents = hierarchy && (type == PROTECTED_READ || type == EXCLUSIVE);
    // One pass over the components: every "/" ends a parent (with the hierarchy), and the
    // qualified components seen so far, up to a "*" one, are that parent's mask names.
    uint64_t components = 0;
    uint64_t qualified = 0;
    bool wildcard = false;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = name.find('/', start);
      const std::string_view part = name.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      ++components;
      const std::size_t dot = part.find('.');
      if (!wildcard && dot != std::string_view::npos) {
        if (part.substr(dot + 1) == "*")
          wildcard = true;
        else if (dot + 1 < part.size())
          ++qualified;
      }
      if (slash == std::string_view::npos) break;
      if (parents) countName(size, slash, components, qualified, masks);
      start = slash + 1;
    }
    countName(size, name.size(), components, qualified, masks);
  }
  return size;
}

// "/a/b/c/" as EXCLUSIVE leaves "a" and "a/b" as PROTECTED_READ and "a/b/c" as EXCLUSIVE; the two
// concurrent types add no parents.
void expandHierarchy(LockRequestSet& set) {
  LockRequestMap map;
  for (const auto& [name, type] : set) {
    const std::string s = trimSeparators(name);
    if (type == PROTECTED_READ || type == EXCLUSIVE) {
      for (auto slash = s.find('/'); slash != std::string::npos; slash = s.find('/', slash + 1))
        addStronger(map, s.substr(0, slash), PROTECTED_READ);
    }
    addStronger(map, s, type);
  }
  set.clear();
  for (auto& entry : map) set.emplace(entry.first, entry.second);
}

void expandMasks(LockRequestSet& set) {
  // The loop runs over a copy because expandMask inserts into set: it must not meet the new masks
  // or be disturbed by the insertions.
  const LockRequestSet requested = set;
  for (const auto& [name, type] : requested) expandMask(name, type, set);
}

void expandMask(const std::string& name, MultiLockTypes type, LockRequestSet& set) {
  struct Component {
    std::string base;
    std::string qualifier;
    std::string shown;
  };
  std::vector<Component> components;
  std::string::size_type start = 0;
  for (;;) {
    auto slash = name.find('/', start);
    std::string part =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    auto dot = part.find('.');
    if (dot == std::string::npos)
      components.push_back({part, std::string(), std::string()});
    else
      components.push_back({part.substr(0, dot), part.substr(dot + 1), "*"});
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const MultiLockTypes maskType = type == EXCLUSIVE ? CONCURRENT_WRITE : CONCURRENT_READ;
  for (auto& current : components) {
    if (current.qualifier == "*") return;
    // An empty qualifier is never revealed, so "b." shows as "b.*" in each mask, the extra byte
    // that countName allows for.
    if (current.qualifier.empty()) continue;
    std::string mask;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (i != 0) mask += '/';
      mask += components[i].base;
      if (!components[i].shown.empty()) {
        mask += '.';
        mask += components[i].shown;
      }
    }
    set.emplace(std::move(mask), maskType);
    current.shown = current.qualifier;
  }
}

}  // namespace latchd
