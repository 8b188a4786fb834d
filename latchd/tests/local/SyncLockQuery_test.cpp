// Blocking hand-off between processes: wake-up by the releaser, dead holders, dead waiters.
#include "SyncLockQuery.h"

#include "LocalTestEnv.h"
#include "latchd/ClientFactory.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace latchd {

namespace {

using Clock = std::chrono::steady_clock;
using localtest::Helper;

long long monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// "Locked <ns> <cpu us>" split.
struct Locked {
  std::string result;
  long long at = 0;
  long long cpuUs = 0;
};
Locked parseLocked(const std::string& line) {
  Locked l;
  std::istringstream in(line);
  in >> l.result >> l.at >> l.cpuUs;
  return l;
}

class LockQueryTest : public localtest::ClientTest {
 protected:
  std::unique_ptr<Helper> helper() {
    auto h = std::make_unique<Helper>(dir_, segmentName_);
    const std::string made = h->ask("client");
    EXPECT_EQ(0u, made.find(std::to_string(h->pid()) + "_")) << made;
    return h;
  }
  // Starts a blocking lock of "r" in the helper and waits until it is about to block.
  static void startLock(Helper& h) {
    ASSERT_EQ("ok", h.ask("query q r:3 0"));
    ASSERT_TRUE(h.writeLine("lock q"));
    ASSERT_EQ("waiting", h.readLine());
  }
};

TEST_F(LockQueryTest, FreeSetLocksAtOnceAndLeavesNoWaitObject) {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery({{"free", EXCLUSIVE}}, 0);
  EXPECT_EQ(LOCKED, query->lock("anything"));
  EXPECT_EQ(UNLOCKED, query->unlock());
  EXPECT_EQ(NOT_LOCKED, query->unlock());
}

TEST_F(LockQueryTest, UnlockWakesTheBlockedProcessWellWithinASecond) {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery({{"r", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, query->lock(""));
  auto b = helper();
  startLock(*b);
  // Still blocked while held.
  EXPECT_EQ("<timeout>", b->readLine(300));
  const long long unlockAt = monotonicNs();
  ASSERT_EQ(UNLOCKED, query->unlock());
  const Locked got = parseLocked(b->readLine(5000));
  ASSERT_EQ("Locked", got.result);
  EXPECT_LT(got.at - unlockAt, 500LL * 1000 * 1000);
  // Blocked for 300 ms without spinning.
  EXPECT_LT(got.cpuUs, 100000);
  // And it holds it now.
  EXPECT_EQ(CANNOT_LOCK, query->tryLock(""));
}

TEST_F(LockQueryTest, KilledHolderIsClearedByTheWaiterWithinAboutASecond) {
  auto a = helper();
  ASSERT_EQ("ok", a->ask("query q r:3 0"));
  ASSERT_TRUE(a->writeLine("lock q"));
  ASSERT_EQ("waiting", a->readLine());
  ASSERT_EQ("Locked", parseLocked(a->readLine()).result);
  auto client = createLockManagerClient();
  auto query = client->getLockQuery({{"r", EXCLUSIVE}, {"s", EXCLUSIVE}}, 0);
  const auto start = Clock::now();
  a->kill9();
  EXPECT_EQ(LOCKED, query->lock(""));
  // About a second on a quiet machine; the margin is for load.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Readers that keep coming and going wake the waiter again and again; the dead reader's lock
// is still found within about a second of waiting.
TEST_F(LockQueryTest, KilledHolderIsClearedWhileOtherHoldersKeepWakingTheWaiter) {
  auto a = helper();
  ASSERT_EQ("ok", a->ask("query q r:2 0"));
  ASSERT_TRUE(a->writeLine("lock q"));
  ASSERT_EQ("waiting", a->readLine());
  ASSERT_EQ("Locked", parseLocked(a->readLine()).result);
  auto b = helper();
  startLock(*b);
  std::atomic<bool> stop{false};
  std::thread readers([&] {
    auto client = createLockManagerClient();
    auto query = client->getLockQuery({{"r", PROTECTED_READ}}, 0);
    for (int i = 0; i < 400 && !stop; ++i) {
      if (query->tryLock("") == LOCKED) query->unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const long long killedAt = monotonicNs();
  a->kill9();
  const Locked got = parseLocked(b->readLine(8000));
  stop = true;
  readers.join();
  ASSERT_EQ("Locked", got.result);
  EXPECT_LT(got.at - killedAt, 2500LL * 1000 * 1000);
}

// A waiter woken again and again (as by other releases on a busy name) never has a quiet
// slice; a holder killed in its hold must still be seen within a few watch slices, not when
// the one-second check comes round.
TEST_F(LockQueryTest, KilledHolderIsSeenPromptlyByAWaiterWokenWithoutPause) {
  auto a = helper();
  ASSERT_EQ("ok", a->ask("query q r:3 0"));
  ASSERT_TRUE(a->writeLine("lock q"));
  ASSERT_EQ("waiting", a->readLine());
  ASSERT_EQ("Locked", parseLocked(a->readLine()).result);
  auto b = std::make_unique<Helper>(dir_, segmentName_);
  // "<id> <token>"
  const std::string made = b->ask("client");
  const std::string waiter = made.substr(0, made.find(' '));
  startLock(*b);
  Storage storage;
  auto* sleepers =
      storage.segment->find<SyncSleepersStorage>(SyncSleepersStorage::sharedName()).first;
  ASSERT_NE(nullptr, sleepers);
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    while (!stop) {
      sleepers->notifyAll({waiter});
      std::this_thread::yield();
    }
  });
  // Let the wake-ups run for a while before the holder dies.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const long long killedAt = monotonicNs();
  a->kill9();
  const Locked got = parseLocked(b->readLine(8000));
  stop = true;
  waker.join();
  ASSERT_EQ("Locked", got.result);
  EXPECT_LT(got.at - killedAt, 400LL * 1000 * 1000);
}

TEST_F(LockQueryTest, WaiterKilledWhileWaitingDoesNotDelayTheNextHandOff) {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery({{"r", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, query->lock(""));
  auto doomed = helper();
  startLock(*doomed);
  auto b = helper();
  startLock(*b);
  doomed->kill9();
  const long long unlockAt = monotonicNs();
  ASSERT_EQ(UNLOCKED, query->unlock());
  const Locked got = parseLocked(b->readLine(5000));
  ASSERT_EQ("Locked", got.result);
  EXPECT_LT(got.at - unlockAt, 500LL * 1000 * 1000);
}

// A waiter killed in its wait leaves its queue entry, and the entry the wait object it slept
// on. Once the dead client's registration is dropped, that object serves the next client to
// wait: a release of the dead waiter's lock then wakes that client for nothing, and it goes on
// waiting for its own lock, which it gets when that is given back.
TEST_F(LockQueryTest, WaitObjectOfAKilledWaiterServesTheNextClientWithoutMixingUpTheirLocks) {
  auto client = createLockManagerClient();
  auto holdR = client->getLockQuery({{"r", EXCLUSIVE}}, 0);
  auto holdS = client->getLockQuery({{"s", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, holdR->lock(""));
  ASSERT_EQ(LOCKED, holdS->lock(""));
  auto doomed = std::make_unique<Helper>(dir_, segmentName_);
  const std::string made = doomed->ask("client");
  const std::string doomedId = made.substr(0, made.find(' '));
  startLock(*doomed);
  // Asleep on its object, which its entry in the record of "r" names.
  ASSERT_EQ("<timeout>", doomed->readLine(300));
  doomed->kill9();
  Storage storage;
  auto* sleepers =
      storage.segment->find<SyncSleepersStorage>(SyncSleepersStorage::sharedName()).first;
  ASSERT_NE(nullptr, sleepers);
  // What the purge does with the registration of a client whose process ended.
  sleepers->removeSleeper(doomedId);
  ASSERT_EQ(1u, sleepers->TEST_spare());
  auto b = helper();
  ASSERT_EQ("ok", b->ask("query q s:3 0"));
  ASSERT_TRUE(b->writeLine("lock q"));
  ASSERT_EQ("waiting", b->readLine());
  // b sleeps on the dead waiter's object (it took it from the free list when it registered).
  for (int i = 0; i < 500 && sleepers->TEST_spare() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(0u, sleepers->TEST_spare());
  ASSERT_EQ(UNLOCKED, holdR->unlock());
  EXPECT_EQ("<timeout>", b->readLine(300));
  ASSERT_EQ(UNLOCKED, holdS->unlock());
  EXPECT_EQ("Locked", parseLocked(b->readLine(5000)).result);
  EXPECT_EQ(CANNOT_LOCK, holdS->tryLock(""));
}

// A queue entry names its waiter's wait object, which a release signals by writing to it. A
// record damaged by another writer of the store (here: an entry naming a word of this process
// outside the segment) must never make the releasing process write there; the release itself
// goes on.
TEST_F(LockQueryTest, AReleaseSignalsNoWaitObjectOutsideTheSegment) {
  auto client = createLockManagerClient();
  auto hold = client->getLockQuery({{"r", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, hold->lock(""));
  Storage storage;
  auto* container =
      storage.segment->find<SharedMultiLockContainer>(SharedMultiLockContainer::sharedName()).first;
  ASSERT_NE(nullptr, container);
  alignas(WaitEvent) std::uint32_t outside[2] = {1, 1};  // bit 0 set: "a waiter sleeps here"
  const ClientInfo forged("forged-id", "forged-token");
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(CANNOT_LOCK, container->lock("r", forged, EXCLUSIVE, false, &wake, nullptr,
                                         reinterpret_cast<WaitEvent*>(&outside[0])));
  ASSERT_EQ(UNLOCKED, hold->unlock());
  EXPECT_EQ(1u, outside[0]);
  EXPECT_EQ(1u, outside[1]);
  // The forged waiter was let in like any other.
  ASSERT_EQ(LOCKED, container->lock("r", forged, EXCLUSIVE, false));
  ASSERT_EQ(UNLOCKED, container->unlockType("r", forged, EXCLUSIVE, wake));
  ASSERT_EQ(LOCKED, hold->lock(""));
  ASSERT_EQ(UNLOCKED, hold->unlock());
}

TEST_F(LockQueryTest, FailedTryLockTakesNothingAndWakesWaitersOfWhatItGaveBack) {
  auto client = createLockManagerClient();
  auto other = createLockManagerClient();
  auto holdZ = other->getLockQuery({{"z", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, holdZ->lock(""));
  // The bunch stops at z with a held; a process then waits for a.
  auto query = client->getLockQuery({{"a", EXCLUSIVE}, {"z", EXCLUSIVE}}, 0);
  ASSERT_EQ(CANNOT_LOCK, query->tryLock(""));
  auto partial = client->getLockQuery({{"a", EXCLUSIVE}}, 0);
  ASSERT_EQ(LOCKED, partial->lock(""));
  auto b = helper();
  ASSERT_EQ("ok", b->ask("query q a:3 0"));
  ASSERT_TRUE(b->writeLine("lock q"));
  ASSERT_EQ("waiting", b->readLine());
  EXPECT_EQ("<timeout>", b->readLine(200));
  ASSERT_EQ(UNLOCKED, partial->unlock());
  EXPECT_EQ("Locked", parseLocked(b->readLine(5000)).result);
  EXPECT_EQ(CANNOT_LOCK, query->tryLock(""));
  for (const auto& resource : client->locksDump(true))
    EXPECT_EQ(0u, resource.second.owners.count(client->getToken())) << resource.first;
}

// A process killed while it waits is no member of a deadlock. P holds B; K's query {A, B}
// takes A and waits for B; K is killed and reaped. P's request for A closes a cycle only through
// K's token, which no live process holds: K's locks and waits go, and P gets A at once, by a
// blocking lock and by a try-lock alike. A cycle of live processes is still refused.
TEST_F(LockQueryTest, CycleThroughAKilledWaiterIsNoDeadlock) {
  LockManagerConfig().set("deadlock.check_period", "1");
  struct Restore {
    ~Restore() { LockManagerConfig().set("deadlock.check_period", "0"); }
  } restore;
  auto p = createLockManagerClient();
  for (const bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "lock" : "tryLock");
    auto holdB = p->getLockQuery({{"B", EXCLUSIVE}}, 0);
    ASSERT_EQ(LOCKED, holdB->lock(""));
    auto k = helper();
    const std::string kToken = k->ask("token");
    ASSERT_EQ("ok", k->ask("query q A:3,B:3 0"));
    ASSERT_TRUE(k->writeLine("lock q"));
    ASSERT_EQ("waiting", k->readLine());
    // K holds A and waits in the queue of B.
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
      const auto dump = p->locksDump(true);
      waiting = dump.count("A") && dump.at("A").owners.count(kToken) && dump.count("B") &&
                !dump.at("B").awaiting.empty();
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(waiting);
    // A cycle of live processes is refused.
    auto wantA = p->getLockQuery({{"A", EXCLUSIVE}}, 0);
    EXPECT_THROW(wantA->tryLock(""), DeadlockException);
    k->kill9();
    EXPECT_EQ(LOCKED, blocking ? wantA->lock("") : wantA->tryLock(""));
    const auto dump = p->locksDump(true);
    EXPECT_EQ(1u, dump.at("A").owners.size());
    EXPECT_EQ(1u, dump.at("A").owners.count(p->getToken()));
    EXPECT_TRUE(dump.at("B").awaiting.empty());
    EXPECT_EQ(1u, p->clientsDump(true).size());
    p->unlockAll();
  }
}

// A killed process holds nothing: a try-lock refused only by the locks of a killed process
// (nobody waiting, so nobody cleared them yet) releases them and takes its set, at its first
// pair and at a later one; a live holder still refuses it.
TEST_F(LockQueryTest, TryLockRefusedOnlyByAKilledHolderTakesTheLock) {
  auto client = createLockManagerClient();
  for (const char* set : {"r", "q:2,r"}) {
    SCOPED_TRACE(set);
    auto holder = helper();
    ASSERT_EQ("ok", holder->ask("query q r:3 0"));
    ASSERT_TRUE(holder->writeLine("lock q"));
    ASSERT_EQ("waiting", holder->readLine());
    ASSERT_EQ("Locked", parseLocked(holder->readLine()).result);
    auto query = std::string(set) == "r"
                     ? client->getLockQuery({{"r", EXCLUSIVE}}, 0)
                     : client->getLockQuery({{"q", PROTECTED_READ}, {"r", EXCLUSIVE}}, 0);
    EXPECT_EQ(CANNOT_LOCK, query->tryLock(""));
    holder->kill9();
    EXPECT_EQ(LOCKED, query->tryLock(""));
    EXPECT_EQ(1u, client->clientsDump(true).size());
    EXPECT_EQ(UNLOCKED, query->unlock());
  }
}

TEST_F(LockQueryTest, QueryOfAReleasedClientFailsCleanly) {
  auto client = createLockManagerClient();
  auto query = client->getLockQuery({{"r", EXCLUSIVE}}, 0);
  client.reset();
  EXPECT_THROW(query->lock(""), LockManagerException);
  EXPECT_THROW(query->tryLock(""), LockManagerException);
  EXPECT_THROW(query->unlock(), LockManagerException);
}

}  // namespace

}  // namespace latchd
