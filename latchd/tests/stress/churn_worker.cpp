// One worker of the kill storm (KillStorm_test.cpp). Arguments: WITNESS_FILE SLOT SEED OPERATIONS
// [final].
//
// Makes and drops clients, tokens and names: each step makes a client, and with it, at random,
// moves it to a fresh token, locks a name it makes up (and gives it back), takes one of the
// witness's names with a random type (published to the witness and compared there, as the
// query-reuse worker does), gives back what it holds with unlockAll, and drops the client.
// Every failure of the store is one: the worker prints "error <what>" and exits 1. After
// OPERATIONS steps it prints "done <steps>".
// With "final", it takes every name of the witness for WRITE, one at a time, and every made-up
// name it may have left behind, each through one client, and prints "done <names>".
// With "sequence", it goes once through the life of a client, each step a change of the store:
// it makes a client, moves it to a fresh token, locks a name nobody used before (SEED names
// it), locks one of the witness's names; a second client of another thread waits for the new
// name (its wait object registered); the first unlocks both, the second gets the new name and
// gives it back, and both clients end; then prints "done".
// The kill-point test arms a fault point of this run (LATCHD_KILL_AT).
// With "records", it goes once through changes of the records' own tables, each of them made to
// grow: it makes a client that locks 14 names of one stripe (the stripe's map of records grows)
// and a name each of four other clients reads (that record's owner table grows), then locks a
// name that four clients of other threads queue for (its waiter table grows); its unlock hands
// over to the first waiter, each waiter's unlock to the next, and every client ends (its records
// erased); then prints "done". With "records-final", one client takes every name of that run
// for WRITE and gives it back, and prints "done <names>".
// The sweep's kill-point walk (KillPoints_test.cpp): with "hold", a keeper holds
// "swept/kept" ("ready") until its input ends; with "dead-client", a client holds
// "swept/held/SEED" while a client of another thread waits for "swept/kept", then "ready" (the
// walk kills it there); with "sweep", clients are made and dropped until no client of an
// ended process is registered (each registration pays its share of the sweep that takes them
// back), at most 64, then "done"; with "sweep-final", the same, and then no name a killed
// client held or waited for may still be held or waited for by anyone but the keeper: "done".
#include "ReuseWitness.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerResult.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace latchd;
using latchdtest::ReuseWitness;

namespace {

using Requests = LockManagerClientInterface::Requests;

constexpr int kMadeUpNames = 64;

std::string witnessName(int name) { return "storm/shared/" + std::to_string(name); }
std::string madeUpName(unsigned number) { return "storm/made/" + std::to_string(number); }

class Worker {
 public:
  Worker(ReuseWitness& witness, int slot, unsigned seed)
      : witness_(witness), slot_(slot), random_(seed) {
    witness_.enter(slot_, ::getpid());
  }

  void step() {
    auto client = createLockManagerClient();
    if (random_() % 3 == 0) client->createToken();
    if (random_() % 2 == 0) {
      Requests requests{{madeUpName(random_() % kMadeUpNames), EXCLUSIVE}};
      auto query = client->getLockQuery(requests, 0);
      if (query->tryLock("") == LOCKED && query->unlock() != UNLOCKED) witness_.countBadUnlock();
    }
    if (random_() % 2 == 0) {
      const int name = static_cast<int>(random_() % ReuseWitness::kNames);
      const int type = static_cast<int>(random_() % 4);
      auto query = client->getLockQuery(Requests{{witnessName(name), MultiLockTypes(type)}}, 0);
      if (query->lock("") != LOCKED) throw std::runtime_error("a blocking lock did not lock");
      witness_.publish(slot_, name, type, 1);
      witness_.compare(slot_);
      witness_.publish(slot_, name, type, -1);
      if (random_() % 2 == 0) {
        if (query->unlock() != UNLOCKED) witness_.countBadUnlock();
      } else {
        client->unlockAll();
      }
    }
    // The client ends here, with whatever it still holds.
  }

 private:
  ReuseWitness& witness_;
  int slot_;
  std::mt19937 random_;
};

// Every name the storm uses, taken for WRITE by one client and given back.
int takeEverything() {
  auto client = createLockManagerClient();
  int taken = 0;
  auto take = [&](const std::string& name) {
    auto query = client->getLockQuery(Requests{{name, EXCLUSIVE}}, 0);
    if (query->lock("") != LOCKED) throw std::runtime_error("cannot take " + name);
    if (query->unlock() != UNLOCKED) throw std::runtime_error("cannot give back " + name);
    ++taken;
  };
  for (int name = 0; name < ReuseWitness::kNames; ++name) take(witnessName(name));
  for (int name = 0; name < kMadeUpNames; ++name) take(madeUpName(static_cast<unsigned>(name)));
  return taken;
}

// ---- The records' kill-point walk ("records", "records-final"). ----

constexpr int kStripeNames = 14;
constexpr int kRecordClients = 4;

// Names that all fall on one stripe of the store (its stripes come from its own hash key, so a
// client of it is made first): more than a stripe's first array of slots holds.
std::vector<std::string> oneStripeNames() {
  latchd::Storage storage;
  const auto* container =
      storage.segment->find<SharedMultiLockContainer>(SharedMultiLockContainer::sharedName()).first;
  if (container == nullptr) throw std::runtime_error("no container in the store");
  std::vector<std::string> names;
  const uint32_t stripe = container->stripeOf("records/stripe/0");
  for (unsigned i = 0; names.size() < kStripeNames; ++i) {
    const std::string name = "records/stripe/" + std::to_string(i);
    if (container->stripeOf(name) == stripe) names.push_back(name);
  }
  return names;
}

const char kReadName[] = "records/read";
const char kQueueName[] = "records/queue";

void recordsRun() {
  using Query = std::shared_ptr<LockQueryInterface>;
  auto client = createLockManagerClient();
  std::vector<Query> held;
  for (const std::string& name : oneStripeNames()) {
    held.push_back(client->getLockQuery(Requests{{name, EXCLUSIVE}}, 0));
    if (held.back()->lock("") != LOCKED) throw std::runtime_error("cannot lock " + name);
  }
  std::vector<std::shared_ptr<LockManagerClientInterface>> readers;
  std::vector<Query> reads;
  for (int i = 0; i < kRecordClients; ++i) {
    readers.push_back(createLockManagerClient());
    reads.push_back(readers.back()->getLockQuery(Requests{{kReadName, PROTECTED_READ}}, 0));
    if (reads.back()->lock("") != LOCKED) throw std::runtime_error("a reader cannot lock");
  }
  auto queue = client->getLockQuery(Requests{{kQueueName, EXCLUSIVE}}, 0);
  if (queue->lock("") != LOCKED) throw std::runtime_error("cannot lock the queued name");
  std::vector<std::string> errors(kRecordClients);
  std::vector<std::thread> waiters;
  waiters.reserve(kRecordClients);
  for (int i = 0; i < kRecordClients; ++i) {
    waiters.emplace_back([i, &errors] {
      try {
        auto own = createLockManagerClient();
        auto wait = own->getLockQuery(Requests{{kQueueName, EXCLUSIVE}}, 0);
        if (wait->lock("") != LOCKED) errors[i] = "a waiter did not lock";
        if (wait->unlock() != UNLOCKED) errors[i] = "a waiter cannot unlock";
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool unlocked = queue->unlock() == UNLOCKED;
  for (std::thread& waiter : waiters) waiter.join();
  for (const std::string& error : errors)
    if (!error.empty()) throw std::runtime_error(error);
  for (Query& read : reads) unlocked = read->unlock() == UNLOCKED && unlocked;
  for (Query& name : held) unlocked = name->unlock() == UNLOCKED && unlocked;
  if (!unlocked) throw std::runtime_error("cannot unlock");
  reads.clear();
  readers.clear();
  held.clear();
  queue.reset();
  client.reset();
}

int recordsTakeEverything() {
  auto client = createLockManagerClient();
  std::vector<std::string> names = oneStripeNames();
  names.push_back(kReadName);
  names.push_back(kQueueName);
  for (const std::string& name : names) {
    auto query = client->getLockQuery(Requests{{name, EXCLUSIVE}}, 0);
    if (query->lock("") != LOCKED) throw std::runtime_error("cannot take " + name);
    if (query->unlock() != UNLOCKED) throw std::runtime_error("cannot give back " + name);
  }
  return static_cast<int>(names.size());
}

// What the stripes' indexes miss of the records' entries (0: nothing; a stripe a killed process
// left half-changed is repaired by the look).
std::size_t indexFaults() {
  latchd::Storage storage;
  auto* container =
      storage.segment->find<SharedMultiLockContainer>(SharedMultiLockContainer::sharedName()).first;
  return container ? container->indexFaults() : 0;
}

// ---- End of the records' kill-point walk. ----

// ---- The sweep's kill-point walk ("hold", "dead-client", "sweep", "sweep-final"). ----

const char kKeptName[] = "swept/kept";

bool processEnded(const std::string& id) {
  const pid_t pid = static_cast<pid_t>(std::atol(id.c_str()));
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Registrations made and dropped until none of an ended process is left, 64 at most; how many
// clients of ended processes were left then.
std::size_t sweepDeadClients() {
  std::size_t dead = 0;
  for (int i = 0; i < 64; ++i) {
    auto client = createLockManagerClient();
    dead = 0;
    for (const auto& [id, token] : client->clientsDump(true)) dead += processEnded(id);
    if (dead == 0) break;
  }
  return dead;
}

void holdKept() {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery(Requests{{kKeptName, EXCLUSIVE}}, 0);
  if (query->lock("") != LOCKED) throw std::runtime_error("cannot hold the kept name");
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

[[noreturn]] void deadClient(const std::string& seed) {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery(Requests{{"swept/held/" + seed, EXCLUSIVE}}, 0);
  if (query->lock("") != LOCKED) throw std::runtime_error("cannot lock a name of its own");
  auto waiting = createLockManagerClient();
  auto wait = waiting->getLockQuery(Requests{{kKeptName, EXCLUSIVE}}, 0);
  std::thread([wait] { wait->lock(""); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::cout << "ready" << std::endl;
  for (;;) ::pause();
}

void sweepFinal() {
  if (const std::size_t dead = sweepDeadClients())
    throw std::runtime_error(std::to_string(dead) + " clients of ended processes left");
  auto client = createLockManagerClient();
  for (const auto& [name, info] : client->locksDump(true)) {
    if (name.rfind("swept/", 0) != 0) continue;
    const std::size_t keeper = name == kKeptName ? 1 : 0;
    if (info.owners.size() != keeper || !info.awaiting.empty())
      throw std::runtime_error(name + " is still held or waited for by a killed client");
  }
}

// ---- End of the sweep's kill-point walk. ----

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  ReuseWitness* mapped = latchdtest::mapReuseWitness(argv[1]);
  if (mapped == nullptr) return 2;
  auto& witness = *mapped;
  const int slot = std::atoi(argv[2]);
  if (slot < 0 || slot >= ReuseWitness::kSlots) return 2;
  const auto seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const long operations = std::atol(argv[4]);
  const bool final = argc > 5 && std::strcmp(argv[5], "final") == 0;
  const bool sequence = argc > 5 && std::strcmp(argv[5], "sequence") == 0;
  try {
    if (argc > 5 && std::strcmp(argv[5], "records") == 0) {
      recordsRun();
      std::cout << "done" << std::endl;
      return 0;
    }
    if (argc > 5 && std::strcmp(argv[5], "hold") == 0) {
      holdKept();
      return 0;
    }
    if (argc > 5 && std::strcmp(argv[5], "dead-client") == 0) deadClient(argv[3]);
    if (argc > 5 && std::strcmp(argv[5], "sweep") == 0) {
      sweepDeadClients();
      std::cout << "done" << std::endl;
      return 0;
    }
    if (argc > 5 && std::strcmp(argv[5], "sweep-final") == 0) {
      sweepFinal();
      std::cout << "done" << std::endl;
      return 0;
    }
    if (argc > 5 && std::strcmp(argv[5], "records-final") == 0) {
      const int taken = recordsTakeEverything();
      if (const std::size_t missed = indexFaults()) {
        std::cout << "error: the indexes miss " << missed << " entries" << std::endl;
        return 1;
      }
      std::cout << "done " << taken << std::endl;
      return 0;
    }
    if (sequence) {
      auto client = createLockManagerClient();
      client->createToken();
      auto fresh =
          client->getLockQuery(Requests{{"storm/new/" + std::string(argv[3]), EXCLUSIVE}}, 0);
      if (fresh->lock("") != LOCKED) throw std::runtime_error("cannot lock a new name");
      auto known = client->getLockQuery(Requests{{witnessName(0), PROTECTED_READ}}, 0);
      if (known->lock("") != LOCKED) throw std::runtime_error("cannot lock a known name");
      // A waiter: it sleeps until the new name is given back (in the store's sleepers' record).
      auto second = createLockManagerClient();
      auto waited =
          second->getLockQuery(Requests{{"storm/new/" + std::string(argv[3]), EXCLUSIVE}}, 0);
      std::string waiterError;
      std::thread waiter([&] {
        try {
          if (waited->lock("") != LOCKED) waiterError = "the waiter did not lock";
          if (waited->unlock() != UNLOCKED) waiterError = "the waiter cannot unlock";
        } catch (const std::exception& e) {
          waiterError = e.what();
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const bool unlocked = known->unlock() == UNLOCKED && fresh->unlock() == UNLOCKED;
      waiter.join();
      if (!unlocked) throw std::runtime_error("cannot unlock");
      if (!waiterError.empty()) throw std::runtime_error(waiterError);
      waited.reset();
      second.reset();
      known.reset();
      fresh.reset();
      client.reset();
      std::cout << "done" << std::endl;
      return 0;
    }
    if (final) {
      const int taken = takeEverything();
      if (const std::size_t missed = indexFaults()) {
        std::cout << "error: the indexes miss " << missed << " entries" << std::endl;
        return 1;
      }
      std::cout << "done " << taken << std::endl;
      return 0;
    }
    Worker worker(witness, slot, seed);
    std::cout << "ready" << std::endl;
    for (long i = 0; i < operations; ++i) worker.step();
    std::cout << "done " << operations << std::endl;
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
