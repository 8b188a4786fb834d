// Deterministic kills: the life of a client (churn_worker.cpp "sequence": a client made, a fresh
// token, a lock of a new name and of a known one, both unlocked, the client ended) run again
// and again, killed with SIGKILL at its first fault point, then its second, and so on, until a
// run gets through (FaultInjection.h: every change of the shared segment passes one). After
// every kill, a survivor goes through client lives of its own on the same store without an
// error, and a fresh process takes every name.
#include "PhpStoreEnv.h"
#include "ReuseWitness.h"
#include "korvel/testing/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace latchd {

namespace {

using korvel::testing::ChildProcess;
using latchdtest::ReuseWitness;

class KillPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    witnessFile_ = (store_.base() / "witness").string();
    std::ofstream(witnessFile_) << std::string(sizeof(ReuseWitness), '\0');
  }

  // Runs the worker in `mode`; its last line and status.
  std::string worker(const std::vector<std::string>& args, int* status) {
    ChildProcess child(LATCHD_CHURN_WORKER, args);
    std::string line = child.readLine(60000);
    if (line == "ready") line = child.readLine(60000);
    *status = child.finish(30000);
    return line;
  }

  latchdtest::PhpStoreEnv store_{"killpoints"};
  std::string witnessFile_;
};

TEST_F(KillPointsTest, EveryPointOfAClientsLifeLeavesTheStoreWhole) {
  // Every point by default; a stride (LATCHD_KILL_STRIDE) for a quicker pass.
  const char* strideText = std::getenv("LATCHD_KILL_STRIDE");
  const long stride = strideText && std::atol(strideText) > 0 ? std::atol(strideText) : 1;
  long point = 1;
  long killed = 0;
  for (;; point += stride) {
    ASSERT_LT(point, 100000) << "the sequence never got through";
    int status = 0;
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    const std::string line =
        worker({witnessFile_, "0", std::to_string(point), "0", "sequence"}, &status);
    ::unsetenv("LATCHD_KILL_AT");
    if (line == "done" && status == 0) break;
    ASSERT_EQ(128 + 9, status) << "point " << point << ": " << line;
    ++killed;
    // At once: a survivor's client life of its own, and a fresh process taking every name.
    ChildProcess survivor(LATCHD_CHURN_WORKER,
                          {witnessFile_, "1", std::to_string(point + 1000000), "0", "sequence"});
    ChildProcess taker(LATCHD_CHURN_WORKER, {witnessFile_, "2", "0", "0", "final"});
    const std::string survived = survivor.readLine(60000);
    const int survivorStatus = survivor.finish(30000);
    const std::string took = taker.readLine(60000);
    const int takerStatus = taker.finish(30000);
    ASSERT_TRUE(survived == "done" && survivorStatus == 0)
        << "after a kill at point " << point << ", a survivor: " << survived << " (status "
        << survivorStatus << ")";
    ASSERT_TRUE(took.rfind("done", 0) == 0 && takerStatus == 0)
        << "after a kill at point " << point << ", the fresh taker: " << took << " (status "
        << takerStatus << ")";
  }
  std::printf("a client's life passes %ld fault points; killed at %ld of them\n", point - 1,
              killed);
  EXPECT_GT(killed, 10);
}

// ---- The records' own tables under deterministic kills. ----
//
// churn_worker.cpp "records": a client's life whose changes make each of the container's tables
// grow (a stripe's map of records, a record's owners and its waiters), whose unlocks hand over
// from one waiter to the next, and whose clients' ends erase the records; killed at each of its
// fault points in turn. After every kill a survivor goes through the same life on the same
// names, and a fresh process takes every name the killed one held or waited for: a dead process
// is no holder, and what it left half-changed is whole for the next taker of the stripe.
TEST_F(KillPointsTest, EveryPointOfTheRecordsTablesLeavesTheStoreWhole) {
  const char* strideText = std::getenv("LATCHD_KILL_STRIDE");
  const long stride = strideText && std::atol(strideText) > 0 ? std::atol(strideText) : 1;
  long point = 1;
  long killed = 0;
  for (;; point += stride) {
    ASSERT_LT(point, 100000) << "the records' run never got through";
    int status = 0;
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    const std::string line = worker({witnessFile_, "0", "0", "0", "records"}, &status);
    ::unsetenv("LATCHD_KILL_AT");
    if (line == "done" && status == 0) break;
    ASSERT_EQ(128 + 9, status) << "point " << point << ": " << line;
    ++killed;
    ChildProcess survivor(LATCHD_CHURN_WORKER, {witnessFile_, "1", "0", "0", "records"});
    ChildProcess taker(LATCHD_CHURN_WORKER, {witnessFile_, "2", "0", "0", "records-final"});
    const std::string survived = survivor.readLine(60000);
    const int survivorStatus = survivor.finish(30000);
    const std::string took = taker.readLine(60000);
    const int takerStatus = taker.finish(30000);
    ASSERT_TRUE(survived == "done" && survivorStatus == 0)
        << "after a kill at point " << point << ", a survivor: " << survived << " (status "
        << survivorStatus << ")";
    ASSERT_TRUE(took.rfind("done", 0) == 0 && takerStatus == 0)
        << "after a kill at point " << point << ", the fresh taker: " << took << " (status "
        << takerStatus << ")";
  }
  std::printf("the records' run passes %ld fault points; killed at %ld of them\n", point - 1,
              killed);
  EXPECT_GT(killed, 100);
}

// ---- End of the records' tables under deterministic kills. ----

// ---- The deadlock detector's walk -----------------------------------------------------------
// The same walk over deadlock_worker.cpp's "sequence" on a store whose detector searches every
// request: a contended lock (a wait edge made, then granted), a refused deadlock and the end
// of two clients, killed at each of its fault points in turn, those inside the detector's
// graph and its lock included. After every kill, a survivor goes through the same sequence on
// names of its own (its deadlock found, its waits granted, nothing refused that is no
// deadlock), and a fresh process takes the killed run's names. A keeper maps the store all
// along: without it the killed worker would be the store's last user, and the next process
// would make the store again, fresh, never meeting what the kill left.

class DetectorKillPointsTest : public ::testing::Test {
 protected:
  static std::string worker(const std::vector<std::string>& args, int* status) {
    ChildProcess child(LATCHD_DEADLOCK_WORKER, args);
    std::string line = child.readLine(60000);
    *status = child.finish(30000);
    return line;
  }

  latchdtest::PhpStoreEnv store_{"dlkillpoints", "[deadlock]\ncheck_period=1\n"};
};

TEST_F(DetectorKillPointsTest, EveryPointOfADeadlockLeavesTheStoreWhole) {
  const char* strideText = std::getenv("LATCHD_KILL_STRIDE");
  const long stride = strideText && std::atol(strideText) > 0 ? std::atol(strideText) : 1;
  ChildProcess keeper(LATCHD_DEADLOCK_WORKER, {"dl/keeper", "keep"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  long point = 1;
  long killed = 0;
  for (;; point += stride) {
    ASSERT_LT(point, 100000) << "the sequence never got through";
    int status = 0;
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    const std::string line = worker({"dl/killed", "sequence"}, &status);
    ::unsetenv("LATCHD_KILL_AT");
    if (line == "done" && status == 0) break;
    ASSERT_EQ(128 + 9, status) << "point " << point << ": " << line;
    ++killed;
    ChildProcess survivor(LATCHD_DEADLOCK_WORKER, {"dl/survivor", "sequence"});
    ChildProcess taker(LATCHD_DEADLOCK_WORKER, {"dl/killed", "final"});
    const std::string survived = survivor.readLine(60000);
    const int survivorStatus = survivor.finish(30000);
    const std::string took = taker.readLine(60000);
    const int takerStatus = taker.finish(30000);
    ASSERT_TRUE(survived == "done" && survivorStatus == 0)
        << "after a kill at point " << point << ", a survivor: " << survived << " (status "
        << survivorStatus << ")";
    ASSERT_TRUE(took == "done" && takerStatus == 0)
        << "after a kill at point " << point << ", the fresh taker: " << took << " (status "
        << takerStatus << ")";
  }
  std::printf("a deadlock's life passes %ld fault points; killed at %ld of them\n", point - 1,
              killed);
  EXPECT_GT(killed, 10);
  keeper.closeInput();
  EXPECT_EQ(0, keeper.finish(30000));
}

// Kills among racing processes: rounds of four deadlock sequences at once on a kept store, one
// of them killed at a fault point drawn at random (inside the graph, its lock, the takeover of
// another's or the mending after one, while the others use them). The other three end their
// sequences (each its deadlock found once and its waits granted), and a fresh process takes
// the killed one's names.
TEST_F(DetectorKillPointsTest, RacingSequencesGoOnWhicheverIsKilled) {
  ChildProcess keeper(LATCHD_DEADLOCK_WORKER, {"dl/keeper", "keep"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  std::mt19937 random(20261218);
  constexpr int kRounds = 30;
  constexpr int kRacers = 4;
  for (int round = 0; round < kRounds; ++round) {
    const int victim = static_cast<int>(random() % kRacers);
    const long point = 1 + static_cast<long>(random() % 520);
    std::vector<std::unique_ptr<ChildProcess>> racers;
    for (int i = 0; i < kRacers; ++i) {
      if (i == victim) ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
      racers.push_back(std::make_unique<ChildProcess>(
          LATCHD_DEADLOCK_WORKER,
          std::vector<std::string>{"dl/race/" + std::to_string(i), "sequence"}));
      ::unsetenv("LATCHD_KILL_AT");
    }
    for (int i = 0; i < kRacers; ++i) {
      const std::string line = racers[i]->readLine(60000);
      const int status = racers[i]->finish(30000);
      if (i == victim && status == 128 + 9) continue;
      ASSERT_TRUE(line == "done" && status == 0)
          << "round " << round << ", racer " << i << (i == victim ? " (armed at " : " (") << point
          << "): " << line << " (status " << status << ")";
    }
    ChildProcess taker(LATCHD_DEADLOCK_WORKER, {"dl/race/" + std::to_string(victim), "final"});
    const std::string took = taker.readLine(60000);
    ASSERT_TRUE(took == "done" && taker.finish(30000) == 0)
        << "round " << round << ", the fresh taker: " << took;
  }
  keeper.closeInput();
  EXPECT_EQ(0, keeper.finish(30000));
}

// The client's life of the first walk again, on a store that a keeper maps all along (it
// builds none of the store's records): there the killed worker is never the store's last user,
// and what each kill leaves (a record half-built, a table half-changed) is what the survivor
// and the fresh taker meet.
class KeptStoreKillPointsTest : public KillPointsTest {};

TEST_F(KeptStoreKillPointsTest, EveryPointOfAClientsLifeLeavesTheKeptStoreWhole) {
  const char* strideText = std::getenv("LATCHD_KILL_STRIDE");
  const long stride = strideText && std::atol(strideText) > 0 ? std::atol(strideText) : 1;
  ChildProcess keeper(LATCHD_DEADLOCK_WORKER, {"kept/keeper", "keep"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  long point = 1;
  long killed = 0;
  for (;; point += stride) {
    ASSERT_LT(point, 100000) << "the sequence never got through";
    int status = 0;
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    const std::string line =
        worker({witnessFile_, "0", std::to_string(point), "0", "sequence"}, &status);
    ::unsetenv("LATCHD_KILL_AT");
    if (line == "done" && status == 0) break;
    ASSERT_EQ(128 + 9, status) << "point " << point << ": " << line;
    ++killed;
    ChildProcess survivor(LATCHD_CHURN_WORKER,
                          {witnessFile_, "1", std::to_string(point + 1000000), "0", "sequence"});
    ChildProcess taker(LATCHD_CHURN_WORKER, {witnessFile_, "2", "0", "0", "final"});
    const std::string survived = survivor.readLine(60000);
    const int survivorStatus = survivor.finish(30000);
    const std::string took = taker.readLine(60000);
    const int takerStatus = taker.finish(30000);
    ASSERT_TRUE(survived == "done" && survivorStatus == 0)
        << "after a kill at point " << point << ", a survivor: " << survived << " (status "
        << survivorStatus << ")";
    ASSERT_TRUE(took.rfind("done", 0) == 0 && takerStatus == 0)
        << "after a kill at point " << point << ", the fresh taker: " << took << " (status "
        << takerStatus << ")";
  }
  std::printf("a client's life in a kept store passes %ld fault points; killed at %ld of them\n",
              point - 1, killed);
  EXPECT_GT(killed, 10);
  keeper.closeInput();
  EXPECT_EQ(0, keeper.finish(30000));
}

}  // namespace

}  // namespace latchd
