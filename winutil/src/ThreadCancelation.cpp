/*
 * Lets one thread ask another to stop, with the target thread choosing where it does so. A
 * CancelationPoint makes itself the current point of the thread that builds it and puts the
 * previous one back when destroyed, so points nest like a stack. While the registry is on,
 * cancelThread finds a thread's current point by thread id. A request only sets a flag and, in
 * mode 0, wakes the descriptor; check turns the flag into a Canceled exception on the calling
 * thread.
 */
#include "winutil/ThreadCancelation.h"

#include "winutil/ErrorCodes.h"
#include "winutil/ExecuteContext.h"
#include "winutil/Logging.h"
#include "winutil/SyncObjects.h"
#include "winutil/Text.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace winutil {
namespace ThreadCancelation {
namespace {

pid_t currentThreadId() { return static_cast<pid_t>(gettid()); }

// Runs at thread exit for a thread that made a wake descriptor; pthread skips null values. The
// stored value is one too high, so 4 closes descriptor 3.
void closeWakeFd(void* value) {
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(value)) - 1);
}

}  // namespace

Canceled::Canceled(const location& where)
    : vexception(formatString("Thread #%d is canceled", static_cast<int>(currentThreadId())),
                 where) {}
Canceled::~Canceled() = default;

CancelationContext::CancelationContext() {
  if (pthread_key_create(&slot_, nullptr) != 0) {
    throwOSException("TlsAlloc() failed", lastError(),
                     WINUTIL_LOCATION("", "ThreadCancelation::CancelationContext"));
  }
  if (pthread_key_create(&wake_, closeWakeFd) != 0) {
    // A constructor that throws gets no destructor call, so the first key has to be given back
    // here.
    pthread_key_delete(slot_);
    throwOSException("TlsAlloc() failed", lastError(),
                     WINUTIL_LOCATION("", "ThreadCancelation::CancelationContext"));
  }
}

CancelationContext::~CancelationContext() {
  pthread_key_delete(slot_);
  pthread_key_delete(wake_);
}

__attribute__((hot)) CancelationPoint* CancelationContext::current() const {
  return static_cast<CancelationPoint*>(pthread_getspecific(slot_));
}

int CancelationContext::wakeFd() {
  // Stored plus one, so that descriptor 0 is not taken for "none".
  const auto stored = reinterpret_cast<std::intptr_t>(pthread_getspecific(wake_));
  if (stored != 0) return static_cast<int>(stored) - 1;
  // Made on the first request and kept for the thread, so later points on the same thread share
  // it.
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    throwOSException("Unable to create the wake descriptor", lastError(),
                     WINUTIL_LOCATION("", "ThreadCancelation::CancelationContext::wakeFd"));
  }
  pthread_setspecific(wake_, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1));
  return fd;
}

void CancelationContext::setCurrent(CancelationPoint* point) {
  pthread_setspecific(slot_, point);
  std::lock_guard<std::mutex> guard(lock_);
  if (!registryOn_) return;
  const pid_t tid = currentThreadId();
  if (point == nullptr) {
    registry_.erase(tid);
  } else {
    registry_[tid] = point;
  }
}

void CancelationContext::enableRegistry(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  registryOn_ = on;
  // From here on setCurrent no longer updates the map, so entries left in it would outlive their
  // points.
  if (!on) registry_.clear();
}

bool CancelationContext::cancelThread(pid_t tid) {
  // Held through cancel as well: setCurrent needs the same lock to replace an entry, so a point
  // cannot be unregistered halfway through the call.
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = registry_.find(tid);
  if (found == registry_.end()) return false;
  found->second->cancel();
  return true;
}

CancelationPoint::CancelationPoint(unsigned mode)
    : context_(ExecuteContext::get()->cancelationContext()),
      previous_(context_->current()),
      mode_(previous_ != nullptr && previous_->mode_ == 2 ? 2 : mode) {
  // Fetched before setCurrent publishes the point, as another thread may call cancel from then on.
  if (mode_ == 0) wakeFd_ = context_->wakeFd();
  context_->setCurrent(this);
}

CancelationPoint::~CancelationPoint() {
  if (popped_) return;
  // Unregistering comes before the flag is read, so a request made through the registry is either
  // seen below or goes to the previous point.
  context_->setCurrent(previous_);
  // A request not carried out here goes on to the enclosing point.
  if (requested_.load() && previous_ != nullptr) previous_->cancel();
  previous_ = nullptr;
  popped_ = true;
}

void CancelationPoint::cancel() {
  // Only the first request writes to the descriptor.
  if (requested_.exchange(true)) return;
  if (mode_ == 0 && wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    // The descriptor is non-blocking; a full counter is already a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void CancelationPoint::check(const char* function) const {
  if (!requested_.load()) return;
  logMessage(LogLevel::Info, "Thread #%d is going to be canceled!",
             static_cast<int>(currentThreadId()));
  throw Canceled(WINUTIL_LOCATION("", function));
}

void cancelableSleep(std::uint32_t ms) {
  VEvent never(true, false, nullptr);
  VSyncObject::waitForSingleObject(never, ms);
}

}  // namespace ThreadCancelation
}  // namespace winutil
