// FileLock: a whole-file lock on an existing file, shared or exclusive, with the interface of
// boost::interprocess::file_lock.
//
// The lock belongs to this object's own open file (an open-file-description lock): a second
// FileLock on the same file, in this process or another, is excluded like any other holder,
// closing another descriptor of the file drops nothing, and the system releases the lock when
// the process dies. Threads sharing one FileLock are not excluded from each other.
//
// The file is opened for reading and writing; it is never created, truncated or written here,
// and a symbolic link as its last component is refused. Every failure of the system calls
// raises boost::interprocess::interprocess_exception with the system error.
#pragma once

#include "latchd/lm_lib_export.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

class LM_LIB_EXPORT FileLock {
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
  bool timed_lock_sharable(const boost::posix_time::ptime& absTime);
  void unlock_sharable();

  int nativeHandle() const { return fd_; }

 private:
  bool set(short type, bool wait);
  bool timed(short type, const boost::posix_time::ptime& absTime);

  int fd_ = -1;
};
