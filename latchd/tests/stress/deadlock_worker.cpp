// A worker of the deadlock detector's kill-point walk (KillPoints_test.cpp), on a store whose
// detector searches every request. Arguments: TAG MODE.
//
// "sequence": two clients, each with a fresh token, go once through what makes the detector
// change its graph: A holds TAG/x while B waits for it in a thread of its own (a wait edge,
// the resource's holds mirrored), A gives it back and B is granted it (the edge becomes a
// hold) and gives it back; then A holds TAG/x and B holds TAG/y, A waits for TAG/y in a thread
// while B asks for TAG/x, and one of the two is refused as a deadlock (its edge withdrawn);
// the other gets its lock once the refused one gives back what it holds; both give back
// everything and both clients end. Prints "done".
// "final": takes TAG/x and TAG/y for WRITE, one at a time, through one client; prints "done".
// "keep": keeps the store's segment mapped ("ready") until its input ends, building none of its
// records: the store and whatever a killed worker left in it (half-built records included)
// outlive the killed worker.
// Any other outcome prints "error <what>" and exits 1.
#include "latchd/ClientFactory.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerResult.h"
#include "latchd/Storage.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace latchd;

namespace {

using Requests = LockManagerClientInterface::Requests;

void lockOrThrow(LockQueryInterface& query, const char* what) {
  if (query.lock("") != LOCKED) throw std::runtime_error(std::string("cannot lock ") + what);
}

void unlockOrThrow(LockQueryInterface& query, const char* what) {
  if (query.unlock() != UNLOCKED) throw std::runtime_error(std::string("cannot unlock ") + what);
}

// Runs `body` in a thread; its failure text, "" when none.
class Side {
 public:
  template <class Body>
  explicit Side(Body body)
      : thread_([this, body] {
          try {
            body();
          } catch (const std::exception& e) {
            error_ = e.what();
          }
        }) {}
  std::string join() {
    thread_.join();
    return error_;
  }

 private:
  std::string error_;
  std::thread thread_;
};

void sequence(const std::string& tag) {
  const std::string x = tag + "/x", y = tag + "/y";
  auto a = createLockManagerClient();
  a->createToken();
  auto b = createLockManagerClient();
  b->createToken();
  // A contended lock: B waits, then is granted.
  {
    auto held = a->getLockQuery(Requests{{x, EXCLUSIVE}}, 0);
    lockOrThrow(*held, "x by A");
    auto waited = b->getLockQuery(Requests{{x, EXCLUSIVE}}, 0);
    Side waiter([&] {
      lockOrThrow(*waited, "x by B");
      unlockOrThrow(*waited, "x by B");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unlockOrThrow(*held, "x by A");
    const std::string error = waiter.join();
    if (!error.empty()) throw std::runtime_error(error);
  }
  // A deadlock: A holds x and asks for y, B holds y and asks for x.
  auto ax = a->getLockQuery(Requests{{x, EXCLUSIVE}}, 0);
  auto ay = a->getLockQuery(Requests{{y, EXCLUSIVE}}, 0);
  auto by = b->getLockQuery(Requests{{y, EXCLUSIVE}}, 0);
  auto bx = b->getLockQuery(Requests{{x, EXCLUSIVE}}, 0);
  lockOrThrow(*ax, "x by A");
  lockOrThrow(*by, "y by B");
  bool refusedA = false, refusedB = false;
  Side asker([&] {
    try {
      lockOrThrow(*ay, "y by A");
    } catch (const DeadlockException&) {
      refusedA = true;
      unlockOrThrow(*ax, "x by A");
      return;
    }
    unlockOrThrow(*ay, "y by A");
    unlockOrThrow(*ax, "x by A");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  try {
    lockOrThrow(*bx, "x by B");
    unlockOrThrow(*bx, "x by B");
  } catch (const DeadlockException&) {
    refusedB = true;
  }
  unlockOrThrow(*by, "y by B");
  const std::string error = asker.join();
  if (!error.empty()) throw std::runtime_error(error);
  if (refusedA == refusedB)
    throw std::runtime_error(refusedA ? "both requests refused" : "no deadlock found");
  a->unlockAll();
  b->unlockAll();
}

void takeAll(const std::string& tag) {
  auto client = createLockManagerClient();
  for (const std::string& name : {tag + "/x", tag + "/y"}) {
    auto query = client->getLockQuery(Requests{{name, EXCLUSIVE}}, 0);
    lockOrThrow(*query, name.c_str());
    unlockOrThrow(*query, name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string tag = argv[1];
  try {
    if (std::strcmp(argv[2], "sequence") == 0) {
      sequence(tag);
    } else if (std::strcmp(argv[2], "final") == 0) {
      takeAll(tag);
    } else if (std::strcmp(argv[2], "keep") == 0) {
      // The store of the configuration, as a client's would be (not the default one).
      LockManagerConfig::load();
      Storage storage;
      std::cout << "ready" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}
