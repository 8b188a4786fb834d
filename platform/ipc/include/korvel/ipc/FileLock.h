// FileLock: an open-file-description lock (F_OFD_SETLK) on an existing file, whole-file with
// the interface of boost::interprocess::file_lock, or on byte ranges.
//
// The lock belongs to this object's own open file: a second FileLock on the same file, in this
// process or another, is excluded like any other holder, closing another descriptor of the file
// drops nothing, and the system releases the lock when the process dies. Threads sharing one
// FileLock are not excluded from each other. After fork the child shares the parent's open file
// (and so its locks): a child must open the file anew before it locks.
//
// The file is opened for reading and writing; it is never created, truncated or written here,
// and a symbolic link as its last component is refused. Every failure of the system calls
// raises IpcError with the system error.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace korvel::ipc {

class KORVEL_IPC_EXPORT FileLock {
 public:
  FileLock() = default;
  explicit FileLock(const char* path);
  // Takes over a descriptor opened for reading and writing; closed with the object.
  static FileLock adopt(int fd) noexcept;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  void swap(FileLock& other) noexcept;

  void lock();
  bool try_lock();
  // Waits until the absolute UTC time; pos_infin waits like lock().
  bool timed_lock(const boost::posix_time::ptime& absTime);
  void unlock();

  void lock_sharable();
  bool try_lock_sharable();
  void unlock_sharable();

  // Byte ranges [offset, offset + length) of the file, which need not be that long.
  void lockRange(uint64_t offset, uint64_t length, bool exclusive);
  bool tryLockRange(uint64_t offset, uint64_t length, bool exclusive);
  void unlockRange(uint64_t offset, uint64_t length);

  int nativeHandle() const { return fd_; }

 private:
  bool set(short type, bool wait, uint64_t offset = 0, uint64_t length = 0);
  bool timed(short type, const boost::posix_time::ptime& absTime);

  int fd_ = -1;
};

// Whole-file locks through flock(2) on a descriptor the caller holds, for files other programs
// lock with flock() and for directories (which cannot be opened for writing, as FileLock needs).
// The lock belongs to the open file description: descriptors dup'ed from it or inherited share
// it, and it goes with the last of them or with the process. flock() locks and FileLock's do not
// see each other. Both wait through signals and return 0, or the system error.
KORVEL_IPC_EXPORT int lockOpenFile(int fd, bool exclusive = true) noexcept;
KORVEL_IPC_EXPORT int unlockOpenFile(int fd) noexcept;

}  // namespace korvel::ipc
