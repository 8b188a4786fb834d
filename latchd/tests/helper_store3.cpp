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
//     becomes UID and prints isProcessAlive(PID) and processAliveBySignal(PID).
//   helper LOCK_DIR SEGMENT session [UID]
//     (as UID when given) registers the client "<pid>_00000001", prints its token, then runs one
//     command per input line and prints one line per command:
//       lock RES TYPE | try RES TYPE    the result text, or "deadlock" and the text on one line
//       unlock RES | unlockType RES TYPE   the result text and the woken ids
//       unlockAll                       "done" and the woken ids
//     A failure prints "error: " and its text; the session ends with its input.
//   helper LOCK_DIR SEGMENT idle-as UID
//     becomes UID, prints "ready" and waits for its input to close.
// Exits 0 after a completed command, 1 on failure, 2 on bad arguments.
// The guard mutex is the test process's own, named in the registry root it passes on.
#include "ShmSegment.h"
#include "authorizer/Authorizer.h"
#include "authorizer/ProcessLiveness.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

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

}  // namespace

int store3Main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string command = argv[3];
  if (command == "as-user" && argc == 6) {
    if (!becomeUser(argv[4])) return 1;
    const int pid = std::atoi(argv[5]);
    std::cout << isProcessAlive(pid) << ' ' << processAliveBySignal(pid) << std::endl;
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
