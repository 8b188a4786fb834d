#include "authorizer/ProcessLiveness.h"
#include "deadlock_detector/DeadlockDetector.h"
#include "non_blocking_lock/LockCounters.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace latchd {

namespace {

const char kPrefix[] = "[Deadlock Detector] ";

}  // namespace

DeadlockDetector::UnknownEdgeException::UnknownEdgeException(const std::string& text)
    : std::runtime_error(text) {}
DeadlockDetector::UnknownEdgeException::~UnknownEdgeException() = default;

DeadlockDetector::Edge::Edge(int32_t target, MultiLockTypes lockType,
                             const Allocator<void>& allocator)
    : notes(Notes::allocator_type(allocator)), to(target), type(lockType), count(1) {}

void DeadlockDetector::Edge::addNote(const std::string& text) {
  notes.emplace_back(text.data(), text.size(), notes.get_allocator());
}

DeadlockDetector::Vertex::Vertex(const std::string& vertexName, VertexType vertexType,
                                 const Allocator<void>& allocator)
    : edges(Edges::allocator_type(allocator)),
      name(vertexName.data(), vertexName.size(), Allocator<char>(allocator)),
      type(vertexType) {}

void DeadlockDetector::SpinMutex::lock() {
  // Read once per process: getpid() is a system call, and the lock is taken on every request.
  const auto self = static_cast<uint32_t>(NonBlockMultiLock::currentPid());
  for (unsigned attempt = 0;; ++attempt) {
    uint32_t expected = 0;
    if (word_.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                    std::memory_order_relaxed))
      return;
    // A holder that died inside the graph would otherwise block every process for good.
    if (expected != 0 && attempt % 64 == 63 &&
        !korvel::ipc::isProcessAlive(static_cast<int32_t>(expected))) {
      if (word_.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        LOG4CPLUS_WARN(DeadlockDetector::logger(),
                       kPrefix << "Took over the lock of ended process " << expected);
        return;
      }
      continue;
    }
    // A search walks only what the requester waits for, microseconds: a waiter yields for a
    // while before it sleeps, and then sleeps briefly (the holder of a stripe may be waiting).
    if (attempt < 64)
      sched_yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void DeadlockDetector::SpinMutex::unlock() {
  uint32_t expected = static_cast<uint32_t>(NonBlockMultiLock::currentPid());
  word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed);
}

}  // namespace latchd
