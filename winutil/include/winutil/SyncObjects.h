// Synchronisation objects and cancelable waits.
//
// VEvent is an eventfd (manual or automatic reset). VMutex is owned by a thread and recursive;
// a named one is also an OFD write lock on a lock file shared by every process of the machine,
// so a holder that dies releases it and the next lock() returns true at once (abandoned counts
// as taken). ExclusiveTask holds a named VMutex for the life of the object.
//
// Waits measure their deadline on CLOCK_MONOTONIC, push a cancelation point of mode 0 and
// watch the thread's wake descriptor beside the objects: a cancel of that point raises
// ThreadCancelation::Canceled from the wait. Objects without a descriptor (mutexes) are polled
// in slices of a few milliseconds. Objects are used by one thread at a time, except that a
// VEvent may be set from any thread.
#pragma once

#include "winutil/vexception.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace winutil {

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class VSyncObject {
 public:
  virtual ~VSyncObject();
  VSyncObject(const VSyncObject&) = delete;
  VSyncObject& operator=(const VSyncObject&) = delete;

  // Releases a mutex, resets an event; true on success (failures raise).
  virtual bool unlock() = 0;
  // Waits up to timeoutMs (INFINITE: no limit); true when the object was taken (signalled or
  // abandoned), false on time-out.
  bool lock(std::uint32_t timeoutMs);

  // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT; a failed wait raises vosexception
  // "Wait for single object".
  static std::uint32_t waitForSingleObject(VSyncObject& object, std::uint32_t timeoutMs);
  // WAIT_OBJECT_0 + index (or WAIT_ABANDONED + index), WAIT_TIMEOUT or WAIT_FAILED; with
  // waitAll, WAIT_OBJECT_0 once every object was taken together. Raises only Canceled.
  static std::uint32_t waitForMultipleObjects(std::uint32_t count, VSyncObject* const* objects,
                                              bool waitAll, std::uint32_t timeoutMs);

 protected:
  VSyncObject() = default;
  enum class Taken { No, Yes, Abandoned };
  // Takes the object if it is free now.
  virtual Taken tryAcquire() = 0;
  // Undoes a tryAcquire (a wait for all that could not take every object).
  virtual void giveBack() = 0;
  // A descriptor that becomes readable when the object may be free, or -1 (then polled).
  virtual int pollFd() const { return -1; }

 private:
  static std::uint32_t wait(std::uint32_t count, VSyncObject* const* objects, bool waitAll,
                            std::uint32_t timeoutMs, bool raise);
};

class VEvent : public VSyncObject {
 public:
  // Named events are not supported here: a name raises vosexception "Create event with name".
  VEvent(bool manualReset, bool initialState, const char* name);
  ~VEvent() override;

  bool set();
  // Resets the event; raises vosexception "ResetEvent" on failure.
  bool unlock() override;
  // Resets the event; 0 or the Win32 code. Never raises.
  std::uint32_t reset() noexcept;
  int fd() const { return fd_; }

 protected:
  Taken tryAcquire() override;
  void giveBack() override;
  int pollFd() const override { return fd_; }

 private:
  int fd_ = -1;
  bool manualReset_;
};

class VMutex : public VSyncObject {
 public:
  // A null name makes a mutex of this process only. A named one opens (creating it when
  // missing) the lock file of that name in the lock directory ($KORVEL_LOCK_DIR, default
  // /run/korvel/locks, created when missing).
  VMutex(bool initiallyOwned, const char* name);
  ~VMutex() override;

  // Releases one level of the calling thread's ownership; a thread that does not own it
  // raises vosexception "ReleaseMutex" (288).
  bool unlock() override;
  const std::string& name() const { return name_; }

  // The lock file behind a name.
  static std::string lockFilePath(const std::string& name);

 protected:
  friend class ExclusiveTask;
  Taken tryAcquire() override;
  void giveBack() override { unlock(); }

 private:
  struct Shared;  // the named part (NamedMutex.cpp)
  struct SharedDeleter {
    void operator()(Shared* shared) const;
  };
  using SharedPtr = std::unique_ptr<Shared, SharedDeleter>;
  static SharedPtr openShared(const std::string& name);
  static bool sharedTryLock(Shared& shared);
  static void sharedUnlock(Shared& shared);
  std::string name_;
  std::mutex inner_;                     // held while a thread owns the mutex
  std::atomic<unsigned long> owner_{0};  // pthread_self of the owner, 0 when free
  std::uint32_t depth_ = 0;              // written by the owner only
  SharedPtr shared_;
};

// Holds the named mutex from Initialize until the object ends.
class ExclusiveTask {
 public:
  ExclusiveTask() = default;
  ~ExclusiveTask();
  // Creates or opens the mutex and waits up to timeoutMs (a plain wait: a cancel of the thread
  // does not end it); returns on success and on time-out alike, as callers wait without limit.
  void Initialize(const char* name, std::uint32_t timeoutMs);
  bool owned() const { return owned_; }

 private:
  std::unique_ptr<VMutex> mutex_;
  bool owned_ = false;
};

}  // namespace winutil
