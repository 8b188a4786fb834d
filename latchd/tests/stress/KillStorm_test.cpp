// The store under processes killed at random: 16 workers (churn_worker.cpp) make and drop
// clients, tokens and names, and take names the witness watches, while workers are killed with
// SIGKILL every 5 to 15 ms (each replaced by a new one in its slot). Every survivor must go
// through all its steps without an error of the store, a signal or a hang; the witness must see
// no overlap of conflicting holds and no failed unlock; and a fresh process must then take
// every name. Bounded by counts: each worker makes a fixed number of steps, and a fixed number
// of kills is made.
#include "PhpStoreEnv.h"
#include "ReuseWitness.h"
#include "korvel/testing/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace latchd {

namespace {

using korvel::testing::ChildProcess;
using latchdtest::ReuseWitness;

constexpr int kStormWorkers = 16;

class KillStormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    witness_ = std::make_unique<latchdtest::ReuseWitnessFile>((store_.base() / "witness").string());
  }

  ReuseWitness& witness() { return **witness_; }

  // What went wrong, counted by kind ("error: <text>", "signal <n>", "hang", ...).
  using Failures = std::map<std::string, int>;

  // Runs the storm: `kills` kills, then every worker to its end, then the fresh taker.
  Failures run(int kills, long steps) {
    Failures failures;
    std::mt19937 random(
        static_cast<unsigned>(::getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::vector<std::unique_ptr<ChildProcess>> workers(kStormWorkers);
    auto spawn = [&](int slot) {
      workers[slot] = std::make_unique<ChildProcess>(
          LATCHD_CHURN_WORKER,
          std::vector<std::string>{witness_->path(), std::to_string(slot), std::to_string(random()),
                                   std::to_string(steps)});
      const std::string line = workers[slot]->readLine(30000);
      if (line != "ready") ++failures["start: " + line];
    };
    // A worker that ended by itself: its last line and its status tell how.
    auto collect = [&](int slot, int timeoutMs) {
      const std::string line = workers[slot]->readLine(timeoutMs);
      if (line == "<timeout>") {
        ++failures["hang"];
        workers[slot]->kill9(true);
        return;
      }
      const int status = workers[slot]->finish(10000);
      if (line.rfind("done", 0) == 0 && status == 0) return;
      if (status > 128)
        ++failures["signal " + std::to_string(status - 128)];
      else
        ++failures[line.rfind("error ", 0) == 0 ? line.substr(0, 80)
                                                : "exit " + std::to_string(status)];
    };
    for (int slot = 0; slot < kStormWorkers; ++slot) spawn(slot);
    int made = 0;
    while (made < kills) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 11));
      const int slot = static_cast<int>(random() % kStormWorkers);
      if (!ReuseWitness::running(workers[slot]->pid())) {
        collect(slot, 10000);
      } else {
        workers[slot]->kill9(true);
        ++made;
      }
      spawn(slot);
    }
    // Every survivor gets to its end within one bound for all of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (int slot = 0; slot < kStormWorkers; ++slot) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      collect(slot, std::max(1000, static_cast<int>(left.count())));
    }
    ChildProcess last(LATCHD_CHURN_WORKER,
                      std::vector<std::string>{witness_->path(), "0", "0", "0", "final"});
    const std::string line = last.readLine(60000);
    const int status = last.finish(10000);
    if (line.rfind("done", 0) != 0 || status != 0)
      ++failures["fresh taker: " + line + " (status " + std::to_string(status) + ")"];
    if (witness().overlaps.load() != 0)
      failures["overlaps"] += static_cast<int>(witness().overlaps.load());
    if (witness().badUnlocks.load() != 0)
      failures["unlocks not UNLOCKED"] += static_cast<int>(witness().badUnlocks.load());
    std::printf("%d workers x %ld steps, %d killed:", kStormWorkers, steps, made);
    for (const auto& [what, count] : failures) std::printf(" [%s] x%d", what.c_str(), count);
    std::printf("%s\n", failures.empty() ? " no failure" : "");
    std::fflush(stdout);
    return failures;
  }

  latchdtest::PhpStoreEnv store_{"storm"};
  std::unique_ptr<latchdtest::ReuseWitnessFile> witness_;
};

// LATCHD_STORM_KILLS and LATCHD_STORM_STEPS change the counts (100 kills, 60 steps a worker).
TEST_F(KillStormTest, SurvivorsGoOnWhateverTheKilledLeft) {
  const char* kills = std::getenv("LATCHD_STORM_KILLS");
  const char* steps = std::getenv("LATCHD_STORM_STEPS");
  const Failures failures = run(kills ? std::atoi(kills) : 100, steps ? std::atol(steps) : 60);
  EXPECT_TRUE(failures.empty());
}

}  // namespace

}  // namespace latchd
