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
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace latchd {

namespace {

using korvel::testing::ChildProcess;
using latchdtest::ReuseWitness;

// A walk: the run `killed` (its arguments for the point it is armed at) started with
// LATCHD_KILL_AT at its first fault point, then its second, and so on (LATCHD_KILL_STRIDE for a
// quicker pass), until a run gets through. After every kill, at once, a survivor (`survivor`'s
// arguments) goes on with a life of its own and a fresh process (`taker`) takes every name:
// both must end with "done". `points`: how many points the run passes; `kills`: how many runs
// were killed. With `prepare`, a process with those arguments is started before every run and
// killed with SIGKILL once it says "ready", leaving what it made for the run to meet.
struct KillWalk {
  const char* program;
  std::function<std::vector<std::string>(long point)> killed, survivor;
  std::vector<std::string> taker;
  std::function<std::vector<std::string>(long point)> prepare = nullptr;
};

void walkKillPoints(const KillWalk& walk, long* points, long* kills) {
  const char* strideText = std::getenv("LATCHD_KILL_STRIDE");
  const long stride = strideText && std::atol(strideText) > 0 ? std::atol(strideText) : 1;
  *kills = 0;
  for (long point = 1;; point += stride) {
    *points = point - 1;
    ASSERT_LT(point, 100000) << "the run never got through";
    if (walk.prepare) {
      ChildProcess prepared(walk.program, walk.prepare(point));
      ASSERT_EQ("ready", prepared.readLine(60000)) << "point " << point << ": the prepared run";
      prepared.kill9(true);
    }
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    ChildProcess run(walk.program, walk.killed(point));
    ::unsetenv("LATCHD_KILL_AT");
    std::string line = run.readLine(60000);
    if (line == "ready") line = run.readLine(60000);
    const int status = run.finish(30000);
    if (line == "done" && status == 0) return;
    ASSERT_EQ(128 + 9, status) << "point " << point << ": " << line;
    ++*kills;
    ChildProcess survivor(walk.program, walk.survivor(point));
    ChildProcess taker(walk.program, walk.taker);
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
}

class KillPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    witnessFile_ = (store_.base() / "witness").string();
    std::ofstream(witnessFile_) << std::string(sizeof(ReuseWitness), '\0');
  }

  // churn_worker.cpp's "sequence": a client's life killed, a survivor's own, and a taker of
  // every name.
  KillWalk clientLife() const {
    return {LATCHD_CHURN_WORKER,
            [this](long point) {
              return std::vector<std::string>{witnessFile_, "0", std::to_string(point), "0",
                                              "sequence"};
            },
            [this](long point) {
              return std::vector<std::string>{witnessFile_, "1", std::to_string(point + 1000000),
                                              "0", "sequence"};
            },
            {witnessFile_, "2", "0", "0", "final"}};
  }

  latchdtest::PhpStoreEnv store_{"killpoints"};
  std::string witnessFile_;
};

TEST_F(KillPointsTest, EveryPointOfAClientsLifeLeavesTheStoreWhole) {
  long points = 0, kills = 0;
  walkKillPoints(clientLife(), &points, &kills);
  std::printf("a client's life passes %ld fault points; killed at %ld of them\n", points, kills);
  EXPECT_GT(kills, 10);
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
  long points = 0, kills = 0;
  walkKillPoints({LATCHD_CHURN_WORKER,
                  [this](long) {
                    return std::vector<std::string>{witnessFile_, "0", "0", "0", "records"};
                  },
                  [this](long) {
                    return std::vector<std::string>{witnessFile_, "1", "0", "0", "records"};
                  },
                  {witnessFile_, "2", "0", "0", "records-final"}},
                 &points, &kills);
  std::printf("the records' run passes %ld fault points; killed at %ld of them\n", points, kills);
  EXPECT_GT(kills, 100);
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
  latchdtest::PhpStoreEnv store_{"dlkillpoints", "[deadlock]\ncheck_period=1\n"};
};

TEST_F(DetectorKillPointsTest, EveryPointOfADeadlockLeavesTheStoreWhole) {
  ChildProcess keeper(LATCHD_DEADLOCK_WORKER, {"dl/keeper", "keep"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  long points = 0, kills = 0;
  walkKillPoints({LATCHD_DEADLOCK_WORKER,
                  [](long) {
                    return std::vector<std::string>{"dl/killed", "sequence"};
                  },
                  [](long) {
                    return std::vector<std::string>{"dl/survivor", "sequence"};
                  },
                  {"dl/killed", "final"}},
                 &points, &kills);
  std::printf("a deadlock's life passes %ld fault points; killed at %ld of them\n", points, kills);
  EXPECT_GT(kills, 10);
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
  ChildProcess keeper(LATCHD_DEADLOCK_WORKER, {"kept/keeper", "keep"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  long points = 0, kills = 0;
  walkKillPoints(clientLife(), &points, &kills);
  std::printf("a client's life in a kept store passes %ld fault points; killed at %ld of them\n",
              points, kills);
  EXPECT_GT(kills, 10);
  keeper.closeInput();
  EXPECT_EQ(0, keeper.finish(30000));
}

}  // namespace

}  // namespace latchd

namespace latchd {

namespace {

// ---- The sweep of clients whose process ended, under deterministic kills. ----
//
// Before every run a client is killed holding a name of its own while a client of its process
// waits for a name a keeper holds (churn_worker.cpp "dead-client"); the run makes clients until
// their registrations' sweep has taken back every client of an ended process ("sweep"), killed
// at each of its fault points in turn: inside the release of the dead client's locks and
// waits, between that and its removal, the cursor's move, and the registrations themselves.
// After every kill a survivor sweeps again, and a fresh process finds, after a bounded number
// of registrations, no client of an ended process and nothing held or waited for by one.
TEST_F(KeptStoreKillPointsTest, EveryPointOfTheSweepOfDeadClientsLeavesTheStoreWhole) {
  ChildProcess keeper(LATCHD_CHURN_WORKER, {witnessFile_, "0", "0", "0", "hold"});
  ASSERT_EQ("ready", keeper.readLine(60000));
  long points = 0, kills = 0;
  walkKillPoints({LATCHD_CHURN_WORKER,
                  [this](long) {
                    return std::vector<std::string>{witnessFile_, "1", "0", "0", "sweep"};
                  },
                  [this](long) {
                    return std::vector<std::string>{witnessFile_, "2", "0", "0", "sweep"};
                  },
                  {witnessFile_, "3", "0", "0", "sweep-final"},
                  [this](long point) {
                    return std::vector<std::string>{witnessFile_, "4", std::to_string(point), "0",
                                                    "dead-client"};
                  }},
                 &points, &kills);
  std::printf("the sweep of a dead client passes %ld fault points; killed at %ld of them\n", points,
              kills);
  EXPECT_GT(kills, 10);
  keeper.closeInput();
  EXPECT_EQ(0, keeper.finish(30000));
}

}  // namespace

}  // namespace latchd
