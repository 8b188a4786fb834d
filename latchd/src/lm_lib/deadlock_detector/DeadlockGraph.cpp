#include "FaultInjection.h"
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

DeadlockDetector::Arena::Arena(ShmSegmentManager* manager) : manager_(manager) {
  root_.next = &root_;
  root_.prev = &root_;
}

// The chain changes by single stores, each leaving the walk from root_ along `next` whole: a
// block is linked by the one store that makes root_ point at it, and unlinked by the one that
// makes its predecessor skip it, before it goes back to the allocator. A process killed in
// between loses that block, nothing more (and its death makes the next holder give back all).
void* DeadlockDetector::Arena::take(std::size_t bytes) {
  void* raw = manager_->allocate(sizeof(Link) + bytes);
  Link* link = new (raw) Link;
  link->prev = &root_;
  link->next = root_.next;
  fault::point();
  root_.next->prev = link;
  fault::point();
  root_.next = link;
  fault::point();
  return link + 1;
}

void DeadlockDetector::Arena::give(void* payload) noexcept {
  Link* link = static_cast<Link*>(payload) - 1;
  link->prev->next = link->next;
  fault::point();
  link->next->prev = link->prev;
  fault::point();
  manager_->deallocate(link);
}

void DeadlockDetector::Arena::giveAll() noexcept {
  // From the front, each block unlinked before it goes: a process killed here leaves the rest
  // for the next holder to give back.
  for (Link* link = root_.next.get(); link != &root_;) {
    Link* next = link->next.get();
    root_.next = next;
    fault::point();
    manager_->deallocate(link);
    link = next;
  }
  root_.prev = &root_;
}

std::size_t DeadlockDetector::Arena::blocks() const {
  std::size_t count = 0;
  for (const Link* link = root_.next.get(); link != &root_; link = link->next.get()) ++count;
  return count;
}

uint64_t DeadlockDetector::SpinMutex::holderWord(uint32_t pid, uint64_t startTime) {
  return ProcessWord::make(pid, startTime, korvel::ipc::ownPidNamespace());
}

bool DeadlockDetector::SpinMutex::holderEnded(uint64_t word) { return ProcessWord::ended(word); }

void DeadlockDetector::SpinMutex::lock() {
  const uint64_t self = ProcessWord::own();
  WordStay stay;
  for (unsigned attempt = 0;; ++attempt) {
    uint64_t expected = 0;
    if (word_.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      holds_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // A holder that died inside the graph would otherwise block every process for good; its
    // pid given to a later process must not keep it alive either. One of another pid
    // namespace cannot be judged from here: the same hold of it (its word and the count of
    // holds unchanged) staying kForeignHoldNs is taken for a dead holder's.
    if (expected != 0 && attempt % 64 == 63 &&
        (holderEnded(expected) ||
         (!ProcessWord::ofThisNamespace(expected) &&
          stay.over(expected, kForeignHoldNs, holds_.load(std::memory_order_relaxed))))) {
      if (word_.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        fault::point();
        abandoned_.store(1, std::memory_order_release);
        holds_.fetch_add(1, std::memory_order_relaxed);
        LOG4CPLUS_WARN(DeadlockDetector::logger(),
                       kPrefix << "Took over the lock of process " << ProcessWord::pid(expected)
                               << (ProcessWord::ofThisNamespace(expected)
                                       ? ", which has ended"
                                       : " of another pid namespace, held too long"));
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
  uint64_t expected = ProcessWord::own();
  word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed);
}

DeadlockDetector::Hold::Hold(DeadlockDetector& detector) : detector_(detector) {
  detector_.mutex.lock();
  if (detector_.mutex.abandoned()) {
    try {
      detector_.mend();
    } catch (...) {
      detector_.mutex.unlock();
      throw;
    }
  }
  fault::point();
}

DeadlockDetector::Hold::~Hold() { detector_.mutex.unlock(); }

}  // namespace latchd
