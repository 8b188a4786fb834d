#include "korvel/ipc/Fork.h"

#include <pthread.h>

#include <atomic>

namespace korvel::ipc {

namespace {

std::atomic<uint64_t> generation{1};

struct Registration {
  Registration() {
    pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); });
  }
};

// Registered while the library's objects are made, before any thread of the program forks.
const Registration registration;

}  // namespace

uint64_t forkGeneration() noexcept { return generation.load(std::memory_order_relaxed); }

}  // namespace korvel::ipc
