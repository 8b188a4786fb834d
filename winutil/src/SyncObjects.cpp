/*
 * Implements waitable events and mutexes on top of a loop that tries to take the objects and then
 * sleeps in poll. The lock and wait calls of VSyncObject all end in wait, which uses tryAcquire to
 * take an object, giveBack to undo that, and pollFd to learn what to sleep on. An event is an
 * eventfd whose nonzero counter means signalled, while a mutex keeps an owner thread and a depth
 * over an inner lock, plus a shared lock when it has a name. ExclusiveTask holds such a mutex for
 * its own lifetime and retries by itself, outside wait.
 */
#include "winutil/SyncObjects.h"

#include "Deadline.h"
#include "winutil/ErrorCodes.h"
#include "winutil/ThreadCancelation.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

namespace winutil {
namespace {

constexpr std::uint32_t ERROR_NOT_OWNER = 288;
// How often objects without a descriptor are tried again.
constexpr int kPollSliceMs = 5;

// Reads until a read fails, so the descriptor has to be non-blocking or the last read would hang.
void drain(int fd) {
  std::uint64_t value;
  while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
  }
}

unsigned long self() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

VSyncObject::~VSyncObject() = default;

// An abandoned object counts as locked, because the caller does hold it then.
bool VSyncObject::lock(std::uint32_t timeoutMs) {
  const std::uint32_t result = waitForSingleObject(*this, timeoutMs);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

std::uint32_t VSyncObject::waitForSingleObject(VSyncObject& object, std::uint32_t timeoutMs) {
  VSyncObject* objects[] = {&object};
  return wait(1, objects, false, timeoutMs, true);
}

std::uint32_t VSyncObject::waitForMultipleObjects(std::uint32_t count, VSyncObject* const* objects,
                                                  bool waitAll, std::uint32_t timeoutMs) {
  return wait(count, objects, waitAll, timeoutMs, false);
}

// With raise set, a failing poll throws; without it the caller gets WAIT_FAILED.
std::uint32_t VSyncObject::wait(std::uint32_t count, VSyncObject* const* objects, bool waitAll,
                                std::uint32_t timeoutMs, bool raise) {
  ThreadCancelation::CancelationPoint point(0);
  // Widening to 64 bits keeps large timeouts positive, so they are not mistaken for the -1 of
  // INFINITE.
  const detail::Deadline deadline(timeoutMs == INFINITE ? -1 : std::int64_t{timeoutMs});
  bool allPollable = true;
  for (std::uint32_t i = 0; i < count; ++i) allPollable = allPollable && objects[i]->pollFd() >= 0;
  std::vector<pollfd> fds;
  for (;;) {
    // All or nothing: if the third of three objects is not free, taken is 2 and objects 1 and 0
    // are given back before sleeping, so nothing is held during the sleep.
    if (waitAll) {
      std::uint32_t taken = 0;
      bool abandoned = false;
      for (; taken < count; ++taken) {
        const Taken t = objects[taken]->tryAcquire();
        if (t == Taken::No) break;
        abandoned = abandoned || t == Taken::Abandoned;
      }
      if (taken == count) return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
      while (taken > 0) objects[--taken]->giveBack();
    } else {
      // The lowest index wins when several objects are ready, and the result carries that index.
      for (std::uint32_t i = 0; i < count; ++i) {
        const Taken t = objects[i]->tryAcquire();
        if (t == Taken::Yes) return WAIT_OBJECT_0 + i;
        if (t == Taken::Abandoned) return WAIT_ABANDONED + i;
      }
    }
    // The time is checked after the attempt, so a timeout of 0 still tries once.
    int left = deadline.leftMs();
    if (left == 0) return WAIT_TIMEOUT;
    // Sleeps in slices when a descriptor cannot tell the whole story: 40 ms left becomes 5, 3 ms
    // stays 3, and no limit becomes 5.
    if (!allPollable || waitAll) left = left >= 0 && left < kPollSliceMs ? left : kPollSliceMs;

    fds.clear();
    // The wake descriptor has to go in first, since the test after poll looks for it in fds[0].
    if (point.wakeFd() >= 0) fds.push_back(pollfd{point.wakeFd(), POLLIN, 0});
    for (std::uint32_t i = 0; i < count; ++i) {
      if (objects[i]->pollFd() >= 0) fds.push_back(pollfd{objects[i]->pollFd(), POLLIN, 0});
    }
    const int n = ::poll(fds.data(), fds.size(), left);
    if (n < 0 && errno != EINTR) {
      if (!raise) return WAIT_FAILED;
      throwLastError("Wait for single object",
                     WINUTIL_LOCATION("", "VSyncObject::waitForSingleObject"));
    }
    // Left unread, the wake-up would make the next poll return at once.
    if (point.wakeFd() >= 0 && n > 0 && (fds[0].revents & POLLIN)) drain(point.wakeFd());
    if (point.mode() == 0) {
      point.check(raise ? "VSyncObject::waitForSingleObject"
                        : "VSyncObject::waitForMultipleObjects");
    }
  }
}

VEvent::VEvent(bool manualReset, bool initialState, const char* name) : manualReset_(manualReset) {
  if (name != nullptr) {
    throwOSException(std::string("Create event with name '") + name + "'",
                     win32::ERROR_NOT_SUPPORTED, WINUTIL_LOCATION("", "VEvent::VEvent"));
  }
  // Non-blocking matters: reset and tryAcquire read the counter even when it is zero.
  fd_ = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) throwLastError("Create event", WINUTIL_LOCATION("", "VEvent::VEvent"));
}

VEvent::~VEvent() {
  if (fd_ >= 0) ::close(fd_);
}

bool VEvent::set() {
  const std::uint64_t one = 1;
  // A counter at its limit is signalled already.
  return ::write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN;
}

// Unlocking an event means making it unsignalled.
bool VEvent::unlock() {
  const std::uint32_t rc = reset();
  if (rc != 0) throwOSException("ResetEvent", rc, WINUTIL_LOCATION("", "VEvent::unlock"));
  return true;
}

// One read sets the counter to zero however many times set was called; EAGAIN means it was zero
// already.
std::uint32_t VEvent::reset() noexcept {
  std::uint64_t value;
  if (::read(fd_, &value, sizeof value) < 0 && errno != EAGAIN) return lastError();
  return 0;
}

VSyncObject::Taken VEvent::tryAcquire() {
  // A manual event is looked at without reading, so it stays signalled for other waiters until
  // reset.
  if (manualReset_) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) ? Taken::Yes : Taken::No;
  }
  // An automatic event is taken by the one waiter whose read empties it.
  std::uint64_t value;
  return ::read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? Taken::Yes
                                                                                 : Taken::No;
}

void VEvent::giveBack() {
  // A manual event was not consumed by tryAcquire, so there is nothing to put back.
  if (!manualReset_) set();
}

VMutex::VMutex(bool initiallyOwned, const char* name) : name_(name ? name : "") {
  if (name != nullptr) shared_ = openShared(name_);
  if (initiallyOwned && !lock(INFINITE)) {
    throwOSException("Create mutex", win32::ERROR_TIMEOUT, WINUTIL_LOCATION("", "VMutex::VMutex"));
  }
}

VMutex::~VMutex() {
  if (owner_.load() == self()) {
    // Forcing the depth to 1 lets a single unlock release the mutex, however often this thread had
    // locked it.
    depth_ = 1;
    unlock();
  }
}

// The owner may lock again and just raises the depth. Otherwise the inner lock comes first and the
// shared one second, and the inner lock is released if the shared one is busy.
VSyncObject::Taken VMutex::tryAcquire() {
  if (owner_.load() == self()) {
    ++depth_;
    return Taken::Yes;
  }
  if (!inner_.try_lock()) return Taken::No;
  if (shared_ && !sharedTryLock(*shared_)) {
    inner_.unlock();
    return Taken::No;
  }
  owner_.store(self());
  depth_ = 1;
  return Taken::Yes;
}

bool VMutex::unlock() {
  if (owner_.load() != self()) {
    throwOSException("ReleaseMutex", ERROR_NOT_OWNER, WINUTIL_LOCATION("", "VMutex::unlock"));
  }
  if (--depth_ > 0) return true;
  if (shared_) sharedUnlock(*shared_);
  // The owner is cleared while the inner lock is still held; done afterwards, it could erase the
  // id of the next owner.
  owner_.store(0);
  inner_.unlock();
  return true;
}

ExclusiveTask::~ExclusiveTask() {
  if (owned_ && mutex_) {
    // unlock can throw, and an exception leaving a destructor would end the process.
    try {
      mutex_->unlock();
    } catch (...) {
    }
  }
}

// Running out of time is not an error here: the call returns with owned_ not set by it. At least
// one attempt is made, even with a timeout of 0.
void ExclusiveTask::Initialize(const char* name, std::uint32_t timeoutMs) {
  mutex_.reset(new VMutex(false, name));
  const detail::Deadline deadline(timeoutMs == INFINITE ? -1 : std::int64_t{timeoutMs});
  for (;;) {
    if (mutex_->tryAcquire() != VMutex::Taken::No) {
      owned_ = true;
      return;
    }
    if (deadline.passed()) return;
    ::poll(nullptr, 0, kPollSliceMs);
  }
}

}  // namespace winutil
