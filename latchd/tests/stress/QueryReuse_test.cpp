// Exclusion with query objects used again after refusals: 8 workers (reuse_worker.cpp), each
// with one client, lock 5 names (3 on stripes of their own, 2 sharing one) with every lock type
// on a store whose deadlock detector searches every request, one request in three asking for
// more while holding, so that cycles form and requests are refused; a refused worker calls
// unlockAll() and keeps its query objects for later requests. A witness in shared memory counts
// the overlaps of conflicting holds the workers see and the unlocks of granted queries that did
// not answer UNLOCKED: both must stay 0, with and without workers killed at random. Bounded by
// counts: each worker makes a fixed number of requests, and a fixed number of kills is made.
#include "PhpStoreEnv.h"
#include "ReuseWitness.h"
#include "korvel/testing/ChildProcess.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace latchd {

namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;
using latchdtest::ReuseWitness;

constexpr int kReuseWorkers = 8;
constexpr int kReuseOperations = 1500;

// Five names: three whose stripes no other of them shares, and two on one stripe.
std::vector<std::string> pickNames() {
  std::vector<std::string> names;
  std::set<uint32_t> used;
  auto stripe = [](const std::string& name) {
    return SharedMultiLockContainer::ContainerLock::stripeOf(name);
  };
  for (int i = 0; names.size() < 3; ++i) {
    const std::string name = "reuse/" + std::to_string(i);
    if (used.insert(stripe(name)).second) names.push_back(name);
  }
  for (int i = 100; names.size() < 5; ++i) {
    const std::string first = "reuse/" + std::to_string(i);
    if (used.count(stripe(first))) continue;
    for (int j = i + 1; j < i + 2000; ++j) {
      const std::string second = "reuse/" + std::to_string(j);
      if (stripe(second) != stripe(first)) continue;
      names.push_back(first);
      names.push_back(second);
      break;
    }
  }
  return names;
}

struct ReuseOutcome {
  long grants = 0;
  long refusals = 0;
  int kills = 0;
  int64_t overlaps = 0;
  int64_t badUnlocks = 0;
  std::vector<std::string> failures;
};

class QueryReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    witness_ = std::make_unique<latchdtest::ReuseWitnessFile>((store_.base() / "witness").string());
  }

  ReuseWitness& witness() { return **witness_; }

  // Runs the workers to their end; kills `kills` of them at random moments on the way (each
  // replaced by a new worker in its slot).
  ReuseOutcome run(int kills) {
    ReuseOutcome outcome;
    const std::vector<std::string> names = pickNames();
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::vector<std::unique_ptr<ChildProcess>> workers(kReuseWorkers);
    auto spawn = [&](int slot) {
      std::vector<std::string> args{witness_->path(), std::to_string(slot),
                                    std::to_string(random()), std::to_string(kReuseOperations)};
      args.insert(args.end(), names.begin(), names.end());
      workers[slot] = std::make_unique<ChildProcess>(LATCHD_REUSE_WORKER, args);
      const std::string line = workers[slot]->readLine(30000);
      if (line != "ready")
        outcome.failures.push_back("worker " + std::to_string(slot) + ": " + line);
    };
    for (int slot = 0; slot < kReuseWorkers; ++slot) spawn(slot);
    while (outcome.kills < kills) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
      const int slot = static_cast<int>(random() % kReuseWorkers);
      workers[slot]->kill9(true);
      ++outcome.kills;
      spawn(slot);
    }
    for (int slot = 0; slot < kReuseWorkers; ++slot) {
      const std::string line = workers[slot]->readLine(240000);
      long grants = 0, refusals = 0;
      if (std::sscanf(line.c_str(), "done %ld %ld", &grants, &refusals) != 2)
        outcome.failures.push_back("worker " + std::to_string(slot) + ": " + line);
      outcome.grants += grants;
      outcome.refusals += refusals;
      const int status = workers[slot]->finish(10000);
      if (status != 0)
        outcome.failures.push_back("worker " + std::to_string(slot) + ": exit " +
                                   std::to_string(status));
    }
    outcome.overlaps = witness().overlaps.load();
    outcome.badUnlocks = witness().badUnlocks.load();
    std::printf(
        "%d workers x %d requests, %d killed: grants %ld, refusals %ld, overlaps %lld, unlocks "
        "of granted queries not UNLOCKED %lld\n",
        kReuseWorkers, kReuseOperations, outcome.kills, outcome.grants, outcome.refusals,
        static_cast<long long>(outcome.overlaps), static_cast<long long>(outcome.badUnlocks));
    std::fflush(stdout);
    return outcome;
  }

  // run(), again while a run made no refusal at all (a loaded machine may run the workers one
  // after another, so that no cycle forms), up to three runs; every run is checked.
  ReuseOutcome runUntilRefused(int kills) {
    ReuseOutcome outcome;
    for (int round = 0; round < 3; ++round) {
      outcome = run(kills);
      if (outcome.refusals > 0 || !outcome.failures.empty() || outcome.overlaps != 0 ||
          outcome.badUnlocks != 0)
        break;
    }
    return outcome;
  }

  latchdtest::PhpStoreEnv store_{"reuse", "[deadlock]\ncheck_period=1\n"};
  std::unique_ptr<latchdtest::ReuseWitnessFile> witness_;
};

// Both runs must make the case they are about (requests refused as deadlocks) and see neither
// an overlap nor a failed unlock.
void expectExclusion(const ReuseOutcome& o) {
  EXPECT_TRUE(o.failures.empty()) << o.failures.front();
  EXPECT_GT(o.refusals, 0);
  EXPECT_EQ(0, o.overlaps);
  EXPECT_EQ(0, o.badUnlocks);
}

TEST_F(QueryReuseTest, RefusedQueriesUsedAgainNeverOverlap) { expectExclusion(runUntilRefused(0)); }

TEST_F(QueryReuseTest, RefusedQueriesUsedAgainNeverOverlapWithWorkersKilled) {
  expectExclusion(runUntilRefused(6));
}

}  // namespace

}  // namespace latchd
