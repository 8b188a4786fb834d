// Reaches the recording driver plug-in that a database loaded: its events and how often its
// code was initialised.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sqlweave_test {

inline void* recordingDriverSymbol(const char* name) {
  // Opening it again only counts another use of the copy that is already mapped.
  static void* module = dlopen(SQLWEAVE_RECORDING_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  return dlsym(module, name);
}

inline std::vector<std::string> takeDriverEvents() {
  std::vector<std::string> events;
  auto take = reinterpret_cast<void (*)(std::vector<std::string>*)>(
      recordingDriverSymbol("recordingDriverTakeEvents"));
  if (take) take(&events);
  return events;
}

inline int driverInitialisations() {
  auto count = reinterpret_cast<int (*)()>(recordingDriverSymbol("recordingDriverInitialisations"));
  return count ? count() : -1;
}

// Whether a file of that path is mapped into this process.
inline bool isMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0) {
      return true;
    }
  }
  return false;
}

inline std::map<std::string, std::string> recordingDriverParameters(
    std::map<std::string, std::string> more = {}) {
  more.emplace("DriverLibrary", SQLWEAVE_RECORDING_DRIVER);
  return more;
}

}  // namespace sqlweave_test
