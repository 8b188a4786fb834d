// A counter whose value the project's annotated mutex guards.
#pragma once

#include "platform/Mutex.h"

class Counter {
 public:
  int next();

 private:
  int bumpLocked() KORVEL_REQUIRES(mutex_) { return ++value_; }
  korvel::Mutex mutex_;
  int value_ KORVEL_GUARDED_BY(mutex_) = 0;
};
