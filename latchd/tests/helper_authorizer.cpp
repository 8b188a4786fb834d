// Helper process of the token, authorizer and detector tests.
//
//   helper LOCK_DIR SEGMENT client RESOURCE TYPE
//     registers the client "<pid>_00000001", takes TYPE on RESOURCE with its token ("-": no
//     lock), prints the token and waits for its input to close.
//   helper LOCK_DIR SEGMENT lock TOKEN RESOURCE TYPE
//     asks for TYPE on RESOURCE with TOKEN (waiting request); prints the result, or "deadlock"
//     and the exception's text on one line, then waits for its input to close.
//   helper LOCK_DIR SEGMENT hold-detector
//     takes the detector's lock word, prints "held" and waits for its input to close.
//   helper LOCK_DIR SEGMENT as-user UID PID
//     becomes UID and prints korvel::ipc::isProcessAlive(PID) and
//     korvel::ipc::processAliveBySignal(PID).
//   helper LOCK_DIR SEGMENT session [UID]
//     (as UID when given) registers the client "<pid>_00000001", prints its token, then runs one
//     command per input line and prints one line per command:
//       lock RES TYPE | try RES TYPE    the result text, or "deadlock" and the text on one line
//       unlock RES | unlockType RES TYPE   the result text and the woken ids
//       unlockAll                       "done" and the woken ids
//     A failure prints "error: " and its text; the session ends with its input.
//   helper LOCK_DIR SEGMENT idle-as UID
//     becomes UID, prints "ready" and waits for its input to close.
//   helper LOCK_DIR SEGMENT cross SYNC_FILE ROLE PREFIX TRIALS PAUSE_US try|wait
//     one side of a crossing pair, TRIALS times: side ROLE (0 or 1) takes EX on PREFIX/<ROLE>
//     and, once both hold theirs, asks for the other's name (side 0 first, side 1 once side 0
//     has asked; side 0 with a try-lock in mode "try"), retrying every PAUSE_US until it gets
//     it or is refused with DeadlockException; a refused side gives everything back, the other
//     one gives back once it has the lock. Byte 4096 + 2 * trial + ROLE of SYNC_FILE (mapped
//     by both sides; its first words are the sides' steps) gets 'D' (refused), 'L' (got the
//     lock), 'S' (no answer within 300 s, a bound that only ends a hung run) or 'W' (a waiter
//     or an edge of the pair left behind once the trial ended).
// Exits 0 after a completed command, 1 on failure, 2 on bad arguments.
// The guard mutex is the test process's own, named in the registry root it passes on.
#include "ShmSegment.h"
#include "authorizer/Authorizer.h"
#include "authorizer/ProcessLiveness.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace latchd {

namespace {

void waitForEof() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

bool becomeUser(const char* uidText) {
  const auto uid = static_cast<uid_t>(std::atoi(uidText));
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

SharedMultiLockContainer& container(Storage& storage) {
  return *storage.segment->find_or_construct<SharedMultiLockContainer>(
      SharedMultiLockContainer::sharedName())(storage.segment->get_segment_manager());
}

std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n') c = '|';
  return text;
}

std::string woken(const SharedMultiLockContainer::WakeList& wake) {
  std::string text;
  for (const std::string& id : wake) text += " " + id;
  return text;
}

int session(Storage& storage) {
  Authorizer authorizer(&Authorizer::sharedRecord(*storage.segment));
  const std::string id = std::to_string(::getpid()) + "_00000001";
  const ClientInfo client(id, authorizer.registerClient(id));
  SharedMultiLockContainer& locks = container(storage);
  std::cout << client.token() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb, resource;
    int type = 0;
    in >> verb >> resource >> type;
    SharedMultiLockContainer::WakeList wake;
    try {
      if (verb == "lock" || verb == "try") {
        std::cout << resultToString(
                         locks.lock(resource.c_str(), client, MultiLockTypes(type), verb == "try"))
                  << std::endl;
      } else if (verb == "unlock") {
        const LockManagerResult result = locks.unlock(resource.c_str(), client, wake);
        std::cout << resultToString(result) << woken(wake) << std::endl;
      } else if (verb == "unlockType") {
        const LockManagerResult result =
            locks.unlockType(resource.c_str(), client, MultiLockTypes(type), wake);
        std::cout << resultToString(result) << woken(wake) << std::endl;
      } else if (verb == "setToken") {
        bool dropped = false;
        std::cout << "token " << authorizer.setToken(id, resource, dropped) << std::endl;
      } else if (verb == "unlockAll") {
        locks.unlockAllByToken(client, wake);
        std::cout << "done" << woken(wake) << std::endl;
      } else {
        std::cout << "error: unknown command " << verb << std::endl;
      }
    } catch (const DeadlockException& e) {
      std::cout << "deadlock " << oneLine(e.what()) << std::endl;
    } catch (const std::exception& e) {
      std::cout << "error: " << oneLine(e.what()) << std::endl;
    }
  }
  return 0;
}

// One side of a crossing pair, many trials; see the command list.
int cross(Storage& storage, char** argv) {
  const int fd = ::open(argv[4], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  const int role = std::atoi(argv[5]);
  const std::string prefix = argv[6];
  const int trials = std::atoi(argv[7]);
  const int pause = std::atoi(argv[8]);
  const bool tryMode = std::string(argv[9]) == "try";
  const std::size_t size = 4096 + 2 * static_cast<std::size_t>(trials);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED || (role != 0 && role != 1)) return 2;
  auto* words = static_cast<std::atomic<int32_t>*>(map);
  std::atomic<int32_t>& mine = words[role * 16];
  std::atomic<int32_t>& theirs = words[(1 - role) * 16];
  std::atomic<int32_t>& asked = words[32];
  char* outcome = static_cast<char*>(map) + 4096;
  SharedMultiLockContainer& locks = container(storage);
  const std::string own = prefix + "/" + std::to_string(role);
  const std::string other = prefix + "/" + std::to_string(1 - role);
  const std::string token = prefix + "-" + std::to_string(role) + "-" + std::to_string(::getpid());
  const ClientInfo client(std::to_string(::getpid()) + "_00000001", token);
  auto waitFor = [](std::atomic<int32_t>& word, int32_t value) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (word.load() < value) {
      if (std::chrono::steady_clock::now() > end) return false;
      sched_yield();
    }
    return true;
  };
  SharedMultiLockContainer::WakeList wake;
  for (int trial = 0; trial < trials; ++trial) {
    char& result = outcome[2 * trial + role];
    if (locks.lock(own.c_str(), client, EXCLUSIVE, false) != LOCKED) return 1;
    mine.store(3 * trial + 1);
    if (!waitFor(theirs, 3 * trial + 1)) return 3;
    if (role == 1 && !waitFor(asked, trial + 1)) return 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    result = 'S';
    for (bool first = true; std::chrono::steady_clock::now() < end; first = false) {
      try {
        const bool tryLock = tryMode && role == 0;
        if (locks.lock(other.c_str(), client, EXCLUSIVE, tryLock) == LOCKED) {
          result = 'L';
          break;
        }
      } catch (const DeadlockException&) {
        result = 'D';
        break;
      }
      if (role == 0 && first) asked.store(trial + 1);
      if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    if (role == 0 && asked.load() < trial + 1) asked.store(trial + 1);
    locks.unlockAllByToken(client, wake);
    mine.store(3 * trial + 2);
    if (!waitFor(theirs, 3 * trial + 2)) return 3;
    // Both sides are done: nobody waits on the pair's names and the graph holds no edge of it
    // (its vertices may stay, idle, for the next request of their names).
    if (role == 0) {
      const auto dump = locks.dump(true);
      for (const std::string& name : {own, other}) {
        auto it = dump.find(name);
        if (it != dump.end() && (!it->second.awaiting.empty() || !it->second.owners.empty()))
          result = 'W';
      }
      DeadlockDetector& graph = locks.deadlockDetector;
      graph.mutex.lock();
      for (const auto& vertex : graph.vertices) {
        const std::string name(vertex.name.data(), vertex.name.size());
        const bool ours =
            name == own || name == other || name.compare(0, prefix.size() + 1, prefix + "-") == 0;
        if (ours && (!vertex.edges.empty() || vertex.incoming != 0)) result = 'W';
      }
      graph.mutex.unlock();
    }
    mine.store(3 * trial + 3);
    if (!waitFor(theirs, 3 * trial + 3)) return 3;
  }
  ::munmap(map, size);
  return 0;
}

}  // namespace

int authorizerMain(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string command = argv[3];
  if (command == "as-user" && argc == 6) {
    if (!becomeUser(argv[4])) return 1;
    const int pid = std::atoi(argv[5]);
    std::cout << korvel::ipc::isProcessAlive(pid) << ' ' << korvel::ipc::processAliveBySignal(pid)
              << std::endl;
    return 0;
  }
  if (command == "session" && argc == 5 && !becomeUser(argv[4])) return 1;
  if (command == "idle-as" && argc == 5) {
    if (!becomeUser(argv[4])) return 1;
    std::cout << "ready" << std::endl;
    waitForEof();
    return 0;
  }
  LockManagerConfig config;
  config.set("shm.flock_dir", argv[1]);
  config.set("shm.mmap_name", argv[2]);
  config.set("shm.startSize", "4194304");
  try {
    Storage storage;
    if (command == "client" && argc == 6) {
      Authorizer authorizer(&Authorizer::sharedRecord(*storage.segment));
      const std::string id = std::to_string(::getpid()) + "_00000001";
      const ClientInfo client(id, authorizer.registerClient(id));
      if (std::string(argv[4]) != "-" &&
          container(storage).lock(argv[4], client, MultiLockTypes(std::atoi(argv[5])), false) !=
              LOCKED)
        return 1;
      std::cout << client.token() << std::endl;
      waitForEof();
      return 0;
    }
    if (command == "lock" && argc == 7) {
      const ClientInfo client(std::to_string(::getpid()) + "_00000001", argv[4]);
      try {
        const LockManagerResult result =
            container(storage).lock(argv[5], client, MultiLockTypes(std::atoi(argv[6])), false);
        std::cout << resultToString(result) << std::endl;
      } catch (const DeadlockException& e) {
        std::string text = e.what();
        for (char& c : text)
          if (c == '\n') c = '|';
        std::cout << "deadlock " << text << std::endl;
      }
      waitForEof();
      return 0;
    }
    if (command == "session" && (argc == 4 || argc == 5)) return session(storage);
    if (command == "cross" && argc == 10) return cross(storage, argv);
    if (command == "hold-detector" && argc == 4) {
      container(storage).deadlockDetector.mutex.lock();
      std::cout << "held" << std::endl;
      waitForEof();
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 2;
}

}  // namespace latchd
