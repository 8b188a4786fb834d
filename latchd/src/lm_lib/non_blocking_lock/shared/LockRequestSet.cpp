#include "latchd/LockRequestSet.h"

#include <vector>

MultiLockTypes strongerLockType(MultiLockTypes a, MultiLockTypes b) {
  if (a == b) return a;
  if (a == CONCURRENT_READ) return b;
  if (b == CONCURRENT_READ) return a;
  // EX against anything, or CW against PR: only EX covers both.
  return EXCLUSIVE;
}

namespace {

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
