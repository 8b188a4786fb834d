// Directory enumeration by pattern: "<folder>/<mask>", where the mask's "*" and "?" match as
// on the original platform (case ignored, "[" literal, "*.*" matching every name, "." and ".."
// listed like any entry). A pattern without a folder searches the current one. Entries are
// read with readdir and described by lstat. Used by one thread at a time.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

namespace winutil {

class VFileFinder {
 public:
  VFileFinder() = default;
  ~VFileFinder();
  VFileFinder(const VFileFinder&) = delete;
  VFileFinder& operator=(const VFileFinder&) = delete;

  // Closes an open search; no entry is current afterwards.
  void reset();
  // Starts a search (closing an open one). False when nothing matches or the folder does not
  // exist; other errors raise "FindFirstFile(<pattern>)".
  bool first(const std::string& pattern);
  // The next matching entry; false at the end (no entry is current then, the search stays
  // open until first, reset or destruction) or when no search is open. Errors raise
  // "FindNextFile".
  bool next();

  // The current entry; empty name, no attributes when none.
  const std::string& name() const { return name_; }
  std::uint32_t attributes() const { return attributes_; }
  bool isDirectory() const;
  // "." or ".." (an empty name too).
  bool isDotEntry() const;
  // Last write, as a file time (100 ns units since 1601-01-01 UTC).
  std::uint64_t lastWriteTime() const { return lastWriteTime_; }
  std::uint64_t size() const { return size_; }

 private:
  void clearEntry();
  // Reads up to the next matching entry; false at the end.
  bool advance(const char* function, const std::string& text);

  DIR* dir_ = nullptr;
  std::string mask_;
  std::string name_;
  std::uint32_t attributes_ = 0;
  std::uint64_t lastWriteTime_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace winutil
