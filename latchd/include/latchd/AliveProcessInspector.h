// AliveProcessInspector: the process guard of the memory-clear protocol, one per process
// (made by the client factory on its first successful call).
//
// With "local.memory_clear" on when it is made, it opens the lock file "local.lock_file"
// (default "/tmp/lmlib.lock", created when missing, never truncated or followed through a
// symbolic link). Every process with live memory-clearing clients holds a shared lock on it;
// a departing client that can take it exclusively is the last one on the machine and asks the
// store to remove the segment. The clients keep `count` and the shared lock in step; the
// inspector itself is used by one thread.
//
// Failures: a lock file that cannot be created raises ConfigurationException ("Can't create
// file local.lock_file : "<path>""), one that cannot be opened SystemException.
#pragma once

#include "korvel/ipc/FileLock.h"
#include "latchd/latchd_client_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace latchd {

class LATCHD_CLIENT_EXPORT AliveProcessInspector {
 public:
  AliveProcessInspector();
  ~AliveProcessInspector();
  AliveProcessInspector(const AliveProcessInspector&) = delete;
  AliveProcessInspector& operator=(const AliveProcessInspector&) = delete;

  // Raises the count; the first memory-clearing client of the process takes the shared lock.
  // A forked child starts from its own file and a count of 0: the parent's clients are not
  // its own, and the parent's open file (with its lock) is the parent's.
  void enter();
  // Lowers the count, releasing the shared lock at 0; then true when this process could take
  // the file exclusively, that is when no process (this one included) holds the shared lock.
  // The exclusive lock is released before returning.
  bool leaveAndCheckLast();

  bool hasLockFile() const { return lockFile != nullptr; }

  // The open lock file; empty when memory clear was off when the inspector was made.
  std::unique_ptr<korvel::ipc::FileLock> lockFile;
  // Live memory-clearing clients of this process.
  int32_t count = 0;

 private:
  // Reopens the file in a forked child before its first use there.
  void adoptAfterFork();

  std::string path_;
  uint64_t generation_ = 0;
};

}  // namespace latchd
