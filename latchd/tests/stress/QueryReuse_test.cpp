// Exclusion with query objects used again after refusals: 8 workers (reuse_worker.cpp), each
// with one client, lock 5 names (3 on stripes of their own, 2 sharing one) with every lock type
// on a store whose deadlock detector searches every request, one request in three asking for
// more while holding, so that cycles form and requests are refused; a refused worker calls
// unlockAll() and keeps its query objects for later requests. A witness in shared memory counts
// the overlaps of conflicting holds the workers see and the unlocks of granted queries that did
// not answer UNLOCKED: both must stay 0, with and without workers killed at random. Bounded by
// counts: each worker makes a fixed number of requests, and a fixed number of kills is made.
//
// The storm: the same over 6 names, workers killed every few tens of milliseconds and, between
// them, processes killed while they hold the deadlock detector's lock word (the graph is made
// again after each); the witness also watches the workers' waits, and a cycle of live workers
// waiting for each other that lasts longer than a bound fails the run: every real deadlock is
// refused within about a second of its forming (its waiters ask again at least every second),
// whatever died before.
#include "PhpStoreEnv.h"
#include "ReuseWitness.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
constexpr int kStormOperations = 400;

// `alone` names whose stripes no other of them shares, and two on one stripe. The stripes are
// the store's own (its hash key): `container` is the store's.
std::vector<std::string> pickNames(const SharedMultiLockContainer& container, std::size_t alone) {
  std::vector<std::string> names;
  std::set<uint32_t> used;
  auto stripe = [&container](const std::string& name) { return container.stripeOf(name); };
  for (int i = 0; names.size() < alone; ++i) {
    const std::string name = "reuse/" + std::to_string(i);
    if (used.insert(stripe(name)).second) names.push_back(name);
  }
  for (int i = 100; names.size() < alone + 2; ++i) {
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
  int mends = 0;
  int64_t overlaps = 0;
  int64_t badUnlocks = 0;
  std::vector<std::string> failures;
  // The first cycle of live waiters that outlasted the bound, "" when none did.
  std::string lastingCycle;
};

// How a run goes: `kills` workers killed, one every `pauseMs` to 3 x `pauseMs`, and among those
// moments `mends` processes killed while they hold the detector's lock word; with `cycleBound`,
// a cycle of live waiters lasting that long fails the run.
struct Storm {
  int kills = 0;
  int mends = 0;
  int pauseMs = 100;
  std::size_t aloneNames = 3;
  long operations = kReuseOperations;
  std::chrono::milliseconds cycleBound{0};
};

// Watches the witness while the workers run: samples its cycles of live waiters, and when a
// slot stays on one with the same wait for longer than the bound, notes the cycle and kills
// every worker (their waits would otherwise last for good).
class CycleWatch {
 public:
  CycleWatch(ReuseWitness& witness, std::chrono::milliseconds bound)
      : witness_(witness), bound_(bound) {
    if (bound_.count() > 0) thread_ = std::thread([this] { watch(); });
  }
  ~CycleWatch() { stop(); }
  CycleWatch(const CycleWatch&) = delete;
  CycleWatch& operator=(const CycleWatch&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool failed() const { return failed_; }
  // Read after stop().
  const std::string& cycle() const { return cycle_; }

 private:
  void watch() {
    using Clock = std::chrono::steady_clock;
    // Per slot on a cycle: the serial of its wait and when it was first seen on one with it.
    std::map<int, std::pair<uint64_t, Clock::time_point>> seen;
    while (!stopping_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (failed_) {
        // Workers started since (in slots the storm refilled) go too.
        killAll();
        continue;
      }
      const std::map<int, uint64_t> now = witness_.onCycle();
      for (auto it = seen.begin(); it != seen.end();) {
        const auto found = now.find(it->first);
        it = found == now.end() || found->second != it->second.first ? seen.erase(it)
                                                                     : std::next(it);
      }
      for (const auto& [slot, serial] : now)
        seen.emplace(slot, std::make_pair(serial, Clock::now()));
      for (const auto& [slot, since] : seen) {
        if (Clock::now() - since.second < bound_) continue;
        cycle_ = describe(now);
        failed_ = true;
        killAll();
        break;
      }
    }
  }

  std::string describe(const std::map<int, uint64_t>& cycle) const {
    std::string text;
    for (const auto& [slot, serial] : cycle) {
      const auto& s = witness_.slots[slot];
      text +=
          "[slot " + std::to_string(slot) + " pid " + std::to_string(s.pid.load()) + " waits for";
      const uint32_t wanted = s.wanted.load();
      for (int name = 0; name < ReuseWitness::kNames; ++name)
        if ((wanted >> (4 * name)) & 0xfu)
          text += " " + std::to_string(name) + ":" +
                  std::to_string(((wanted >> (4 * name)) & 0xfu) - 1);
      text += ", holds";
      for (int name = 0; name < ReuseWitness::kNames; ++name)
        for (int type = 0; type < 4; ++type)
          if (s.held[name][type].load() > 0)
            text += " " + std::to_string(name) + ":" + std::to_string(type);
      text += "] ";
    }
    return text;
  }

  void killAll() {
    for (const auto& slot : witness_.slots) {
      const int32_t pid = slot.pid.load();
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  }

  ReuseWitness& witness_;
  std::chrono::milliseconds bound_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::string cycle_;
  std::thread thread_;
};

class QueryReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    witness_ = std::make_unique<latchdtest::ReuseWitnessFile>((store_.base() / "witness").string());
  }

  ReuseWitness& witness() { return **witness_; }

  // Runs the workers to their end through `storm` (each killed worker replaced by a new one in
  // its slot).
  ReuseOutcome run(const Storm& storm) {
    ReuseOutcome outcome;
    // Mapped while the workers run: the store, and the key its names' stripes come from, stay.
    LockManagerConfig::load();
    Storage storage;
    auto& container = *storage.segment->find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(storage.segment->get_segment_manager());
    const std::vector<std::string> names = pickNames(container, storm.aloneNames);
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::vector<std::unique_ptr<ChildProcess>> workers(kReuseWorkers);
    auto spawn = [&](int slot) {
      std::vector<std::string> args{witness_->path(), std::to_string(slot),
                                    std::to_string(random()), std::to_string(storm.operations)};
      args.insert(args.end(), names.begin(), names.end());
      workers[slot] = std::make_unique<ChildProcess>(LATCHD_REUSE_WORKER, args);
      const std::string line = workers[slot]->readLine(30000);
      if (line != "ready")
        outcome.failures.push_back("worker " + std::to_string(slot) + ": " + line);
    };
    for (int slot = 0; slot < kReuseWorkers; ++slot) spawn(slot);
    CycleWatch watch(witness(), storm.cycleBound);
    // The deaths in a random order: 'k' a worker, 'm' a holder of the detector's lock word.
    std::string deaths = std::string(storm.kills, 'k') + std::string(storm.mends, 'm');
    std::shuffle(deaths.begin(), deaths.end(), random);
    for (const char death : deaths) {
      if (watch.failed()) break;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(storm.pauseMs + random() % (2 * storm.pauseMs + 1)));
      if (death == 'm') {
        ChildProcess holder(LATCHD_REUSE_WORKER, {"hold-detector"});
        const std::string line = holder.readLine(30000);
        if (line != "held") outcome.failures.push_back("detector's holder: " + line);
        holder.kill9(true);
        ++outcome.mends;
        continue;
      }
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
    watch.stop();
    outcome.lastingCycle = watch.cycle();
    outcome.overlaps = witness().overlaps.load();
    outcome.badUnlocks = witness().badUnlocks.load();
    std::printf(
        "%d workers x %ld requests, %d killed, %d killed holding the detector: grants %ld, "
        "refusals %ld, overlaps %lld, unlocks of granted queries not UNLOCKED %lld%s%s\n",
        kReuseWorkers, storm.operations, outcome.kills, outcome.mends, outcome.grants,
        outcome.refusals, static_cast<long long>(outcome.overlaps),
        static_cast<long long>(outcome.badUnlocks),
        outcome.lastingCycle.empty() ? "" : ", a lasting cycle of live waiters: ",
        outcome.lastingCycle.c_str());
    std::fflush(stdout);
    return outcome;
  }

  // run(), again while a run made no refusal at all (a loaded machine may run the workers one
  // after another, so that no cycle forms), up to three runs; every run is checked.
  ReuseOutcome runUntilRefused(const Storm& storm) {
    ReuseOutcome outcome;
    for (int round = 0; round < 3; ++round) {
      outcome = run(storm);
      if (outcome.refusals > 0 || !outcome.failures.empty() || outcome.overlaps != 0 ||
          outcome.badUnlocks != 0 || !outcome.lastingCycle.empty())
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
  EXPECT_EQ("", o.lastingCycle);
  EXPECT_TRUE(o.failures.empty()) << o.failures.front();
  EXPECT_GT(o.refusals, 0);
  EXPECT_EQ(0, o.overlaps);
  EXPECT_EQ(0, o.badUnlocks);
}

TEST_F(QueryReuseTest, RefusedQueriesUsedAgainNeverOverlap) {
  expectExclusion(runUntilRefused(Storm{}));
}

TEST_F(QueryReuseTest, RefusedQueriesUsedAgainNeverOverlapWithWorkersKilled) {
  Storm storm;
  storm.kills = 6;
  expectExclusion(runUntilRefused(storm));
}

// LATCHD_CYCLE_STORM_KILLS changes the number of workers killed (12; half as many holders of
// the detector are killed besides). One run: a run without a deadlock at all (a loaded machine
// may run the workers one after another) passes as well, since what fails it is a cycle that
// lasts, or any loss of exclusion.
TEST_F(QueryReuseTest, LiveWorkersNeverStayInACycleWhateverDiedBefore) {
  const char* kills = std::getenv("LATCHD_CYCLE_STORM_KILLS");
  Storm storm;
  storm.kills = kills ? std::atoi(kills) : 12;
  storm.mends = storm.kills / 2;
  storm.pauseMs = 20;
  storm.aloneNames = 4;
  storm.operations = kStormOperations;
  storm.cycleBound = std::chrono::seconds(5);
  const ReuseOutcome o = run(storm);
  EXPECT_EQ("", o.lastingCycle);
  EXPECT_TRUE(o.failures.empty()) << o.failures.front();
  EXPECT_EQ(0, o.overlaps);
  EXPECT_EQ(0, o.badUnlocks);
}

}  // namespace

}  // namespace latchd
