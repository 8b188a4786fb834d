// Helper process of the lock-store tests. Takes its lock directory and segment name from the
// environment of the test; prints one line per step and holds what it took until its standard
// input closes.
#include "GuardMutex.h"
#include "ShmDefine.h"
#include "ShmSegment.h"
#include "korvel/ipc/FileLock.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace latchd {

namespace {

// std::endl flushes, so a test reading through a pipe gets the line while the helper is still
// blocked in waitForEof.
void say(const std::string& line) { std::cout << line << std::endl; }

// Discards whatever arrives; end of input and a read error both end the wait.
void waitForEof() {
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

int storeMain(int argc, char** argv) {
  if (argc < 2) return 2;
  // Both settings are applied before any command builds a Storage; an unset variable leaves its
  // setting untouched.
  if (const char* segment = std::getenv("LATCHD_SEGMENT"))
    LockManagerConfig().set("shm.mmap_name", segment);
  if (const char* security = std::getenv("LATCHD_USE_KORVEL_SECURITY")) {
    LockManagerConfig().set("windows.use_korvel_security", security);
  }
  const std::string command = argv[1];
  try {
    if (command == "put" && argc == 4) {
      // The int starts at 0 only when the name is new; an existing one is reused, and the
      // assignment overwrites it either way.
      Storage storage;
      *storage.segment->find_or_construct<int>(argv[2])(0) = std::atoi(argv[3]);
      say("ready");
      waitForEof();
    } else if (command == "get" && argc == 3) {
      Storage storage;
      // find gives a null pointer for an unknown name, so "get" reports "missing" instead of
      // creating the value.
      int* value = storage.segment->find<int>(argv[2]).first;
      say(value ? std::to_string(*value) : "missing");
    } else if (command == "flock" && argc == 3) {
      korvel::ipc::FileLock lock(argv[2]);
      lock.lock();
      say("locked");
      waitForEof();
    } else if (command == "alloc-hold") {
      // Declared before the lock is taken, so the segment stays mapped until the unlock at the
      // end. A helper killed while waiting never reaches that unlock.
      Storage storage;
      storage.segment->allocationMutex().lock();
      say("locked");
      waitForEof();
      storage.segment->allocationMutex().unlock();
    } else if (command == "guard") {
      ShmDefine::guardMutexHandle().lock();
      say("locked");
      waitForEof();
      ShmDefine::guardMutexHandle().unlock();
    } else if (command == "tryguard") {
      // Does not wait for a holder. Only a successful try is unlocked, since otherwise the mutex
      // belongs to someone else.
      const bool taken = ShmDefine::guardMutexHandle().tryLock();
      say(taken ? "taken" : "busy");
      if (taken) ShmDefine::guardMutexHandle().unlock();
    } else if (command == "remove") {
      Storage::removeSegment();
      say("done");
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    // Failures go to standard output as the step's line, so a test waiting for "ready" or "locked"
    // reads the reason instead.
    say(std::string("error: ") + e.what());
    return 1;
  }
  return 0;
}

}  // namespace latchd
