#include "deadlock_detector/DeadlockDetector.h"

#include "StoreTestEnv.h"
#include "deadlock_detector/ContainerDetectorPort.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/DeadlockException.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace latchd {

namespace {

using privatestore::Child;
using privatestore::LogCapture;

const char kCycleXY[] =
    "{RESOURSE X -> TOKEN B}:exclusive()[1]\n"
    "{TOKEN B -> RESOURSE Y}:exclusive()[1]\n"
    "{RESOURSE Y -> TOKEN A}:exclusive()[1]\n"
    "{TOKEN A -> RESOURSE X}:exclusive()[1]\n";

class DetectorTest : public privatestore::StoreTest {
 protected:
  static void periods(int check, int clear) {
    LockManagerConfig config;
    config.set("deadlock.check_period", std::to_string(check));
    config.set("deadlock.clear_period", std::to_string(clear));
  }
  // A detector of its own in the test's segment, built with the given periods.
  DeadlockDetector& detector(int check, int clear) {
    periods(check, clear);
    static int serial = 0;
    auto& segment = *storage().segment;
    const std::string name = "detector" + std::to_string(++serial);
    return *segment.find_or_construct<DeadlockDetector>(name.c_str())(
        segment.get_segment_manager());
  }
  SharedMultiLockContainer& container(int check, int clear) {
    periods(check, clear);
    auto& segment = *storage().segment;
    return *segment.find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(segment.get_segment_manager());
  }

  static std::vector<std::string> names(const DeadlockDetector& d) {
    std::vector<std::string> out;
    for (const auto& v : d.vertices) out.emplace_back(v.name.data(), v.name.size());
    return out;
  }
  static const DeadlockDetector::Edge* edge(const DeadlockDetector& d, int from, int to,
                                            MultiLockTypes type) {
    for (const auto& e : d.vertices.at(from).edges)
      if (e.to == to && e.type == type) return &e;
    return nullptr;
  }
  static std::vector<std::string> notes(const DeadlockDetector::Edge& e) {
    std::vector<std::string> out;
    for (const auto& n : e.notes) out.emplace_back(n.data(), n.size());
    return out;
  }

  // A holds X and waits for Y, B holds Y and waits for X, with the given types.
  static void crossing(DeadlockDetector& d, MultiLockTypes heldA, MultiLockTypes heldB,
                       MultiLockTypes waitA, MultiLockTypes waitB) {
    d.request("X", "A", heldA, "", false);
    d.acquire("X", "A", heldA);
    d.request("Y", "B", heldB, "", false);
    d.acquire("Y", "B", heldB);
    d.request("Y", "A", waitA, "", false);
    d.request("X", "B", waitB, "", false);
  }
};

TEST_F(DetectorTest, OffDetectorDoesNothing) {
  for (int period : {0, -3}) {
    DeadlockDetector& d = detector(period, 1);
    LogCapture log(DeadlockDetector::logger());
    EXPECT_NO_THROW(d.request("r", "t", EXCLUSIVE, "", false));
    EXPECT_NO_THROW(d.acquire("never", "seen", EXCLUSIVE));
    EXPECT_NO_THROW(d.decline("never", "seen", EXCLUSIVE));
    EXPECT_NO_THROW(d.release("never", "seen", EXCLUSIVE));
    EXPECT_TRUE(d.vertices.empty());
    EXPECT_TRUE(d.vertexIndex.empty());
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(DetectorTest, SettingsAreReadOnceWhenTheRecordIsBuilt) {
  struct Case {
    const char* check;
    const char* clear;
    int32_t checkPeriod;
    int32_t clearPeriod;
  } cases[] = {{"4", "2", 4, 2}, {" 7 ", "x", 7, 0}, {"1.5", "", 0, 0}, {"abc", "3", 0, 3}};
  for (const Case& c : cases) {
    LockManagerConfig config;
    config.set("deadlock.check_period", c.check);
    config.set("deadlock.clear_period", c.clear);
    static int serial = 0;
    auto& segment = *storage().segment;
    auto* d = segment.construct<DeadlockDetector>(("settings" + std::to_string(++serial)).c_str())(
        segment.get_segment_manager());
    EXPECT_EQ(c.checkPeriod, d->checkPeriod) << c.check;
    EXPECT_EQ(c.clearPeriod, d->clearPeriod) << c.clear;
    EXPECT_EQ(-1, d->cycleStart);
    config.set("deadlock.check_period", "99");
    EXPECT_EQ(c.checkPeriod, d->checkPeriod);
  }
}

TEST_F(DetectorTest, RequestsMakeVerticesAndOneWaitEdgePerType) {
  DeadlockDetector& d = detector(100, 0);
  d.request("R", "T", EXCLUSIVE, "n1", false);
  ASSERT_EQ((std::vector<std::string>{"R", "T"}), names(d));
  EXPECT_EQ(DeadlockDetector::Resource, d.vertices[0].type);
  EXPECT_EQ(DeadlockDetector::Token, d.vertices[1].type);
  d.request("R", "T", EXCLUSIVE, "n2", false);
  ASSERT_EQ(1u, d.vertices[0].edges.size());
  const auto* wait = edge(d, 0, 1, EXCLUSIVE);
  ASSERT_NE(nullptr, wait);
  EXPECT_EQ(1, wait->count);
  EXPECT_EQ((std::vector<std::string>{"n1", "n2"}), notes(*wait));
  d.request("R", "T", PROTECTED_READ, "", false);
  EXPECT_EQ(2u, d.vertices[0].edges.size());
  // A resource named like a token is that token's vertex, and stays a token.
  d.request("T", "U", EXCLUSIVE, "", false);
  ASSERT_EQ((std::vector<std::string>{"R", "T", "U"}), names(d));
  EXPECT_EQ(DeadlockDetector::Token, d.vertices[1].type);
  EXPECT_NE(nullptr, edge(d, 1, 2, EXCLUSIVE));
  EXPECT_EQ(2, d.vertexIndex.find(std::string_view("U"))->second);
}

TEST_F(DetectorTest, RemoveEdgeCountsDownAndRefusesUnknownEdges) {
  DeadlockDetector& d = detector(100, 0);
  d.addEdge("R", DeadlockDetector::Resource, "T", EXCLUSIVE).count = 3;
  d.removeEdge("R", "T", EXCLUSIVE);
  EXPECT_EQ(2, edge(d, 0, 1, EXCLUSIVE)->count);
  struct Case {
    const char* first;
    const char* second;
    MultiLockTypes type;
  } cases[] = {{"R", "T", PROTECTED_READ},
               {"R", "nobody", EXCLUSIVE},
               {"ghost", "T", EXCLUSIVE},
               {"T", "R", EXCLUSIVE}};
  for (const Case& c : cases) {
    try {
      d.removeEdge(c.first, c.second, c.type);
      ADD_FAILURE() << c.first << " -> " << c.second;
    } catch (const DeadlockDetector::UnknownEdgeException& e) {
      EXPECT_EQ(std::string("Error: unknown edge ") + c.first + " -> " + c.second, e.what());
    }
  }
  EXPECT_EQ(2, edge(d, 0, 1, EXCLUSIVE)->count);
  d.removeEdge("R", "T", EXCLUSIVE);
  d.removeEdge("R", "T", EXCLUSIVE);
  EXPECT_TRUE(d.vertices[0].edges.empty());
  EXPECT_EQ(2u, d.vertices.size());
}

TEST_F(DetectorTest, AcquireTurnsTheWaitIntoAHoldThatReleasesCountDown) {
  DeadlockDetector& d = detector(100, 0);
  d.request("R", "T", EXCLUSIVE, "a", false);
  d.request("R", "T", EXCLUSIVE, "b", false);
  d.acquire("R", "T", EXCLUSIVE);
  EXPECT_TRUE(d.vertices[0].edges.empty());
  const auto* hold = edge(d, 1, 0, EXCLUSIVE);
  ASSERT_NE(nullptr, hold);
  EXPECT_EQ(1, hold->count);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), notes(*hold));
  // A grant without a pending request still counts.
  d.acquire("R", "T", EXCLUSIVE);
  EXPECT_EQ(2, edge(d, 1, 0, EXCLUSIVE)->count);
  d.release("R", "T", EXCLUSIVE);
  EXPECT_EQ(1, edge(d, 1, 0, EXCLUSIVE)->count);
  d.release("R", "T", EXCLUSIVE);
  // Nothing leaves or enters either vertex any more: both stay, idle, for the next request of
  // their names, and the graph prints nothing.
  EXPECT_EQ((std::vector<std::string>{"R", "T"}), names(d));
  for (const auto& vertex : d.vertices) {
    EXPECT_TRUE(vertex.edges.empty());
    EXPECT_EQ(0, vertex.incoming);
  }
  EXPECT_EQ("", d.graphToString());

  const std::vector<std::pair<std::function<void()>, std::string>> failures = {
      {[&] { d.release("R", "T", EXCLUSIVE); }, "Error: unknown edge T -> R"},
      {[&] { d.decline("R", "T", EXCLUSIVE); }, "Error: unknown edge R -> T"},
      {[&] { d.acquire("Q", "T", EXCLUSIVE); }, "Error: unknown edge Q -> T"},
  };
  for (const auto& failure : failures) {
    try {
      failure.first();
      ADD_FAILURE() << failure.second;
    } catch (const DeadlockDetector::UnknownEdgeException& e) {
      EXPECT_EQ(failure.second, e.what());
    }
  }
  EXPECT_EQ(2u, d.vertices.size());
  EXPECT_EQ(0u, d.mutex.owner());
  // A clear drops the idle vertices.
  d.clear();
  EXPECT_TRUE(d.vertices.empty());
  EXPECT_TRUE(d.vertexIndex.empty());
}

TEST_F(DetectorTest, OperationsLogOnTheirOwnLogger) {
  DeadlockDetector& d = detector(100, 0);
  LogCapture log(DeadlockDetector::logger());
  d.request("res", "tok", CONCURRENT_WRITE, "", false);
  d.acquire("res", "tok", CONCURRENT_WRITE);
  d.request("res", "tok", PROTECTED_READ, "", false);
  d.decline("res", "tok", PROTECTED_READ);
  d.release("res", "tok", CONCURRENT_WRITE);
  const std::string p = "[Deadlock Detector] Process tok ";
  EXPECT_EQ((std::vector<std::string>{
                p + "requesting concurrent write lock on res",
                p + "requested concurrent write lock on res",
                p + "acquiring concurrent write lock on res",
                p + "acquired concurrent write lock on res",
                p + "requesting protected read lock on res",
                p + "requested protected read lock on res",
                p + "declining protected read lock on res",
                p + "declined protected read lock on res",
                p + "releasing concurrent write lock on res",
                p + "released concurrent write lock on res",
            }),
            log.lines());
}

TEST_F(DetectorTest, SearchRunsEveryCheckPeriodRequests) {
  DeadlockDetector& d = detector(3, 0);
  LogCapture log(DeadlockDetector::logger());
  auto searches = [&] {
    int n = 0;
    for (const auto& line : log.lines())
      n += line == "[Deadlock Detector] Deadlock detector began to detect.";
    return n;
  };
  for (int i = 0; i < 8; ++i) d.request("r" + std::to_string(i), "t", EXCLUSIVE, "", false);
  EXPECT_EQ(2, searches());
  for (int i = 0; i < 5; ++i) d.request("s", "t", EXCLUSIVE, "", true);
  EXPECT_EQ(2, searches());
  d.request("r9", "t", EXCLUSIVE, "", false);
  EXPECT_EQ(3, searches());
  EXPECT_EQ(0, d.checkCounter);
}

TEST_F(DetectorTest, CrossingLocksDeadlockOnlyWhenTheTypesConflict) {
  struct Case {
    MultiLockTypes heldA, heldB, waitA, waitB;
    bool deadlock;
  } cases[] = {
      {EXCLUSIVE, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE, true},
      {PROTECTED_READ, PROTECTED_READ, PROTECTED_READ, PROTECTED_READ, false},
      // Through token A: a concurrent read wait meets a concurrent read hold.
      {EXCLUSIVE, CONCURRENT_READ, CONCURRENT_READ, EXCLUSIVE, false},
      {CONCURRENT_WRITE, CONCURRENT_WRITE, PROTECTED_READ, PROTECTED_READ, true},
  };
  for (const Case& c : cases) {
    DeadlockDetector& d = detector(4, 0);
    try {
      crossing(d, c.heldA, c.heldB, c.waitA, c.waitB);
      EXPECT_FALSE(c.deadlock);
    } catch (const DeadlockException& e) {
      EXPECT_TRUE(c.deadlock);
      if (c.heldA == EXCLUSIVE) {
        EXPECT_EQ(std::string("[LockManagerException] ") + kCycleXY, e.what());
      }
    }
    EXPECT_EQ(0u, d.mutex.owner());
  }
}

TEST_F(DetectorTest, OnlyARequestOfATokenInTheCycleFails) {
  DeadlockDetector& d = detector(5, 0);
  crossing(d, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE);
  // The fifth request finds the cycle of A and B; C is not part of it.
  EXPECT_NO_THROW(d.request("Z", "C", EXCLUSIVE, "", false));
  // The next request searches again, and A is in the cycle.
  EXPECT_THROW(d.request("Y", "A", EXCLUSIVE, "", false), DeadlockException);
  EXPECT_EQ(kCycleXY, d.cycleToString());
}

TEST_F(DetectorTest, CycleSearchCases) {
  struct Case {
    const char* name;
    std::function<void(DeadlockDetector&)> build;
    bool deadlock;
    std::string firstLine;
  } cases[] = {
      {"three vertices at most",
       [](DeadlockDetector& d) {
         d.addEdge("T", DeadlockDetector::Token, "R", PROTECTED_READ);
         d.addEdge("R", DeadlockDetector::Resource, "T", EXCLUSIVE);
       },
       false, ""},
      // A token asking for more on what it holds alone is never refused for its own hold.
      {"two-edge cycle at the end of a long path, conflicting",
       [](DeadlockDetector& d) {
         d.addEdge("R0", DeadlockDetector::Resource, "T1", EXCLUSIVE);
         d.addEdge("T1", DeadlockDetector::Token, "R2", EXCLUSIVE);
         d.addEdge("R2", DeadlockDetector::Resource, "T3", EXCLUSIVE);
         d.addEdge("T3", DeadlockDetector::Token, "R4", PROTECTED_READ);
         d.addEdge("R4", DeadlockDetector::Resource, "T3", EXCLUSIVE);
       },
       false, ""},
      {"two readers of one resource both asking to write it",
       [](DeadlockDetector& d) {
         d.addEdge("T1", DeadlockDetector::Token, "R", PROTECTED_READ);
         d.addEdge("T2", DeadlockDetector::Token, "R", PROTECTED_READ);
         d.addEdge("R", DeadlockDetector::Resource, "T1", EXCLUSIVE);
         d.addEdge("R", DeadlockDetector::Resource, "T2", EXCLUSIVE);
       },
       true, "{RESOURSE R -> TOKEN T1}:exclusive()[1]"},
      {"two-edge cycle at the end of a long path, equal types",
       [](DeadlockDetector& d) {
         d.addEdge("R0", DeadlockDetector::Resource, "T1", EXCLUSIVE);
         d.addEdge("T1", DeadlockDetector::Token, "R2", EXCLUSIVE);
         d.addEdge("R2", DeadlockDetector::Resource, "T3", EXCLUSIVE);
         d.addEdge("T3", DeadlockDetector::Token, "R4", EXCLUSIVE);
         d.addEdge("R4", DeadlockDetector::Resource, "T3", EXCLUSIVE);
       },
       false, ""},
      {"two-edge cycle from its own start",
       [](DeadlockDetector& d) {
         d.addEdge("T", DeadlockDetector::Token, "R", PROTECTED_READ);
         d.addEdge("R", DeadlockDetector::Resource, "T", EXCLUSIVE);
         d.addEdge("P", DeadlockDetector::Resource, "Q", EXCLUSIVE);
       },
       false, ""},
      {"deadlock in the second group",
       [](DeadlockDetector& d) {
         d.addEdge("F", DeadlockDetector::Resource, "G", EXCLUSIVE);
         d.addEdge("X", DeadlockDetector::Resource, "B", EXCLUSIVE);
         d.addEdge("B", DeadlockDetector::Token, "Y", EXCLUSIVE);
         d.addEdge("Y", DeadlockDetector::Resource, "A", EXCLUSIVE);
         d.addEdge("A", DeadlockDetector::Token, "X", EXCLUSIVE);
       },
       true, "{RESOURSE X -> TOKEN B}:exclusive()[1]"},
  };
  for (const Case& c : cases) {
    DeadlockDetector& d = detector(100, 0);
    c.build(d);
    LogCapture log(DeadlockDetector::logger());
    EXPECT_EQ(c.deadlock, d.runLocked()) << c.name;
    EXPECT_EQ(std::string("[Deadlock Detector] Deadlock detector was completed. Deadlock ") +
                  (c.deadlock ? "detected." : "not detected."),
              log.lines().back())
        << c.name;
    if (c.deadlock) {
      const std::string text = d.cycleToString();
      EXPECT_EQ(c.firstLine, text.substr(0, text.find('\n'))) << c.name;
    }
  }
}

TEST_F(DetectorTest, PrintedFormsOfTypesAndNotes) {
  EXPECT_STREQ("RESOURSE", DeadlockDetector::vertexTypeToString(0));
  EXPECT_STREQ("TOKEN", DeadlockDetector::vertexTypeToString(1));
  EXPECT_STREQ("", DeadlockDetector::vertexTypeToString(2));
  EXPECT_STREQ("undefined", multiLockTypeToString(MultiLockTypes(7)));
  const bool conflicts[4][4] = {{false, false, false, true},
                                {false, false, true, true},
                                {false, true, false, true},
                                {true, true, true, true}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(!conflicts[a][b],
                DeadlockDetector::compatible(MultiLockTypes(a), MultiLockTypes(b)))
          << a << "," << b;

  DeadlockDetector& d = detector(100, 0);
  EXPECT_EQ("", d.cycleToString());
  auto& e1 = d.addEdge("R", DeadlockDetector::Resource, "T", CONCURRENT_READ);
  e1.addNote("");
  e1.addNote("b");
  auto& e2 = d.addEdge("R", DeadlockDetector::Resource, "T", CONCURRENT_WRITE);
  e2.addNote("a");
  e2.addNote("");
  d.addEdge("T", DeadlockDetector::Token, "R", EXCLUSIVE).count = 2;
  EXPECT_EQ(
      "{RESOURSE R -> TOKEN T}:concurrent read(, b)[1]\n"
      "{RESOURSE R -> TOKEN T}:concurrent write(a)[1]\n"
      "{TOKEN T -> RESOURSE R}:exclusive()[2]\n",
      d.graphToString());
}

TEST_F(DetectorTest, ClearDropsUntouchedVerticesAndRenumbers) {
  DeadlockDetector& d = detector(100, 0);
  d.addEdge("A", DeadlockDetector::Resource, "B", EXCLUSIVE);
  d.addEdge("A", DeadlockDetector::Resource, "C", EXCLUSIVE);
  d.removeEdge("A", "B", EXCLUSIVE);
  d.cycleStart = 2;
  d.cyclePath.push_back(d.vertices[0].edges.front());
  {
    LogCapture log(DeadlockDetector::logger());
    d.clear();
    EXPECT_EQ(std::vector<std::string>{"[Deadlock Detector] Detector was cleared."}, log.lines());
  }
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), names(d));
  EXPECT_EQ(1, d.vertices[0].edges.front().to);
  EXPECT_EQ(1, d.vertexIndex.find(std::string_view("C"))->second);
  EXPECT_EQ(0u, d.vertexIndex.count(std::string_view("B")));
  EXPECT_TRUE(d.cyclePath.empty());
  EXPECT_EQ(2, d.cycleStart);

  // Every vertex touched by an edge: nothing removed, nothing logged.
  {
    LogCapture log(DeadlockDetector::logger());
    d.clear();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(2u, d.vertices.size());
  }
  d.removeEdge("A", "C", EXCLUSIVE);
  for (int round = 0; round < 2; ++round) {
    LogCapture log(DeadlockDetector::logger());
    d.clear();
    EXPECT_EQ(std::vector<std::string>{"[Deadlock Detector] Detector was cleared."}, log.lines());
    EXPECT_TRUE(d.vertices.empty());
    EXPECT_TRUE(d.vertexIndex.empty());
  }
}

TEST_F(DetectorTest, DeclinesAndReleasesCountTowardsOneClear) {
  DeadlockDetector& d = detector(100, 2);
  d.request("R", "T", EXCLUSIVE, "", false);
  d.acquire("R", "T", EXCLUSIVE);
  d.request("S", "T", EXCLUSIVE, "", false);
  LogCapture log(DeadlockDetector::logger());
  d.decline("S", "T", EXCLUSIVE);
  // S is touched by no edge: it stays, idle, until the next clear.
  EXPECT_EQ((std::vector<std::string>{"R", "T", "S"}), names(d));
  EXPECT_EQ("{TOKEN T -> RESOURSE R}:exclusive()[1]\n", d.graphToString());
  d.release("R", "T", EXCLUSIVE);
  // The second decline or release clears: every idle vertex goes.
  EXPECT_TRUE(d.vertices.empty());
  int clears = 0;
  for (const auto& line : log.lines())
    clears += line == "[Deadlock Detector] Detector was cleared.";
  EXPECT_EQ(1, clears);
  EXPECT_EQ(0, d.clearCounter);
  // A failed release is not counted.
  EXPECT_THROW(d.release("R", "T", EXCLUSIVE), DeadlockDetector::UnknownEdgeException);
  EXPECT_EQ(0, d.clearCounter);
}

// A lock+unlock leaves its vertices idle: the next one of the same names uses them again and
// takes nothing from the segment; idle vertices of names never seen again are dropped in
// bounds, a token whose waits are withdrawn (its client ended) at once, and a deadlock among
// reused and new vertices is still found.
TEST_F(DetectorTest, IdleVerticesAreReusedAndReclaimedInBounds) {
  DeadlockDetector& d = detector(1, 0);
  auto lockUnlock = [&](const std::string& resource, const std::string& token) {
    d.request(resource, token, EXCLUSIVE, "", false);
    d.acquire(resource, token, EXCLUSIVE);
    d.release(resource, token, EXCLUSIVE);
  };
  lockUnlock("R", "T");
  const std::size_t freeAfterFirst = storage().segment->get_free_memory();
  for (int i = 0; i < 100; ++i) lockUnlock("R", "T");
  EXPECT_EQ(freeAfterFirst, storage().segment->get_free_memory());
  EXPECT_EQ((std::vector<std::string>{"R", "T"}), names(d));

  // A request with a note on a reused edge keeps only its own note.
  d.request("R", "T", EXCLUSIVE, "n", false);
  d.acquire("R", "T", EXCLUSIVE);
  EXPECT_EQ("{TOKEN T -> RESOURSE R}:exclusive(n)[1]\n", d.graphToString());
  d.release("R", "T", EXCLUSIVE);

  // Ten thousand names and tokens seen once: the graph stays small.
  std::size_t most = 0;
  for (int i = 0; i < 10000; ++i) {
    lockUnlock("r" + std::to_string(i), "t" + std::to_string(i));
    most = std::max(most, d.vertices.size());
  }
  EXPECT_LE(most, 256u);
  EXPECT_EQ("", d.graphToString());

  // A withdrawn token goes at once.
  lockUnlock("R", "gone");
  ASSERT_GE(d.vertexIndex.count(std::string_view("gone")), 1u);
  d.withdrawWaits("gone");
  EXPECT_EQ(0u, d.vertexIndex.count(std::string_view("gone")));

  // Deadlocks are found whatever idle vertices are around.
  lockUnlock("X", "A");
  lockUnlock("Y", "B");
  try {
    crossing(d, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE);
    ADD_FAILURE() << "no deadlock";
  } catch (const DeadlockException& e) {
    EXPECT_EQ(std::string("[LockManagerException] ") + kCycleXY, e.what());
  }
  EXPECT_EQ(0u, d.mutex.owner());
}

TEST_F(DetectorTest, DeadOwnerOfTheLockWordIsTakenOver) {
  for (bool reaped : {true, false}) {
    SharedMultiLockContainer& c = container(100, 0);
    Child holder(dir_, segmentName_, {"hold-detector"});
    ASSERT_EQ("held", holder.readLine());
    EXPECT_EQ(static_cast<uint32_t>(holder.pid()), c.deadlockDetector.mutex.owner());
    holder.kill9(reaped);
    c.deadlockDetector.request("R", "T", EXCLUSIVE, "", false);
    EXPECT_EQ(0u, c.deadlockDetector.mutex.owner());
    c.deadlockDetector.decline("R", "T", EXCLUSIVE);
  }
}

// The pid of a process that has ended and been reaped.
int32_t endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int32_t>(child);
}

// After a mend the waiters ask again in any order, and keep asking: their places in a queue
// come from the record with every request, so that a deadlock through the queue (A queued
// behind B at R, B waiting for A's hold on P) is found at A's next request, as without a mend
// (before, their order stayed guessed for as long as they kept asking, and the cycle was never
// found).
TEST_F(DetectorTest, DeadlockThroughTheQueueIsFoundAfterAMend) {
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const std::string r = "R";
  std::string p = "P";
  for (int i = 0; c.stripeOf(p) == c.stripeOf(r); ++i) p = "P" + std::to_string(i);
  const ClientInfo h("1_H", "H"), a("2_A", "A"), b1("3_B", "B"), b2("4_B", "B");
  ASSERT_EQ(LOCKED, c.lock(r, h, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, c.lock(p, a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(r, b1, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(p, b2, EXCLUSIVE, false));
  // A holder of the graph's word ended inside it: the next hold starts the graph again.
  c.deadlockDetector.mutex.TEST_setWord(
      DeadlockDetector::SpinMutex::holderWord(static_cast<uint32_t>(endedPid()), 1));
  ASSERT_EQ(CANNOT_LOCK, c.lock(r, b1, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(p, b2, EXCLUSIVE, false));
  EXPECT_THROW(c.lock(r, a, EXCLUSIVE, false), DeadlockException)
      << "A waits behind B at R, B for A at P";
  for (const ClientInfo* t : {&h, &a, &b1, &b2}) c.unlockAllByToken(*t, wake);
}

TEST_F(DetectorTest, LockWordTellsAnEndedHolderAndAReusedPid) {
  using SpinMutex = DeadlockDetector::SpinMutex;
  const auto self = static_cast<uint32_t>(::getpid());
  const uint64_t started = korvel::ipc::ownProcessStartTime();
  ASSERT_NE(0u, started);
  const struct Case {
    const char* what;
    uint64_t word;
    bool ended;
  } cases[] = {
      {"a live holder", SpinMutex::holderWord(self, started), false},
      {"a live holder whose start time was not read", SpinMutex::holderWord(self, 0), false},
      {"a holder whose pid runs a later process", SpinMutex::holderWord(self, started + 1), true},
      {"an ended holder", SpinMutex::holderWord(static_cast<uint32_t>(endedPid()), started), true},
      // Its pid is nobody's here, or another process's: it says nothing from this namespace.
      {"a holder of another pid namespace",
       ProcessWord::make(static_cast<uint32_t>(endedPid()), started,
                         korvel::ipc::ownPidNamespace() + 1),
       false},
      {"a holder of another pid namespace whose pid runs here",
       ProcessWord::make(self, started + 1, korvel::ipc::ownPidNamespace() + 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ended, SpinMutex::holderEnded(c.word)) << c.what;
    if (!c.ended) continue;
    // The next taker takes the word over, and the graph works.
    DeadlockDetector& d = detector(1, 0);
    d.mutex.TEST_setWord(c.word);
    d.request("R", "T", EXCLUSIVE, "", false);
    d.acquire("R", "T", EXCLUSIVE);
    EXPECT_EQ("{TOKEN T -> RESOURSE R}:exclusive()[1]\n", d.graphToString()) << c.what;
    EXPECT_EQ(0u, d.mutex.owner()) << c.what;
    EXPECT_FALSE(d.mutex.abandoned()) << c.what;
  }
}

// A holder of another pid namespace is never found ended from here, but one hold of it that
// stays kForeignHoldNs is a dead holder's (the graph is held for microseconds): the next taker
// takes the word over and starts the graph again, rather than wait for good. In a child,
// bounded: a taker that waited for good would never end.
TEST_F(DetectorTest, LockWordOfAnotherPidNamespaceHeldTooLongIsTakenOver) {
  DeadlockDetector& d = detector(1, 0);
  d.request("Old", "T0", EXCLUSIVE, "", false);
  d.mutex.TEST_setWord(ProcessWord::make(static_cast<uint32_t>(::getpid()),
                                         korvel::ipc::ownProcessStartTime(),
                                         korvel::ipc::ownPidNamespace() + 1));
  const auto started = std::chrono::steady_clock::now();
  const pid_t taker = ::fork();
  ASSERT_LE(0, taker);
  if (taker == 0) {
    d.request("R", "T", EXCLUSIVE, "", false);
    d.acquire("R", "T", EXCLUSIVE);
    const bool mended = d.graphToString() == "{TOKEN T -> RESOURSE R}:exclusive()[1]\n";
    ::_exit(mended && d.mutex.owner() == 0 ? 0 : 1);
  }
  int status = -1;
  for (int waited = 0; waited < 3000 && ::waitpid(taker, &status, WNOHANG) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (status == -1) {
    ::kill(taker, SIGKILL);
    ::waitpid(taker, &status, 0);
    FAIL() << "the taker still waited for the graph's lock after 30 s";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the graph was not started again, or its lock kept";
  // Not before the bound: a hold of that length may still be a live holder's.
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::nanoseconds(DeadlockDetector::SpinMutex::kForeignHoldNs));
}

// A holder killed half-way through a change leaves the containers in any state: the next holder
// reads none of them, starts the graph again and gets every block of the old one back.
TEST_F(DetectorTest, GraphLeftHalfChangedByAnEndedHolderStartsAgainWithItsMemoryBack) {
  DeadlockDetector& d = detector(1, 0);
  auto& segment = *storage().segment;
  // The containers' first blocks are taken once: the memory is measured from there on.
  d.request("first", "T", EXCLUSIVE, "note", false);
  d.decline("first", "T", EXCLUSIVE);
  d.clear();
  const std::size_t freeBefore = segment.get_free_memory();
  for (int i = 0; i < 200; ++i) {
    const std::string resource =
        "a resource with a name too long to sit in place " + std::to_string(i);
    d.request(resource, "T" + std::to_string(i % 7), EXCLUSIVE,
              "a note of some length, " + std::to_string(i), false);
  }
  ASSERT_LT(segment.get_free_memory() + 20000, freeBefore);
  EXPECT_GT(d.arena.blocks(), 200u);
  d.mirrored[7] = 3;
  d.mirroredTotal = 3;
  // What a holder killed inside a container's change may leave: nothing to follow.
  std::memset(static_cast<void*>(&d.vertices), 0xa5, sizeof d.vertices);
  std::memset(static_cast<void*>(&d.vertexIndex), 0xa5, sizeof d.vertexIndex);
  std::memset(static_cast<void*>(&d.spareEdges), 0xa5, sizeof d.spareEdges);
  std::memset(static_cast<void*>(&d.cyclePath), 0xa5, sizeof d.cyclePath);
  d.mutex.TEST_setWord(DeadlockDetector::SpinMutex::holderWord(static_cast<uint32_t>(endedPid()),
                                                               korvel::ipc::ownProcessStartTime()));
  d.request("R", "T", EXCLUSIVE, "", false);
  EXPECT_EQ((std::vector<std::string>{"R", "T"}), names(d));
  EXPECT_EQ(0, d.mirrored[7]);
  EXPECT_EQ(0, d.mirroredTotal.load());
  EXPECT_EQ(0u, d.mutex.owner());
  d.decline("R", "T", EXCLUSIVE);
  d.clear();
  // Left: the blocks of the containers' first growth, as before.
  EXPECT_LE(d.arena.blocks(), 4u);
  EXPECT_GE(segment.get_free_memory() + 1024, freeBefore);
  // And it works as before: a crossing of two tokens is a deadlock.
  EXPECT_THROW(crossing(d, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE, EXCLUSIVE), DeadlockException);
}

// After a mend the waiters of before ask again in any order: their places in a queue are not
// known against each other, and a queue order they did not have must not close a cycle. Here
// H holds Q, W1 holds R, W1 waits for Q and W2 behind it for Q and for R: no deadlock. Asked
// again W2 first, the graph's queue would put W1 behind W2, a cycle through R and Q.
TEST_F(DetectorTest, WaitersAskingAgainAfterAMendCloseNoCycleByTheirNewOrder) {
  for (bool mended : {true, false}) {
    DeadlockDetector& d = detector(1, 0);
    if (mended) {
      d.mutex.TEST_setWord(DeadlockDetector::SpinMutex::holderWord(
          static_cast<uint32_t>(endedPid()), korvel::ipc::ownProcessStartTime()));
      EXPECT_EQ("", d.graphToString());
    }
    d.request("Q", "H", EXCLUSIVE, "", false);
    d.acquire("Q", "H", EXCLUSIVE);
    d.request("R", "W1", EXCLUSIVE, "", false);
    d.acquire("R", "W1", EXCLUSIVE);
    d.request("Q", "W2", EXCLUSIVE, "", false);
    d.request("Q", "W1", EXCLUSIVE, "", false);
    if (mended) {
      EXPECT_NO_THROW(d.request("R", "W2", EXCLUSIVE, "", false));
      // A request made once the waiters asked again queues behind them as ever: H asking for
      // R waits for W1, and W1 for H.
      d.rebuildingUntilNs = 0;
      EXPECT_THROW(d.request("R", "H", EXCLUSIVE, "", false), DeadlockException);
    } else {
      // Without a mend the arrivals are the queue's: the same requests are a cycle (the fault
      // the guess keeps away after a mend).
      EXPECT_THROW(d.request("R", "W2", EXCLUSIVE, "", false), DeadlockException);
    }
  }
}

// Through the container: the tokens' locks are reported by every process.
TEST_F(DetectorTest, ContainerReportsCrossingLocksWithTheCycleText) {
  SharedMultiLockContainer& c = container(4, 0);
  const ClientInfo a("1_A", "A"), b("2_B", "B");
  ASSERT_EQ(LOCKED, c.lock("X", a, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, c.lock("Y", b, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("Y", a, EXCLUSIVE, false));
  try {
    c.lock("X", b, EXCLUSIVE, false);
    ADD_FAILURE() << "no deadlock";
  } catch (const DeadlockException& e) {
    EXPECT_EQ(std::string("[LockManagerException] ") + kCycleXY, e.what());
  }
  // B never got to wait: its request is withdrawn and the cycle is gone. Nobody waits on X
  // any more, so its holds leave the graph with it; A still waits on Y, held by B.
  EXPECT_EQ(
      "{RESOURSE Y -> TOKEN A}:exclusive()[1]\n"
      "{TOKEN B -> RESOURSE Y}:exclusive()[1]\n",
      c.deadlockDetector.graphToString());
  EXPECT_EQ(0u, c.find("X")->getInfo().awaiting.size());
}

// A queued request refused as a deadlock when it asks again leaves the queue, and the waiter
// behind it that its leaving lets in is named to be woken (not left to its next slice).
TEST_F(DetectorTest, RefusalWakesTheWaitersItsLeavingLetsIn) {
  // Every third request searches: the cycle closes unsearched and the retry meets it.
  SharedMultiLockContainer& c = container(3, 0);
  const ClientInfo t1("1_T1", "T1"), t2("2_T2", "T2"), t3("3_T3", "T3");
  ASSERT_EQ(LOCKED, c.lock("X", t1, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, c.lock("Y", t2, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", t2, EXCLUSIVE, false));       // searched: no cycle yet
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", t3, PROTECTED_READ, false));  // behind T2
  ASSERT_EQ(CANNOT_LOCK, c.lock("Y", t1, EXCLUSIVE, false));       // closes the cycle
  SharedMultiLockContainer::WakeList wake;
  EXPECT_THROW(c.lock("X", t2, EXCLUSIVE, false, &wake), DeadlockException);
  EXPECT_EQ(SharedMultiLockContainer::WakeList{t3.id()}, wake);
  EXPECT_FALSE(c.sleptThroughGrant("X", t3));
  EXPECT_EQ(LOCKED, c.lock("X", t3, PROTECTED_READ, false));
  for (const ClientInfo* t : {&t1, &t2, &t3}) c.unlockAllByToken(*t, wake);
}

// A lock and its release that nobody waits for leave nothing in the graph and take nothing
// from the segment, also beside a resource of the same stripe that is waited for.
TEST_F(DetectorTest, UncontendedLocksLeaveTheGraphUntouched) {
  SharedMultiLockContainer& c = container(1, 0);
  const DeadlockDetector& d = c.deadlockDetector;
  SharedMultiLockContainer::WakeList wake;
  const ClientInfo holder("1_H", "H"), waiter("2_W", "W");
  // "busy" is held and waited for; the names below include some of its stripe.
  ASSERT_EQ(LOCKED, c.lock("busy", holder, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("busy", waiter, EXCLUSIVE, false));
  const std::string busyGraph = c.deadlockDetector.graphToString();
  ASSERT_NE("", busyGraph);
  const std::size_t vertices = d.vertices.size();
  const uint32_t busyStripe = c.stripeOf("busy");
  // 100 names, 3 of them on the stripe of "busy".
  std::vector<std::string> names;
  for (int i = 0; names.size() < 3; ++i) {
    const std::string name = "free" + std::to_string(i);
    if (c.stripeOf(name) == busyStripe) names.push_back(name);
  }
  for (int i = 0; names.size() < 100; ++i) names.push_back("other" + std::to_string(i));
  auto lockUnlock = [&](int i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const ClientInfo client(std::to_string(i) + "_c", "tok" + std::to_string(i % 7));
    ASSERT_EQ(LOCKED, c.lock(name, client, PROTECTED_READ, false));
    ASSERT_EQ(LOCKED, c.lock(name, client, EXCLUSIVE, true));
    ASSERT_EQ(UNLOCKED, c.unlockType(name, client, EXCLUSIVE, wake));
    ASSERT_EQ(UNLOCKED, c.unlock(name.c_str(), client, wake));
  };
  // The first round makes the records and their owner entries; the later ones reuse them.
  for (int i = 0; i < 100; ++i) lockUnlock(i);
  const std::size_t freeBytes = storage().segment->get_free_memory();
  for (int round = 0; round < 10; ++round)
    for (int i = 0; i < 100; ++i) lockUnlock(i);
  EXPECT_EQ(vertices, d.vertices.size());
  EXPECT_EQ(busyGraph, c.deadlockDetector.graphToString());
  EXPECT_EQ(freeBytes, storage().segment->get_free_memory());
  c.unlockAllByToken(waiter, wake);
  c.unlockAllByToken(holder, wake);
  EXPECT_EQ("", c.deadlockDetector.graphToString());
  EXPECT_FALSE(d.mirrors(busyStripe));
}

// The holds of a resource are in the graph while somebody waits on it, as the record has them,
// and leave with its last waiter; a hold taken while it was waited for and kept after is found
// again by the next wait.
TEST_F(DetectorTest, HoldsAreMirroredWhileWaitedForAndFollowTheRecord) {
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const ClientInfo a("1_A", "A"), b("2_B", "B"), h("3_H", "H");
  ASSERT_EQ(LOCKED, c.lock("X", a, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, c.lock("X", a, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, c.lock("X", h, PROTECTED_READ, false));
  EXPECT_EQ("", c.deadlockDetector.graphToString());
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", b, EXCLUSIVE, false));
  EXPECT_EQ(
      "{RESOURSE X -> TOKEN B}:exclusive()[1]\n"
      "{TOKEN A -> RESOURSE X}:protected read()[2]\n"
      "{TOKEN H -> RESOURSE X}:protected read()[1]\n",
      c.deadlockDetector.graphToString());
  ASSERT_EQ(UNLOCKED, c.unlockType("X", a, PROTECTED_READ, wake));
  ASSERT_EQ(UNLOCKED, c.unlockType("X", h, PROTECTED_READ, wake));
  EXPECT_EQ(
      "{RESOURSE X -> TOKEN B}:exclusive()[1]\n"
      "{TOKEN A -> RESOURSE X}:protected read()[1]\n",
      c.deadlockDetector.graphToString());
  ASSERT_EQ(UNLOCKED, c.unlockType("X", a, PROTECTED_READ, wake));
  ASSERT_EQ(LOCKED, c.lock("X", b, EXCLUSIVE, false));
  EXPECT_EQ("", c.deadlockDetector.graphToString());
  // B holds X, out of the graph; A takes Y, B waits for it, and A's wait for X closes the cycle.
  ASSERT_EQ(LOCKED, c.lock("Y", a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("Y", b, EXCLUSIVE, false));
  try {
    c.lock("X", a, EXCLUSIVE, false);
    ADD_FAILURE() << "no deadlock";
  } catch (const DeadlockException& e) {
    EXPECT_EQ(std::string("[LockManagerException] "
                          "{RESOURSE X -> TOKEN A}:exclusive()[1]\n"
                          "{TOKEN A -> RESOURSE Y}:exclusive()[1]\n"
                          "{RESOURSE Y -> TOKEN B}:exclusive()[1]\n"
                          "{TOKEN B -> RESOURSE X}:exclusive()[1]\n"),
              e.what());
  }
  for (const ClientInfo* t : {&a, &b, &h}) c.unlockAllByToken(*t, wake);
  EXPECT_EQ("", c.deadlockDetector.graphToString());
}

// A token's clean-up takes its holds out of the graph too: a process killed between a release
// in the record and its report to the detector leaves no hold behind (played here by a release
// made on the record alone).
TEST_F(DetectorTest, TokenCleanUpLeavesNoHoldOfItBehind) {
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const ClientInfo a("1_A", "A"), b("2_B", "B");
  ASSERT_EQ(LOCKED, c.lock("X", a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", b, EXCLUSIVE, false));
  ASSERT_NE(std::string::npos, c.deadlockDetector.graphToString().find("{TOKEN A -> "));
  ASSERT_EQ(UNLOCKED, c.find("X")->unlock(a, EXCLUSIVE, wake));
  c.unlockAllByToken(a, wake);
  EXPECT_EQ("{RESOURSE X -> TOKEN B}:exclusive()[1]\n", c.deadlockDetector.graphToString());
  EXPECT_EQ(LOCKED, c.lock("X", b, EXCLUSIVE, false));
  EXPECT_EQ("", c.deadlockDetector.graphToString());
  c.unlockAllByToken(b, wake);
}

// A token's end gives its records back stripe by stripe, and another client of the token
// (another process) may take a new hold meanwhile, on a stripe the end has passed: that hold is
// the record's, and a cycle through it is found. The port plays the other client between the
// last stripe and the end's last report.
TEST_F(DetectorTest, HoldTakenWhileItsTokenEndsStaysInTheGraph) {
  struct Meanwhile : ContainerDetectorPort {
    std::function<void()> act;
    void withdrawWaits(SharedMultiLockContainer& container, const std::string& token) override {
      if (act) std::exchange(act, nullptr)();
      ContainerDetectorPort::withdrawWaits(container, token);
    }
  } port;
  struct Installed {
    explicit Installed(DeadlockDetectorPort* p) {
      SharedMultiLockContainer::setDeadlockDetector(p);
    }
    ~Installed() { SharedMultiLockContainer::setDeadlockDetector(nullptr); }
  } installed(&port);
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const ClientInfo ending("1_T", "T"), other("2_T", "T"), u("3_U", "U");
  ASSERT_EQ(LOCKED, c.lock("A", u, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, c.lock("B", ending, EXCLUSIVE, false));
  port.act = [&] {
    ASSERT_EQ(LOCKED, c.lock("B", other, EXCLUSIVE, false));
    // U's wait mirrors T's hold of B into the graph.
    ASSERT_EQ(CANNOT_LOCK, c.lock("B", u, EXCLUSIVE, false));
  };
  c.unlockAllByToken(ending, wake);
  EXPECT_EQ(nullptr, port.act);
  EXPECT_NE(std::string::npos, c.deadlockDetector.graphToString().find("{TOKEN T -> RESOURSE B}"))
      << c.deadlockDetector.graphToString();
  // T waits for A, held by U, who waits for B, held by T.
  EXPECT_THROW(c.lock("A", other, EXCLUSIVE, false), DeadlockException);
  for (const ClientInfo* t : {&other, &u}) c.unlockAllByToken(*t, wake);
  EXPECT_EQ("", c.deadlockDetector.graphToString());
}

// A process killed between a release in a record and its report leaves a hold in the graph
// that the record no longer has; when its token lives on through another client, the stale
// hold closes cycles that are none. The process dies holding the record's stripe: the stripe's
// next taker repairs it and has the graph forget the stripe's mirrored resources, so that the
// next waits mirror the records again. Without a death (the release made on the record alone,
// under no stripe) the stale hold shows what the repair mends.
TEST_F(DetectorTest, StripeTakenFromADeadHolderIsMirroredAgainFromItsRecords) {
  for (bool died : {false, true}) {
    SharedMultiLockContainer& c = container(1, 0);
    SharedMultiLockContainer::WakeList wake;
    const std::string x = died ? "X2" : "X1", y = died ? "Y2" : "Y1";
    const ClientInfo dying("1_T", "T"), living("2_T", "T"), w("3_W", "W"), other("4_O", "O");
    ASSERT_EQ(LOCKED, c.lock(x, dying, EXCLUSIVE, false));
    ASSERT_EQ(LOCKED, c.lock(y, w, EXCLUSIVE, false));
    ASSERT_EQ(CANNOT_LOCK, c.lock(x, w, EXCLUSIVE, false));
    if (died) {
      const pid_t child = ::fork();
      ASSERT_LE(0, child);
      if (child == 0) {
        SharedMultiLockContainer::ContainerLock hold(c);
        hold.lockRecord(x);
        c.find(x)->unlock(dying, EXCLUSIVE, wake);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(child, ::waitpid(child, &status, 0));
      // The next taker of X's stripe (a lock of another name there) repairs it: X's waits and
      // holds leave the graph, W's wait on X included, to be mirrored again when W asks.
      const uint32_t stripe = c.stripeOf(x);
      std::string z = "Z";
      for (int i = 0; c.stripeOf(z) != stripe; ++i) z = "Z" + std::to_string(i);
      EXPECT_EQ(LOCKED, c.lock(z, other, EXCLUSIVE, false));
      EXPECT_FALSE(c.deadlockDetector.mirrors(stripe));
      EXPECT_EQ(CANNOT_LOCK, c.lock(y, living, EXCLUSIVE, false));
      EXPECT_EQ(LOCKED, c.lock(x, w, EXCLUSIVE, false));
    } else {
      ASSERT_EQ(UNLOCKED, c.find(x)->unlock(dying, EXCLUSIVE, wake));
      // The fault the repair mends: T waits for W, and W for T's hold that is gone.
      EXPECT_THROW(c.lock(y, living, EXCLUSIVE, false), DeadlockException);
    }
    for (const ClientInfo* t : {&dying, &living, &w, &other}) c.unlockAllByToken(*t, wake);
    EXPECT_EQ("", c.deadlockDetector.graphToString());
  }
}

// After a stripe is forgotten, its waiters ask again in whatever order their processes run,
// not in the order they queued: the graph must not put the first waiter behind the second.
// Here A queued first at R and B second; B (through another client) waits for A's hold on Q.
// No cycle: A waits for H only. Asked again in the other order, the queue would say A waits
// for B, and B for A.
TEST_F(DetectorTest, WaitersAskingAgainAfterAStripeIsForgottenKeepNoGuessedOrder) {
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const std::string r = "R";
  const uint32_t stripe = c.stripeOf(r);
  std::string q = "Q";
  for (int i = 0; c.stripeOf(q) == stripe; ++i) q = "Q" + std::to_string(i);
  const ClientInfo h("1_H", "H"), a("2_A", "A"), b1("3_B", "B"), b2("4_B", "B");
  ASSERT_EQ(LOCKED, c.lock(r, h, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, c.lock(q, a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(r, a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(r, b1, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock(q, b2, EXCLUSIVE, false));
  c.deadlockDetector.forgetStripe(stripe);
  EXPECT_EQ(CANNOT_LOCK, c.lock(r, b1, EXCLUSIVE, false));
  EXPECT_NO_THROW(EXPECT_EQ(CANNOT_LOCK, c.lock(r, a, EXCLUSIVE, false)));
  for (const ClientInfo* t : {&h, &a, &b1, &b2}) c.unlockAllByToken(*t, wake);
  EXPECT_EQ("", c.deadlockDetector.graphToString());
}

// A refused try-lock of one client of a token leaves the wait of another client of the same
// token in place: the cycle that wait closes is still found.
TEST_F(DetectorTest, RefusedTryOfATokenKeepsTheWaitOfItsOtherClient) {
  SharedMultiLockContainer& c = container(1, 0);
  SharedMultiLockContainer::WakeList wake;
  const ClientInfo h("1_H", "H"), waiting("2_T", "T"), trying("3_T", "T");
  ASSERT_EQ(LOCKED, c.lock("X", h, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, c.lock("Y", trying, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", waiting, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", trying, EXCLUSIVE, true));
  EXPECT_THROW(c.lock("Y", h, EXCLUSIVE, false), DeadlockException);
  for (const ClientInfo* t : {&h, &waiting}) c.unlockAllByToken(*t, wake);
  EXPECT_EQ("", c.deadlockDetector.graphToString());
}

TEST_F(DetectorTest, RefusedTryLockLeavesNoWaitEdge) {
  SharedMultiLockContainer& c = container(100, 0);
  const ClientInfo a("1_A", "A"), b("2_B", "B");
  ASSERT_EQ(LOCKED, c.lock("X", a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", b, PROTECTED_READ, true));
  const auto& d = c.deadlockDetector;
  EXPECT_TRUE(d.vertices[0].edges.empty());
  // A waiting request keeps its edge, also through a later refused try.
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", b, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, c.lock("X", b, PROTECTED_READ, true));
  EXPECT_EQ(1u, d.vertices[0].edges.size());
  SharedMultiLockContainer::WakeList wake;
  EXPECT_EQ(NOT_LOCKED, c.unlock("X", b, wake));
  EXPECT_TRUE(d.vertices[0].edges.empty());
}

// Clients of one token share its wait edge: once one of them withdraws, the edge is gone for
// the other too, and that must not stop the other from giving back what its token holds.
TEST_F(DetectorTest, SharedTokenWaitWithdrawnByOneClientDoesNotStopReleases) {
  SharedMultiLockContainer& c = container(100, 0);
  SharedMultiLockContainer::WakeList wake;
  const std::pair<const char*, std::function<void(const std::string&, const ClientInfo&)>>
      withdrawals[] = {
          {"refused try", [&](const std::string& x,
                              const ClientInfo& a) { c.lock(x.c_str(), a, EXCLUSIVE, true); }},
          {"wait given up",
           [&](const std::string& x, const ClientInfo& a) {
             ASSERT_EQ(CANNOT_LOCK, c.lock(x.c_str(), a, EXCLUSIVE, false));
             ASSERT_EQ(NOT_LOCKED, c.unlock(x.c_str(), a, wake));
           }},
      };
  int n = 0;
  for (const auto& [what, withdraw] : withdrawals) {
    for (bool all : {false, true}) {
      const std::string k = std::to_string(++n), x = "X" + k, y = "Y" + k, token = "T" + k;
      const ClientInfo holder("1_H" + k, "H" + k), first("1_" + token, token),
          second("2_" + token, token);
      SCOPED_TRACE(std::string(what) + (all ? ", all by token" : ", unlock"));
      ASSERT_EQ(LOCKED, c.lock(x.c_str(), holder, EXCLUSIVE, false));
      ASSERT_EQ(LOCKED, c.lock(y.c_str(), first, EXCLUSIVE, false));
      ASSERT_EQ(CANNOT_LOCK, c.lock(x.c_str(), second, EXCLUSIVE, false));
      withdraw(x, first);
      if (all) {
        EXPECT_NO_THROW(c.unlockAllByToken(second, wake));
        EXPECT_EQ(nullptr, c.find(y));
        // Resources have no files of their own.
        EXPECT_FALSE(boost::filesystem::exists(dir_ + "/container_locks"));
        EXPECT_EQ(LOCKED, c.lock(y.c_str(), holder, EXCLUSIVE, true));
      } else {
        EXPECT_EQ(NOT_LOCKED, c.unlock(x.c_str(), second, wake));
        // The holder's lock and the record stay.
        EXPECT_EQ(CANNOT_LOCK, c.lock(x.c_str(), first, EXCLUSIVE, true));
      }
    }
  }
}

TEST_F(DetectorTest, CheckPeriodCountsRequestsOfEveryProcess) {
  SharedMultiLockContainer& c = container(4, 0);
  const ClientInfo a("1_A", "A");
  ASSERT_EQ(LOCKED, c.lock("X", a, EXCLUSIVE, false));
  Child first(dir_, segmentName_, {"lock", "B", "Y", "3"});
  ASSERT_EQ("Locked", first.readLine());
  ASSERT_EQ(CANNOT_LOCK, c.lock("Y", a, EXCLUSIVE, false));
  Child second(dir_, segmentName_, {"lock", "B", "X", "3"});
  std::string expected = std::string("deadlock [LockManagerException] ") + kCycleXY;
  for (char& ch : expected)
    if (ch == '\n') ch = '|';
  EXPECT_EQ(expected, second.readLine());
  EXPECT_EQ(0, second.finish());
  EXPECT_EQ(0, first.finish());
}

// Faults of the cycle rule, each played by helper processes that share one store, with every
// request searched (check period 1).
class DetectorProcessTest : public DetectorTest {
 protected:
  void SetUp() override {
    DetectorTest::SetUp();
    container(1, 0);
  }
  // A lock client in a process of its own; its first line is its token.
  std::unique_ptr<Child> session() {
    auto child = std::make_unique<Child>(dir_, segmentName_, std::vector<std::string>{"session"});
    EXPECT_EQ(36u, child->readLine().size());
    return child;
  }
  static std::string ask(Child& child, const std::string& command) {
    EXPECT_TRUE(child.writeLine(command));
    return child.readLine();
  }
  static bool isDeadlock(const std::string& line) { return line.rfind("deadlock ", 0) == 0; }
};

// Each process holds its type on its own resource and then asks for the next process's
// resource; the last request closes the cycle.
TEST_F(DetectorProcessTest, CrossingRequestsOfConflictingTypesAreADeadlock) {
  struct Case {
    std::vector<MultiLockTypes> held, wanted;
    bool deadlock;
  } cases[] = {
      {{PROTECTED_READ, EXCLUSIVE}, {PROTECTED_READ, EXCLUSIVE}, true},
      {{CONCURRENT_READ, EXCLUSIVE}, {CONCURRENT_READ, EXCLUSIVE}, true},
      {{CONCURRENT_WRITE, EXCLUSIVE}, {CONCURRENT_WRITE, PROTECTED_READ}, true},
      {{PROTECTED_READ, EXCLUSIVE, EXCLUSIVE}, {PROTECTED_READ, EXCLUSIVE, EXCLUSIVE}, true},
      {{EXCLUSIVE, EXCLUSIVE}, {EXCLUSIVE, EXCLUSIVE}, true},
      // The second request meets no conflict: nobody waits for anybody.
      {{PROTECTED_READ, PROTECTED_READ}, {EXCLUSIVE, PROTECTED_READ}, false},
      {{CONCURRENT_READ, CONCURRENT_READ}, {CONCURRENT_WRITE, CONCURRENT_WRITE}, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    const std::string prefix = "c" + std::to_string(++serial) + "_";
    SCOPED_TRACE(prefix);
    std::vector<std::unique_ptr<Child>> clients;
    for (std::size_t i = 0; i < c.held.size(); ++i) {
      clients.push_back(session());
      ASSERT_EQ("Locked", ask(*clients[i], "lock " + prefix + std::to_string(i) + " " +
                                               std::to_string(c.held[i])));
    }
    const std::size_t n = c.held.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string line = ask(*clients[i], "lock " + prefix + std::to_string((i + 1) % n) +
                                                    " " + std::to_string(c.wanted[i]));
      if (i + 1 < n || !c.deadlock)
        EXPECT_FALSE(isDeadlock(line)) << i << ": " << line;
      else
        EXPECT_TRUE(isDeadlock(line)) << line;
    }
    for (auto& client : clients) EXPECT_EQ(0, client->finish());
  }
}

// D holds R0; C and A read X; C waits for D on R0; A asks to write X and waits for C, who
// waits for D, who waits for nobody.
TEST_F(DetectorProcessTest, OneUpgraderWaitingBehindAnotherWaiterIsNoDeadlock) {
  auto d = session(), c = session(), a = session();
  ASSERT_EQ("Locked", ask(*d, "lock R0 3"));
  ASSERT_EQ("Locked", ask(*c, "lock X 2"));
  ASSERT_EQ("Locked", ask(*a, "lock X 2"));
  ASSERT_EQ("Cannot lock", ask(*c, "lock R0 3"));
  EXPECT_EQ("Cannot lock", ask(*a, "lock X 3"));
  // D goes; C gets R0 and leaves X; A can write X.
  EXPECT_EQ(0u, ask(*d, "unlockAll").find("done"));
  EXPECT_EQ("Locked", ask(*c, "lock R0 3"));
  EXPECT_EQ(0u, ask(*c, "unlockType X 2").find("Unlocked"));
  EXPECT_EQ("Locked", ask(*a, "lock X 3"));
  for (Child* child : {d.get(), c.get(), a.get()}) EXPECT_EQ(0, child->finish());
}

// Cycles that pass through a resource's fairness queue: a request queued behind an earlier
// conflicting request waits for that request's token as surely as for a holder. Each script
// plays its steps in processes of their own (L: granted, C: refused and queued, D: refused as
// a deadlock, the cycle text naming the queue); the refused process then gives everything
// back, and the others, asking again until granted and giving back at once, meet no further
// refusal.
TEST_F(DetectorProcessTest, CyclesThroughTheQueueAreRefusedOnce) {
  struct Step {
    int who;
    const char* resource;
    MultiLockTypes type;
    char expected;
  };
  struct Case {
    const char* name;
    int processes;
    std::vector<Step> steps;
  } cases[] = {
      // P0 reads A; P1 asks to write A; P2 writes B and asks to read A (behind P1); P0 asks B.
      {"plain",
       3,
       {{0, "A", PROTECTED_READ, 'L'},
        {1, "A", EXCLUSIVE, 'C'},
        {2, "B", EXCLUSIVE, 'L'},
        {2, "A", PROTECTED_READ, 'C'},
        {0, "B", EXCLUSIVE, 'D'}}},
      // The same waits, the queued request last.
      {"queued request closes",
       3,
       {{0, "A", PROTECTED_READ, 'L'},
        {2, "B", EXCLUSIVE, 'L'},
        {0, "B", EXCLUSIVE, 'C'},
        {1, "A", EXCLUSIVE, 'C'},
        {2, "A", PROTECTED_READ, 'D'}}},
      // Two readers queued together behind the writer, each holding what P0 asks for.
      {"two readers queued together",
       4,
       {{0, "A", PROTECTED_READ, 'L'},
        {1, "A", EXCLUSIVE, 'C'},
        {2, "B", EXCLUSIVE, 'L'},
        {3, "C", EXCLUSIVE, 'L'},
        {2, "A", PROTECTED_READ, 'C'},
        {3, "A", PROTECTED_READ, 'C'},
        {0, "C", EXCLUSIVE, 'D'}}},
      // A concurrent write fits the concurrent read held, not the exclusive request ahead.
      {"concurrent write behind a writer",
       3,
       {{0, "A", CONCURRENT_READ, 'L'},
        {1, "A", EXCLUSIVE, 'C'},
        {2, "B", EXCLUSIVE, 'L'},
        {2, "A", CONCURRENT_WRITE, 'C'},
        {0, "B", PROTECTED_READ, 'D'}}},
      // Two queues in a row.
      {"chain of two queues",
       5,
       {{0, "A", PROTECTED_READ, 'L'},
        {1, "A", EXCLUSIVE, 'C'},
        {2, "B", PROTECTED_READ, 'L'},
        {2, "A", PROTECTED_READ, 'C'},
        {3, "B", EXCLUSIVE, 'C'},
        {4, "C", EXCLUSIVE, 'L'},
        {4, "B", PROTECTED_READ, 'C'},
        {0, "C", EXCLUSIVE, 'D'}}},
  };
  constexpr int kTrials = 20;
  int serial = 0;
  for (const Case& c : cases) {
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
      const std::string prefix = "q" + std::to_string(++serial) + "/";
      std::vector<std::unique_ptr<Child>> clients;
      for (int i = 0; i < c.processes; ++i) clients.push_back(session());
      std::vector<std::string> pending(c.processes);  // the request each one waits with
      int refused = -1;
      for (const Step& step : c.steps) {
        const std::string request =
            "lock " + prefix + step.resource + " " + std::to_string(step.type);
        const std::string line = ask(*clients[step.who], request);
        if (step.expected == 'L') {
          ASSERT_EQ("Locked", line);
        } else if (step.expected == 'C') {
          ASSERT_EQ("Cannot lock", line);
          pending[step.who] = request;
        } else {
          ASSERT_TRUE(isDeadlock(line)) << line;
          EXPECT_NE(std::string::npos, line.find(" queued behind")) << line;
          EXPECT_NE(std::string::npos, line.find(" queued ahead")) << line;
          refused = step.who;
        }
      }
      ASSERT_GE(refused, 0);
      EXPECT_EQ(0u, ask(*clients[refused], "unlockAll").find("done"));
      // Everyone left gets through, one grant after another.
      int left = 0;
      for (const std::string& request : pending) left += !request.empty();
      for (int round = 0; round < 100 && left > 0; ++round) {
        for (int i = 0; i < c.processes; ++i) {
          if (pending[i].empty()) continue;
          const std::string line = ask(*clients[i], pending[i]);
          ASSERT_FALSE(isDeadlock(line)) << i << ": " << line;
          if (line != "Locked") continue;
          pending[i].clear();
          --left;
          EXPECT_EQ(0u, ask(*clients[i], "unlockAll").find("done"));
        }
      }
      EXPECT_EQ(0, left);
      for (auto& client : clients) {
        EXPECT_EQ(0u, ask(*client, "unlockAll").find("done"));
        EXPECT_EQ(0, client->finish());
      }
    }
  }
  EXPECT_EQ("", container(1, 0).deadlockDetector.graphToString());
}

// A token that holds the resource does not queue: a reader asking for more while a writer
// waits behind it waits for the other reader only, and nothing is refused.
TEST_F(DetectorProcessTest, HolderAskingAgainWaitsForHoldersOnly) {
  auto p0 = session(), p1 = session(), p2 = session();
  ASSERT_EQ("Locked", ask(*p0, "lock H 2"));
  ASSERT_EQ("Locked", ask(*p2, "lock H 2"));
  ASSERT_EQ("Cannot lock", ask(*p1, "lock H 3"));
  EXPECT_EQ("Cannot lock", ask(*p2, "lock H 1"));
  EXPECT_EQ("Cannot lock", ask(*p1, "lock H 3"));
  EXPECT_EQ(0u, ask(*p0, "unlockAll").find("done"));
  EXPECT_EQ("Locked", ask(*p2, "lock H 1"));
  EXPECT_EQ(0u, ask(*p2, "unlockAll").find("done"));
  EXPECT_EQ("Locked", ask(*p1, "lock H 3"));
  for (Child* child : {p0.get(), p1.get(), p2.get()}) EXPECT_EQ(0, child->finish());
}

// Conflicting waiters queued in arrival order, holding names nobody asks for or that are asked
// in one global order, never make a cycle: none of 1,000 trials is refused as a deadlock, and
// each waiter gets in once the ones before it gave back.
TEST_F(DetectorProcessTest, StreamOfQueuedWaitersWithoutACycleIsNeverRefused) {
  constexpr int kTrials = 1000;
  constexpr int kWaiters = 4;
  const MultiLockTypes types[] = {EXCLUSIVE, PROTECTED_READ, CONCURRENT_WRITE, CONCURRENT_READ};
  std::vector<std::unique_ptr<Child>> clients;
  for (int i = 0; i <= kWaiters; ++i) clients.push_back(session());
  int deadlocks = 0;
  for (int trial = 0; trial < kTrials && deadlocks == 0; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string r = "s" + std::to_string(trial % 7);
    // The holder takes the resource and, later, the waiters' own names in their order.
    ASSERT_EQ("Locked", ask(*clients[0], "lock " + r + " 3"));
    std::vector<std::string> pending(kWaiters + 1);
    for (int i = 1; i <= kWaiters; ++i) {
      const std::string own = r + "/own" + std::to_string(i);
      ASSERT_EQ("Locked", ask(*clients[i], "lock " + own + " 3"));
      pending[i] = "lock " + r + " " + std::to_string(types[(trial + i) % 4]);
      const std::string line = ask(*clients[i], pending[i]);
      deadlocks += isDeadlock(line);
      ASSERT_EQ("Cannot lock", line);
    }
    // The holder asks one more name of its own (searched with the queue full), then goes.
    ASSERT_EQ("Locked", ask(*clients[0], "lock " + r + "/free 3"));
    EXPECT_EQ(0u, ask(*clients[0], "unlockAll").find("done"));
    int left = kWaiters;
    for (int round = 0; round < 100 && left > 0; ++round) {
      for (int i = 1; i <= kWaiters; ++i) {
        if (pending[i].empty()) continue;
        const std::string line = ask(*clients[i], pending[i]);
        deadlocks += isDeadlock(line);
        ASSERT_FALSE(isDeadlock(line)) << line;
        if (line != "Locked") continue;
        pending[i].clear();
        --left;
        EXPECT_EQ(0u, ask(*clients[i], "unlockAll").find("done"));
      }
    }
    ASSERT_EQ(0, left);
  }
  EXPECT_EQ(0, deadlocks);
  for (auto& client : clients) EXPECT_EQ(0, client->finish());
}

// A token that took the same type twice and gives the resource back at once leaves nothing
// in the graph: a later request for the free resource is granted, not refused as a deadlock.
TEST_F(DetectorProcessTest, NestedHoldsGivenBackAtOnceLeaveNoStaleHold) {
  const struct {
    const char* command;
    const char* answer;
  } giveBacks[] = {{"unlock R1", "Unlocked"}, {"unlockAll", "done"}};
  int serial = 0;
  for (const auto& giveBack : giveBacks) {
    SCOPED_TRACE(giveBack.command);
    const std::string r = "R" + std::to_string(++serial), q = "Q" + std::to_string(serial);
    auto t1 = session(), t2 = session();
    ASSERT_EQ("Locked", ask(*t1, "lock " + r + " 3"));
    ASSERT_EQ("Locked", ask(*t1, "lock " + r + " 3"));
    const std::string command =
        std::string(giveBack.command) == "unlockAll" ? "unlockAll" : "unlock " + r;
    ASSERT_EQ(giveBack.answer, ask(*t1, command));
    ASSERT_EQ("Locked", ask(*t2, "lock " + q + " 3"));
    ASSERT_EQ("Cannot lock", ask(*t1, "lock " + q + " 3"));
    EXPECT_EQ("Locked", ask(*t2, "lock " + r + " 3"));
    EXPECT_EQ(0u, ask(*t2, "unlockAll").find("done"));
    EXPECT_EQ(0u, ask(*t1, "unlockAll").find("done"));
    EXPECT_EQ(0, t1->finish());
    EXPECT_EQ(0, t2->finish());
  }
}

// Per-site accounts share one store: the directories and files the first account makes, with
// an ordinary umask, are usable by a second one, which makes its own beside them.
TEST_F(DetectorTest, TwoAccountsShareOneStore) {
  if (::geteuid() != 0) GTEST_SKIP() << "the second account needs root to start it (uid 65534)";
  const mode_t umaskBefore = ::umask(022);
  // The accounts of the store's group share it.
  shareWith("65534");
  // The lock directory is made by the store, as it is on a fresh machine.
  const std::string locks = dir_ + "/locks";
  LockManagerConfig().set("shm.flock_dir", locks);
  // The registry names the guard mutex for every account.
  const std::string readable = "chmod -R go+rX '" + storetest::World::get().registryRoot + "'";
  ASSERT_EQ(0, std::system(readable.c_str()));
  SharedMultiLockContainer& c = container(0, 0);
  const ClientInfo mine("1_first", "tok-first");
  ASSERT_EQ(LOCKED, c.lock("site/a", mine, PROTECTED_READ, false));
  ::umask(umaskBefore);

  Child other(locks, segmentName_, {"session", "65534"});
  ASSERT_EQ(36u, other.readLine().size());
  auto ask = [&](const std::string& command) {
    EXPECT_TRUE(other.writeLine(command));
    return other.readLine();
  };
  EXPECT_EQ("Locked", ask("lock site/a 2"));
  EXPECT_EQ("Cannot lock", ask("lock site/a 3"));
  EXPECT_EQ("Locked", ask("lock site/b/c 3"));
  EXPECT_EQ(CANNOT_LOCK, c.lock("site/b/c", mine, PROTECTED_READ, false));
  EXPECT_EQ(0u, ask("unlockAll").find("done"));
  EXPECT_EQ(0, other.finish());
  EXPECT_EQ(LOCKED, c.lock("site/b/c", mine, PROTECTED_READ, false));

  // Everything belongs to the store's group, and others have no access at all.
  struct stat st = {};
  ASSERT_EQ(0, ::lstat(locks.c_str(), &st));
  EXPECT_EQ(03770u, st.st_mode & 07777);
  EXPECT_EQ(65534u, st.st_gid);
  // Resources have no files of their own, and the container's locks live in the segment:
  // nothing one account made for a name is in the way of another.
  EXPECT_NE(0, ::lstat((locks + "/container_locks").c_str(), &st));
  EXPECT_NE(0, ::lstat((locks + "/container.lock").c_str(), &st));
  const std::string segment = "/dev/shm" + ShmDefine::posixObjectName(segmentName_);
  for (const std::string& file : {locks + "/authorizer.lock", segment}) {
    ASSERT_EQ(0, ::lstat(file.c_str(), &st)) << file;
    EXPECT_EQ(0660u, st.st_mode & 07777) << file;
    EXPECT_EQ(65534u, st.st_gid) << file;
  }
}

}  // namespace

namespace {

// Two processes each hold one name and ask for the other's: the request that closes the cycle
// is refused, and the refusal ends it at once, so the other side's retries never meet it
// (retried without pause or every 1 ms, side 0 waiting or trying; several pairs at once on one
// store to load the machine). Exactly one refusal per trial, the survivor gets the lock and
// nobody is left waiting.
TEST_F(DetectorTest, CrossingPairLosesExactlyOneRequestPerTrial) {
  container(1, 0);
  constexpr int kTrials = 1000;
  constexpr int kPairs = 3;
  const struct {
    int pauseUs;
    const char* mode;
  } cases[] = {{0, "wait"}, {1000, "wait"}, {0, "try"}, {1000, "try"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ", pause " + std::to_string(c.pauseUs) + " us");
    std::vector<std::string> files;
    std::vector<std::unique_ptr<Child>> sides;
    for (int pair = 0; pair < kPairs; ++pair) {
      const std::string file = dir_ + "/cross" + std::to_string(++n);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(0, ::ftruncate(fd, 4096 + 2 * kTrials));
      ::close(fd);
      files.push_back(file);
      for (int role = 0; role < 2; ++role)
        sides.push_back(std::make_unique<Child>(
            dir_, segmentName_,
            std::vector<std::string>{"cross", file, std::to_string(role), "x" + std::to_string(n),
                                     std::to_string(kTrials), std::to_string(c.pauseUs), c.mode}));
    }
    for (auto& side : sides) EXPECT_EQ(0, side->finish(1200000));
    for (const std::string& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      std::string bytes(4096 + 2 * kTrials, '\0');
      ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::read(fd, &bytes[0], bytes.size()));
      ::close(fd);
      int bad = 0;
      for (int t = 0; t < kTrials; ++t) {
        const std::string pair = bytes.substr(4096 + 2 * t, 2);
        if (pair != "DL" && pair != "LD" && ++bad <= 5)
          ADD_FAILURE() << file << " trial " << t << ": " << pair;
      }
      EXPECT_EQ(0, bad) << file;
    }
  }
  // Nothing of the pairs stays in the graph but idle vertices, which a clear drops.
  DeadlockDetector& d = container(1, 0).deadlockDetector;
  EXPECT_EQ("", d.graphToString());
  d.clear();
  EXPECT_TRUE(d.vertices.empty());
}

}  // namespace

}  // namespace latchd
