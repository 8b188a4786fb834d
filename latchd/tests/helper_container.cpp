// Helper process for the container's multi-process tests.
//
//   helper LOCK_DIR SEGMENT race PREFIX COUNT TOKEN GO_FILE
//     waits (at most 10 s) for GO_FILE, then takes PR with TOKEN on PREFIX0 .. PREFIX<COUNT-1>.
//   helper LOCK_DIR SEGMENT churn NAME COUNT TOKEN
//     takes and gives back PR on NAME with TOKEN, COUNT times.
//   helper LOCK_DIR SEGMENT fork-churn CHILDREN CYCLES
//     uses the store, then forks CHILDREN children (a PHP daemon's way) that, like itself, take
//     and give back locks on names of their own CYCLES times; prints "ok" when every process
//     finished its cycles within 60 s, else "fail" and what went wrong.
//   helper LOCK_DIR SEGMENT hold NAME TYPE TOKEN
//     takes TYPE on NAME with TOKEN (blocking request) and prints the result.
// Exits 0 when every step gave the expected result, 1 otherwise, 2 on bad arguments.
// The guard mutex is the test process's own, named in the registry root it passes on.
#include "ShmSegment.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int containerMain(int argc, char** argv) {
  if (argc < 4) return 2;
  LockManagerConfig config;
  config.set("shm.flock_dir", argv[1]);
  config.set("shm.mmap_name", argv[2]);
  config.set("shm.startSize", "4194304");
  const std::string command = argv[3];
  try {
    Storage storage;
    auto* container = storage.segment->find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(storage.segment->get_segment_manager());
    const std::string id = std::to_string(::getpid()) + "_00000001";
    if (command == "race" && argc == 8) {
      const int count = std::atoi(argv[5]);
      const ClientInfo client(id, argv[6]);
      for (int i = 0; i < 1000 && ::access(argv[7], F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (int i = 0; i < count; ++i) {
        const std::string name = argv[4] + std::to_string(i);
        if (container->lock(name.c_str(), client, PROTECTED_READ, true) != LOCKED) return 1;
      }
      return 0;
    }
    if (command == "churn" && argc == 7) {
      const int count = std::atoi(argv[5]);
      const ClientInfo client(id, argv[6]);
      SharedMultiLockContainer::WakeList wake;
      for (int i = 0; i < count; ++i) {
        if (container->lock(argv[4], client, PROTECTED_READ, true) != LOCKED) return 1;
        if (container->unlockType(argv[4], client, PROTECTED_READ, wake) != UNLOCKED) return 1;
      }
      return 0;
    }
    if (command == "fork-churn" && argc == 6) {
      const int children = std::atoi(argv[4]);
      const int cycles = std::atoi(argv[5]);
      auto churn = [&](const std::string& who) {
        const ClientInfo client(std::to_string(::getpid()) + "_00000001", "tok-" + who);
        SharedMultiLockContainer::WakeList wake;
        for (int i = 0; i < cycles; ++i) {
          // Fresh names every cycle: records and keys are allocated and freed each time.
          const std::string name = "fork/" + who + "/" + std::to_string(i % 13);
          if (container->lock(name.c_str(), client, EXCLUSIVE, false) != LOCKED) return false;
          if (container->unlockType(name.c_str(), client, EXCLUSIVE, wake) != UNLOCKED)
            return false;
        }
        return true;
      };
      if (!churn("parent-before")) {
        std::cout << "fail: parent before fork" << std::endl;
        return 1;
      }
      std::vector<pid_t> pids;
      for (int c = 0; c < children; ++c) {
        const pid_t pid = ::fork();
        if (pid == 0) {
          bool ok = false;
          try {
            ok = churn("child" + std::to_string(c));
          } catch (...) {
          }
          ::_exit(ok ? 0 : 1);
        }
        if (pid > 0) pids.push_back(pid);
      }
      std::string failure;
      if (!churn("parent")) failure += " parent";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (pid_t pid : pids) {
        int status = 0;
        for (;;) {
          const pid_t done = ::waitpid(pid, &status, WNOHANG);
          if (done == pid) break;
          if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            failure += " hung";
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " child";
      }
      // Idle records stay until a sweep; nothing may be held or awaited any more.
      SharedMultiLockContainer::WakeList sweep;
      container->unlockAllByToken(ClientInfo(id, "tok-sweep"), sweep);
      if (!container->dump(true).empty()) failure += " records-left";
      std::cout << (failure.empty() ? "ok" : "fail:" + failure) << std::endl;
      return failure.empty() ? 0 : 1;
    }
    if (command == "hold" && argc == 7) {
      const ClientInfo client(id, argv[6]);
      const LockManagerResult result =
          container->lock(argv[4], client, MultiLockTypes(std::atoi(argv[5])), false);
      std::cout << id << ' ' << resultToString(result) << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 2;
}
