// An environment as an ordered name/value map, loaded from the current process or from an
// environment block and written back as a block (or an envp vector) for a new process.
//
// Names are case-sensitive (PATH and Path are two variables on Linux); the order folds ASCII
// letters to lower case first (so "B_X" sorts before "BA"), then tells names apart by their
// bytes. Loading adds to what the map holds; a name already present gets the new value.
// A plain value: use from one thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace winutil {

class VEnvironmentVariables {
 public:
  struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Map = std::map<std::string, std::string, NameOrder>;

  // Adds every variable of the current process.
  void load();
  // Adds every entry of a block: "name=value" entries, each ended by a NUL, and one more NUL
  // at the end. An entry without "=" is a name with an empty value; an entry that begins with
  // "=" has the empty name. A null block throws vexception "Parameter is null".
  void load(const char* block);
  // The value for the name, inserting an empty one when there is none.
  std::string& operator[](const std::string& name) { return map_[name]; }
  // Every entry as "name=value" and a NUL, then one more NUL (a lone NUL for an empty map).
  std::string toBlock() const;
  // The entries as "name=value" strings, for execve.
  std::vector<std::string> toEnvp() const;

  const Map& variables() const { return map_; }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }

 private:
  Map map_;
};

}  // namespace winutil
