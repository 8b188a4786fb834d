// One worker of the query-reuse test (QueryReuse_test.cpp). Arguments: WITNESS_FILE SLOT SEED
// OPERATIONS NAME...
//
// Through one client of its own (the store's deadlock detector on), it locks one or two of the
// names with random types of all four, and one time in three, while holding that, one or two
// other names through a second query, so that real cycles form and the detector refuses one
// request of each. Its queries are kept by request set and used again for every later request
// of the same set, as PHP code keeps its LockQuery objects; on a refusal it calls unlockAll()
// and goes on.
// The witness (WITNESS_FILE, shared with every worker) holds, per slot, the worker's pid and
// how many holds of each type it has on each name. After every grant the worker publishes the
// grant and then compares with every other live worker: a conflicting hold of another one is an
// overlap. An unlock of a query whose lock answered LOCKED that does not answer UNLOCKED is
// counted too. Both counts go to the witness's header.
// Prints "ready" once it has its client, "done <grants> <refusals>" after OPERATIONS requests;
// exits 1 on an unexpected failure. While it waits for a lock, the witness has its request set
// (ReuseWitness::beginWait).
//
// With the one argument "hold-detector" it takes the lock word of the store's deadlock
// detector, prints "held" and keeps it until killed: a process that dies inside the graph.
#include "ReuseWitness.h"
#include "ShmSegment.h"
#include "latchd/ClientFactory.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerResult.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace latchd;
using latchdtest::ReuseWitness;

namespace {

using Requests = LockManagerClientInterface::Requests;

// A request set over the names by index, each with its type.
using Pick = std::map<int, int>;

class Worker {
 public:
  Worker(ReuseWitness& witness, int slot, std::vector<std::string> names, unsigned seed)
      : witness_(witness), slot_(slot), names_(std::move(names)), random_(seed) {
    witness_.enter(slot_, ::getpid());
    client_ = createLockManagerClient();
  }

  // One request of one or two names, and one time in three a second one inside it.
  void step() {
    const Pick first = pick(Pick());
    try {
      take(first);
      if (random_() % 3 == 0) {
        const Pick second = pick(first);
        if (!second.empty()) {
          take(second);
          pause();
          give(second);
        }
      }
      pause();
      give(first);
    } catch (const DeadlockException&) {
      ++refusals_;
      // Every hold goes with unlockAll; the query objects stay for later requests.
      witness_.clearSlot(slot_);
      client_->unlockAll();
    }
  }

  long grants() const { return grants_; }
  long refusals() const { return refusals_; }

 private:
  // One or two names not in `taken`, each with a random type.
  Pick pick(const Pick& taken) {
    Pick chosen;
    const int want = 1 + static_cast<int>(random_() % 2);
    for (int tries = 0; tries < 8 && static_cast<int>(chosen.size()) < want; ++tries) {
      const int name = static_cast<int>(random_() % names_.size());
      if (taken.count(name) == 0) chosen.emplace(name, static_cast<int>(random_() % 4));
    }
    return chosen;
  }

  LockQueryInterface& query(const Pick& set) {
    std::string key;
    for (const auto& [name, type] : set)
      key += std::to_string(name) + ":" + std::to_string(type) + ",";
    auto& kept = queries_[key];
    if (!kept) {
      Requests requests;
      for (const auto& [name, type] : set)
        requests[names_[name]] = static_cast<MultiLockTypes>(type);
      kept = client_->getLockQuery(requests, 0);
    }
    return *kept;
  }

  void take(const Pick& set) {
    uint32_t wanted = 0;
    for (const auto& [name, type] : set) wanted |= static_cast<uint32_t>(1 + type) << (4 * name);
    witness_.beginWait(slot_, wanted);
    // A refusal ends the wait too (the caller clears the slot).
    if (query(set).lock("") != LOCKED) throw std::runtime_error("a blocking lock did not lock");
    witness_.endWait(slot_);
    ++grants_;
    for (const auto& [name, type] : set) witness_.publish(slot_, name, type, 1);
    witness_.compare(slot_);
  }

  void give(const Pick& set) {
    for (const auto& [name, type] : set) witness_.publish(slot_, name, type, -1);
    if (query(set).unlock() != UNLOCKED) witness_.countBadUnlock();
  }

  void pause() {
    const unsigned us = random_() % 200;
    if (us > 20) ::usleep(us);
  }

  ReuseWitness& witness_;
  int slot_;
  std::vector<std::string> names_;
  std::mt19937 random_;
  std::shared_ptr<LockManagerClientInterface> client_;
  std::map<std::string, std::shared_ptr<LockQueryInterface>> queries_;
  long grants_ = 0;
  long refusals_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "hold-detector") == 0) {
    LockManagerConfig::load();
    Storage storage;
    storage.segment
        ->find_or_construct<SharedMultiLockContainer>(SharedMultiLockContainer::sharedName())(
            storage.segment->get_segment_manager())
        ->deadlockDetector.mutex.lock();
    std::cout << "held" << std::endl;
    for (;;) ::pause();
  }
  if (argc < 6) return 2;
  ReuseWitness* mapped = latchdtest::mapReuseWitness(argv[1]);
  if (mapped == nullptr) return 2;
  auto& witness = *mapped;
  const int slot = std::atoi(argv[2]);
  if (slot < 0 || slot >= ReuseWitness::kSlots) return 2;
  const auto seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const long operations = std::atol(argv[4]);
  std::vector<std::string> names(argv + 5, argv + argc);
  if (static_cast<int>(names.size()) > ReuseWitness::kNames) return 2;
  try {
    Worker worker(witness, slot, names, seed);
    std::cout << "ready" << std::endl;
    for (long i = 0; i < operations; ++i) worker.step();
    std::cout << "done " << worker.grants() << " " << worker.refusals() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
