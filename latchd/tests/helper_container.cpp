// Helper process for the container's multi-process tests.
//
//   helper LOCK_DIR SEGMENT race PREFIX COUNT TOKEN GO_FILE
//     waits (at most 10 s) for GO_FILE, then takes PR with TOKEN on PREFIX0 .. PREFIX<COUNT-1>.
//   helper LOCK_DIR SEGMENT churn NAME COUNT TOKEN
//     takes and gives back PR on NAME with TOKEN, COUNT times.
//   helper LOCK_DIR SEGMENT hold NAME TYPE TOKEN
//     takes TYPE on NAME with TOKEN (blocking request) and prints the result.
// Exits 0 when every step gave the expected result, 1 otherwise, 2 on bad arguments.
// The guard mutex is the test process's own, named in the registry root it passes on.
#include "ShmSegment.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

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
