// The per-process cache of named byte strings behind korvel_*_user_cache_data.
//
// It lives in the memory of one PHP process, from one request to the next, and is never
// written anywhere: no other process or account can reach it. A forked child starts with a
// copy of its parent's entries and goes on with its own. Names compare byte by byte as
// unsigned values (case-sensitive); names and values may hold any bytes, NUL included.
// One request at a time per process (the engine is non-thread-safe), so it takes no lock.
#pragma once

#include <map>
#include <string>

namespace korvel_util {

class UserCache {
 public:
  // The process's cache, made empty on the first call.
  static UserCache& getInstance();

  bool hasData(const std::string& name) const;
  // Raises vexception "User cache data with name '<name>' does not exist" for a missing name.
  std::string getData(const std::string& name) const;
  // Creates the entry or replaces its value; on failure the entry is as it was.
  void setData(const std::string& name, const std::string& value);
  void removeData(const std::string& name);
  void clear();

 private:
  UserCache() = default;
  std::map<std::string, std::string> entries_;
};

}  // namespace korvel_util
