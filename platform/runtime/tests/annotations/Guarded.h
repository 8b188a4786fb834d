// A mutex type Clang's analysis can follow, and a counter whose value it guards.
#pragma once

#include "platform/ThreadAnnotations.h"

#include <mutex>

class KORVEL_CAPABILITY("mutex") Mutex {
 public:
  void lock() KORVEL_ACQUIRE() { m_.lock(); }
  void unlock() KORVEL_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

class KORVEL_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Mutex& m) KORVEL_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~Lock() KORVEL_RELEASE() { m_.unlock(); }

 private:
  Mutex& m_;
};

class Counter {
 public:
  int next();

 private:
  int bumpLocked() KORVEL_REQUIRES(mutex_) { return ++value_; }
  Mutex mutex_;
  int value_ KORVEL_GUARDED_BY(mutex_) = 0;
};
