// Mutexes that clang's thread-safety analysis follows: std::mutex and std::shared_mutex wrapped as
// capabilities, with scoped locks. Members they guard are marked KORVEL_GUARDED_BY, functions
// that need them held KORVEL_REQUIRES (platform/ThreadAnnotations.h); the ctest thread_safety
// compiles every source that uses them with clang -Wthread-safety -Werror.
//
//   korvel::Mutex mutex_;
//   std::map<std::string, Row> rows_ KORVEL_GUARDED_BY(mutex_);
//   ...
//   korvel::MutexLock lock(mutex_);
//   rows_.erase(key);
//
// A condition variable waits on MutexLock::native() in a loop over its condition (the analysis
// does not see into a predicate lambda).
#ifndef PLATFORM_MUTEX_H
#define PLATFORM_MUTEX_H

#include "platform/ThreadAnnotations.h"

#include <mutex>
#include <shared_mutex>

namespace korvel {

class KORVEL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() KORVEL_ACQUIRE() { mutex_.lock(); }
  void unlock() KORVEL_RELEASE() { mutex_.unlock(); }
  bool try_lock() KORVEL_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // The wrapped mutex, for std::unique_lock and condition variables.
  std::mutex& native() KORVEL_RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds the mutex from construction to destruction.
class KORVEL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) KORVEL_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~MutexLock() KORVEL_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For std::condition_variable::wait: released while it waits, held again when it returns.
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Many readers or one writer.
class KORVEL_CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() KORVEL_ACQUIRE() { mutex_.lock(); }
  void unlock() KORVEL_RELEASE() { mutex_.unlock(); }
  void lock_shared() KORVEL_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void unlock_shared() KORVEL_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds the shared mutex alone.
class KORVEL_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex) KORVEL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~WriterLock() KORVEL_RELEASE() { mutex_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds the shared mutex with other readers.
class KORVEL_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex) KORVEL_ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.lock_shared();
  }
  ~ReaderLock() KORVEL_RELEASE() { mutex_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mutex_;
};

}  // namespace korvel

#endif  // PLATFORM_MUTEX_H
