#include "korvel/ipc/Fork.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

namespace korvel::ipc {

namespace {

std::atomic<uint64_t> generation{1};

// Serialises the renewal of ForkSafeMutex objects in a child; itself made anew at each fork.
// In static storage, never destroyed: a module that carries this library and is unloaded
// leaves no allocation behind.
std::mutex& renewalMutex() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* const mutex = new (storage) std::mutex;
  return *mutex;
}

struct Registration {
  Registration() {
    renewalMutex();
    pthread_atfork(nullptr, nullptr, [] {
      new (&renewalMutex()) std::mutex;
      generation.fetch_add(1, std::memory_order_relaxed);
    });
  }
};

// Registered while the library's objects are made, before any thread of the program forks.
const Registration registration;

}  // namespace

// Hot: every lock grant of the lock manager asks (its text goes with the lock path's).
__attribute__((hot)) uint64_t forkGeneration() noexcept {
  return generation.load(std::memory_order_relaxed);
}

void ForkSafeMutex::renew() {
  std::lock_guard<std::mutex> guard(renewalMutex());
  const uint64_t now = forkGeneration();
  if (generation_.load(std::memory_order_relaxed) == now) return;
  // Only threads of this child can reach the mutex, and each of them passes here first, so
  // nobody holds it while it is made anew.
  new (&mutex_) std::mutex;
  generation_.store(now, std::memory_order_release);
}

}  // namespace korvel::ipc
