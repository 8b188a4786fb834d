// Cooperative thread cancelation.
//
// Each thread has a stack of cancelation points (scoped objects). Public operations push a
// deferred point (mode 1); the library's waits push an asynchronous one (mode 0) and wait on
// the thread's wake descriptor (an eventfd) beside their object. cancel() on a point marks it
// and, in mode 0, wakes its thread: the wait then raises Canceled, which unwinds the thread's
// own stack through the ordinary exception path (no thread is ended by force). A request on a
// deferred point is handed to the enclosing point when the point is popped, so it is carried
// out by the next wait further out. A point pushed above a mode-2 point gets mode 2: it is
// never woken, and a cancel only marks it.
//
// The stack and the registry live in the process's CancelationContext (ExecuteContext), so
// every module that carries the library shares them. The registry (off after creation) maps
// thread ids to their innermost points, so that another thread can reach them (cancelThread).
#pragma once

#include "winutil/vexception.h"

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace winutil {
namespace ThreadCancelation {

// Raised by a wait whose point was canceled.
class Canceled : public vexception {
 public:
  explicit Canceled(const location& where);
  Canceled(const Canceled&) = default;
  ~Canceled() override;
};

class CancelationPoint;

class CancelationContext {
 public:
  CancelationContext();
  ~CancelationContext();
  CancelationContext(const CancelationContext&) = delete;
  CancelationContext& operator=(const CancelationContext&) = delete;

  // The calling thread's innermost point, or null.
  CancelationPoint* current() const;
  // The calling thread's wake descriptor, made on first use and closed when the thread ends.
  int wakeFd();

  // Makes point (an enclosing, live one, or null) the calling thread's innermost point again,
  // forgetting the points above it: a fault guard does so after a jump abandoned their frames.
  void restoreCurrent(CancelationPoint* point) { setCurrent(point); }

  void enableRegistry(bool on);
  // Cancels the innermost point of the thread with this id; false when the registry holds none.
  bool cancelThread(pid_t tid);

 private:
  friend class CancelationPoint;
  // Sets the calling thread's innermost point in the slot and, while it is on, the registry.
  void setCurrent(CancelationPoint* point);

  pthread_key_t slot_;
  pthread_key_t wake_;
  std::mutex lock_;  // guards registryOn_ and registry_
  bool registryOn_ = false;
  std::map<pid_t, CancelationPoint*> registry_;
};

class CancelationPoint {
 public:
  explicit CancelationPoint(unsigned mode = 1);
  virtual ~CancelationPoint();
  CancelationPoint(const CancelationPoint&) = delete;
  CancelationPoint& operator=(const CancelationPoint&) = delete;

  // Requests the cancel (from any thread); a second request does nothing.
  virtual void cancel();

  unsigned mode() const { return mode_; }
  bool cancelRequested() const { return requested_.load(); }
  // Raises Canceled (located at `function`) when a cancel was requested.
  void check(const char* function) const;
  // The thread's wake descriptor in mode 0, else -1.
  int wakeFd() const { return wakeFd_; }

 private:
  CancelationContext* context_;
  CancelationPoint* previous_;
  unsigned mode_;
  std::atomic<bool> requested_{false};
  bool popped_ = false;
  int wakeFd_ = -1;
};

// Sleeps for ms milliseconds on the monotonic clock under a point of mode 0; a cancel raises.
void cancelableSleep(std::uint32_t ms);

}  // namespace ThreadCancelation
}  // namespace winutil
