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
//   helper LOCK_DIR SEGMENT stress SLOTS_FILE SLOT LOG_FILE RESOURCES MILLISECONDS
//     until the time is up, takes EX (or now and then PR) on one of "stress/0" ..
//     "stress/<RESOURCES-1>" at random, holds it a moment and gives it back; a refusal is
//     asked again every 200 us, and every 10 ms the owners of the resource whose process has
//     ended are cleared (unlockAllByToken of their token, "s<pid>"); a wait lasts until it is
//     granted or the run is told to stop. Each hold goes to LOG_FILE
//     as "E <resource> <type> <enter ns>" once had and "X <exit ns>" before it is given back
//     (CLOCK_MONOTONIC). While it holds, its slot (an int in SLOTS_FILE) reads 1; a test that
//     turns it to 2 may kill the process there, which then waits to be killed. Stops early
//     once the last slot of the file (63) is set. Prints "done <holds>" at the end; exits 3
//     when, told to stop while waiting, it finds the resource still held by an ended process
//     after clearing the ended owners itself (something stuck the resource).
//   helper LOCK_DIR SEGMENT idle-owners NAME COUNT
//     COUNT tokens ("idle-<i>", each with a client id of its own, "<pid>_<i>") in turn take CR on
//     NAME and give it back: the record's owner table grows, and its idle entries past the
//     bound go. The kill-point test arms a fault point of it (LATCHD_KILL_AT).
//   helper LOCK_DIR SEGMENT hold-stripes record NAME | exclusive
//     takes that hold of the container's stripes (NAME's), prints "held" and waits 20 s to be
//     killed.
// Exits 0 when every step gave the expected result, 1 otherwise, 2 on bad arguments.
// The guard mutex is the test process's own, named in the registry root it passes on.
#include "ShmSegment.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace latchd {

namespace {

int64_t monotonicNs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

enum SlotState : int32_t { kIdle = 0, kHolding = 1, kDoomed = 2 };

int stress(SharedMultiLockContainer& container, char** argv) {
  const int fd = ::open(argv[4], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  const int slot = std::atoi(argv[5]);
  void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 2;
  auto& state = static_cast<std::atomic<int32_t>*>(map)[slot * 16];
  const int log = ::open(argv[6], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return 2;
  auto record = [log](const std::string& line) {
    return ::write(log, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  const int resources = std::atoi(argv[7]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[8]));
  const std::string token = "s" + std::to_string(::getpid());
  const ClientInfo client(std::to_string(::getpid()) + "_00000001", token);
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  SharedMultiLockContainer::WakeList wake;
  long holds = 0;
  // Owners whose process has ended give everything back, as the clients' liveness probe does.
  auto clearDead = [&](const std::string& name) {
    std::vector<std::string> owners;
    container.getOwners(name.c_str(), owners, EXCLUSIVE);
    for (const std::string& owner : owners) {
      const pid_t pid = static_cast<pid_t>(std::atol(owner.c_str() + 1));
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
        container.unlockAllByToken(ClientInfo(std::to_string(pid) + "_00000001", owner), wake);
    }
  };
  // The last slot of the file asks every process to stop.
  auto& stop = static_cast<std::atomic<int32_t>*>(map)[63 * 16];
  while (std::chrono::steady_clock::now() < end && stop.load() == 0) {
    const std::string name = "stress/" + std::to_string(random() % resources);
    const MultiLockTypes type = random() % 4 == 0 ? PROTECTED_READ : EXCLUSIVE;
    auto probed = std::chrono::steady_clock::now();
    bool granted = true;
    while (container.lock(name.c_str(), client, type, false) != LOCKED) {
      if (stop.load() != 0) {
        // However long the wait was, only an ended owner left in place is a fault.
        clearDead(name);
        std::vector<int32_t> pids;
        container.getOwnerPids(name.c_str(), pids);
        for (int32_t pid : pids)
          if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) return 3;
        granted = false;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - probed > std::chrono::milliseconds(10)) {
        clearDead(name);
        probed = now;
      }
      ::usleep(200);
    }
    if (!granted) break;
    if (!record("E " + name + " " + std::to_string(type) + " " + std::to_string(monotonicNs()) +
                "\n"))
      return 2;
    state.store(kHolding);
    ::usleep(100 + random() % 900);
    int32_t holding = kHolding;
    if (!state.compare_exchange_strong(holding, kIdle)) {
      // Doomed: the test kills this process here, while it holds the lock.
      for (int i = 0; i < 2000; ++i) ::usleep(10000);
      return 4;
    }
    if (!record("X " + std::to_string(monotonicNs()) + "\n")) return 2;
    if (container.unlockType(name.c_str(), client, type, wake) != UNLOCKED) return 1;
    ++holds;
  }
  container.unlockAllByToken(client, wake);
  std::cout << "done " << holds << std::endl;
  return 0;
}

}  // namespace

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
    if (command == "idle-owners" && argc == 6) {
      const int count = std::atoi(argv[5]);
      SharedMultiLockContainer::WakeList wake;
      for (int i = 0; i < count; ++i) {
        const ClientInfo client(std::to_string(::getpid()) + "_" + std::to_string(i),
                                "idle-" + std::to_string(i));
        if (container->lock(argv[4], client, CONCURRENT_READ, true) != LOCKED) return 1;
        if (container->unlockType(argv[4], client, CONCURRENT_READ, wake) != UNLOCKED) return 1;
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
      for (const auto& [name, info] : container->dump(true))
        if (!info.owners.empty() || !info.awaiting.empty()) failure += " left:" + name;
      std::cout << (failure.empty() ? "ok" : "fail:" + failure) << std::endl;
      return failure.empty() ? 0 : 1;
    }
    if (command == "stress" && argc == 9) return stress(*container, argv);
    if (command == "hold-stripes" && argc >= 5) {
      const std::string mode = argv[4];
      SharedMultiLockContainer::ContainerLock hold(*container);
      if (mode == "record" && argc == 6)
        hold.lockRecord(argv[5]);
      else if (mode == "exclusive")
        hold.lockExclusive();
      else
        return 2;
      std::cout << "held" << std::endl;
      for (int i = 0; i < 2000; ++i) ::usleep(10000);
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

}  // namespace latchd
