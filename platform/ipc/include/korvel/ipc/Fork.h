// Fork awareness for per-process objects. A child made by fork shares its parent's open files,
// and with them the parent's open-file-description locks: an object that stands for "this
// process's" lock must be reopened in the child before it is used there.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace korvel::ipc {

// A number that changes in a forked child (and nowhere else): an object that kept the value
// from when it opened its file knows it must reopen when the value differs. Reading it costs
// one atomic load.
KORVEL_IPC_EXPORT uint64_t forkGeneration() noexcept;

// A mutex that a forked child always finds free. A thread of the parent that held it at the
// fork does not exist in the child and would never release it; the child's first locker makes
// the mutex anew instead. Meant for locks held across slow work (a pipe exchange), where
// holding up fork() in a pthread_atfork handler until the work ends is not an option.
class KORVEL_IPC_EXPORT ForkSafeMutex {
 public:
  ForkSafeMutex() = default;
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() {
    renewAfterFork();
    mutex_.lock();
  }
  bool try_lock() {
    renewAfterFork();
    return mutex_.try_lock();
  }
  void unlock() { mutex_.unlock(); }

 private:
  void renewAfterFork() {
    if (generation_.load(std::memory_order_acquire) != forkGeneration()) renew();
  }
  void renew();

  std::atomic<uint64_t> generation_{forkGeneration()};
  std::mutex mutex_;
};

}  // namespace korvel::ipc
