// Robust process-shared mutexes: a pthread mutex that survives the death of its owner.
//
// RobustMutex is a plain object that may be placed in shared memory (no pointers); made with
// init(), it is never destroyed while anyone may use it. NamedRobustMutex is a RobustMutex in a
// small POSIX shared-memory object of its own, found by name by every process of the machine.
//
// Ownership belongs to a thread; a mutex whose owner ended without releasing it goes to the
// next thread that waits for it (the new owner is told, so it may repair what the mutex
// guards). A waiter looks at the holder after every 50 ms of its wait: a holder thread that is
// gone without the system having marked the mutex (or a mark that woke nobody who lived to
// take it) is marked then, and every waiter woken. The lock word names the holder by its thread
// id in its own pid namespace, which means nothing (or another thread) in another one: each
// holder writes its pid namespace beside the word, and a waiter judges only a holder of its own
// namespace. One of another namespace is never taken for gone by a waiter; the system marks the
// mutex when it ends, whatever the namespace. Failures raise IpcError with the system error.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace korvel::ipc {

class KORVEL_IPC_EXPORT RobustMutex {
 public:
  enum Kind { kNormal, kRecursive };
  // What a successful lock found.
  enum Taken { kTaken, kTakenFromDeadOwner };

  RobustMutex() = default;
  RobustMutex(const RobustMutex&) = delete;
  RobustMutex& operator=(const RobustMutex&) = delete;

  // Initialises the mutex in place, process-shared and robust.
  void init(Kind kind);

  Taken lock();
  // False when another thread holds it. The free mutex is taken here, inline: the rest (held,
  // abandoned, failed) out of line.
  bool tryLock() {
    const int result = pthread_mutex_trylock(&mutex_);
    if (result != 0) return tryLockFailed(result);
    noteHolder();
    return true;
  }
  // Waits until the absolute CLOCK_REALTIME time; false on time-out.
  bool timedLock(const struct timespec& deadline);
  // Releases one level of ownership; the outcome is not examined.
  void unlock() noexcept {
    // The last level lets the holder's name go first: a name left in place would be judged
    // with the next holder's thread id.
    if (mutex_.__data.__count <= 1) holder_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
  }

 private:
  // What a waiter keeps between its looks at the holder.
  struct Look {
    unsigned word = 0;
    uint64_t holder = 0;
  };

  // What tryLock makes of a result other than 0.
  bool tryLockFailed(int result);
  // Writes the new holder's name (its thread id and pid namespace) beside the lock word.
  void noteHolder() noexcept;
  // A waiter's look at the holder between two slices of its wait.
  void markIfHolderGone(Look& last) noexcept;

  pthread_mutex_t mutex_;
  // 0, or the holder: its pid namespace (the inode number's low 32 bits) above its thread id
  // as the lock word holds it.
  std::atomic<uint64_t> holder_;
};

class KORVEL_IPC_EXPORT NamedRobustMutex {
 public:
  // An existing mutex only.
  static std::unique_ptr<NamedRobustMutex> open(const std::string& posixName);
  // Creates a recursive mutex (mode `mode` whatever the umask, and group `group` unless it is
  // -1), or opens it when it exists.
  static std::unique_ptr<NamedRobustMutex> openOrCreate(const std::string& posixName,
                                                        unsigned mode = 0666, int group = -1);
  // Removes the name; mappings already made stay usable.
  static bool remove(const std::string& posixName) noexcept;

  ~NamedRobustMutex();
  NamedRobustMutex(const NamedRobustMutex&) = delete;
  NamedRobustMutex& operator=(const NamedRobustMutex&) = delete;

  RobustMutex& mutex();

  struct Shared;

 private:
  explicit NamedRobustMutex(Shared* shared) : shared_(shared) {}
  Shared* shared_;
};

}  // namespace korvel::ipc
