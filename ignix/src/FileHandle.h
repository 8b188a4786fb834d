// Files the launcher reads while it sniffs scripts, and the directory enumeration of its command
// search.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ignix {

class FileHandle {
 public:
  FileHandle() = default;
  // Takes over the descriptor.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing regular file for reading. Anything else (missing, a directory, a FIFO or
  // a device, which could block the reader) raises "Unable to create file '<name>'" with the
  // system error.
  static FileHandle openForReading(const std::string& name);

  // Appends the next line to `line`, without its line feed and a carriage return before it.
  // True when a line feed ended the line; false at the end of the file (what was read up to it
  // is appended all the same). The whole file is locked exclusively (flock, so every reader
  // that locks it the same way waits) while the line is read; the position is left right after
  // the line feed.
  bool readLine(std::string& line);

  int fd() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Releases the whole-file lock of a descriptor when the scope is left before readLine did so.
class FileLockGuard {
 public:
  explicit FileLockGuard(int fd) : fd_(fd) {}
  ~FileLockGuard();
  // The lock was released by its owner.
  void dismiss() { fd_ = -1; }
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;

 private:
  int fd_;
};

// One directory enumeration: the matching regular files of one folder, by name in byte order.
struct FindState {
  std::vector<std::string> names;
  std::size_t next = 0;
  void close() {
    names.clear();
    next = 0;
  }
};

// Starts an enumeration of "<folder>/<mask>" (a pattern without a folder searches the current
// one). The mask matches names case-sensitively with "*" and "?" as wildcards, every other
// character literal; entries that are not regular files (links followed) are left out. False
// when nothing matches or the folder cannot be read; with raiseOnFailure a folder that cannot
// be read raises "Unable to read directory (<folder>)" with the system error.
bool findFirstFile(const std::string& pattern, FindState& state, bool raiseOnFailure);

}  // namespace ignix
