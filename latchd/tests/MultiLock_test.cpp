#include "non_blocking_lock/MultiLock.h"

#include <boost/container/string.hpp>
#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/managed_heap_memory.hpp>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace latchd {

namespace {

namespace bip = boost::interprocess;
using NonBlockMultiLock::LockCounters;

// The record's maps live in a managed heap here; the segment-backed instance is exercised
// through the container's tests.
struct HeapTypes {
  using segment_manager = bip::managed_heap_memory::segment_manager;
  template <class T>
  using allocator = bip::allocator<T, segment_manager>;
  using string = boost::container::basic_string<char, std::char_traits<char>, allocator<char>>;
};

using Lock = NonBlockMultiLock::MultiLock<HeapTypes>;

class MultiLockTest : public ::testing::Test {
 protected:
  MultiLockTest() : heap_(1 << 20), lock_(heap_.get_segment_manager()) {}

  // Ids of process 1, which runs: a queued test client is never taken for a dead waiter.
  static ClientInfo client(const std::string& name) {
    return ClientInfo("1_id-" + name, "tok-" + name);
  }

  LockManagerResult take(const ClientInfo& c, MultiLockTypes t, bool tryLock = false) {
    return lock_.lock(c, t, tryLock);
  }
  int32_t ownerCount(const ClientInfo& c, MultiLockTypes t) const {
    auto it = lock_.owners.find(std::string_view(c.token()));
    return it == lock_.owners.end() ? 0 : it->second.count(t);
  }
  // Owner entries that hold something (idle ones stay for the token's next grant).
  static std::size_t holders(const Lock& lock) {
    std::vector<std::string> tokens;
    lock.getOwners(tokens);
    return tokens.size();
  }

  bip::managed_heap_memory heap_;
  Lock lock_;
};

// The barge window of this process for a scope (0: strict arrival order).
struct Window {
  int64_t old;
  explicit Window(int64_t ns) : old(NonBlockMultiLock::bargeWindowNs().exchange(ns)) {}
  ~Window() { NonBlockMultiLock::bargeWindowNs().store(old); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
};

LockCounters holding(std::initializer_list<MultiLockTypes> types) {
  LockCounters c;
  for (auto t : types) ++c.count(t);
  return c;
}

// Rows: requested type; columns: held CR, CW, PR, EX.
TEST(MultiLockRules, ConflictTable) {
  const bool table[4][4] = {
      {false, false, false, true},
      {false, false, true, true},
      {false, true, false, true},
      {true, true, true, true},
  };
  for (int r = 0; r < 4; ++r) {
    EXPECT_FALSE(Lock::conflicts(MultiLockTypes(r), LockCounters())) << r;
    for (int h = 0; h < 4; ++h)
      EXPECT_EQ(table[r][h], Lock::conflicts(MultiLockTypes(r), holding({MultiLockTypes(h)})))
          << "requested " << r << " held " << h;
  }
}

// Rows: held type; columns: requested CR, CW, PR, EX.
TEST(MultiLockRules, CoveringTable) {
  const bool table[4][4] = {
      {true, false, false, false},
      {true, true, false, false},
      {true, false, true, false},
      {true, true, true, true},
  };
  for (int h = 0; h < 4; ++h)
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(table[h][r], Lock::isCovered(MultiLockTypes(r), holding({MultiLockTypes(h)})))
          << "held " << h << " requested " << r;
  for (int r = 0; r < 4; ++r) EXPECT_FALSE(Lock::isCovered(MultiLockTypes(r), LockCounters()));
  // Several types held cover the union of their rows.
  const auto cwAndPr = holding({CONCURRENT_WRITE, PROTECTED_READ});
  EXPECT_TRUE(Lock::isCovered(CONCURRENT_WRITE, cwAndPr));
  EXPECT_TRUE(Lock::isCovered(PROTECTED_READ, cwAndPr));
  EXPECT_FALSE(Lock::isCovered(EXCLUSIVE, cwAndPr));
}

TEST(MultiLockRules, FreshCountersAndCountAddressing) {
  LockCounters c;
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(253402300799999999LL, c.stamp);
  ++c.count(MultiLockTypes(7));
  EXPECT_EQ(1, c.concurrentRead);
  LockCounters d = holding({EXCLUSIVE, EXCLUSIVE, CONCURRENT_WRITE});
  d += c;
  EXPECT_EQ(2, d.exclusive);
  d -= holding({EXCLUSIVE, EXCLUSIVE, CONCURRENT_WRITE, CONCURRENT_READ});
  EXPECT_TRUE(d.isEmpty());
}

// Two tokens holding a pair of types at once, per the conflict rule.
TEST_F(MultiLockTest, CompatibilityBetweenTwoOwners) {
  struct Case {
    MultiLockTypes first, second;
    LockManagerResult expected;
  } cases[] = {
      {CONCURRENT_READ, CONCURRENT_WRITE, LOCKED},
      {CONCURRENT_WRITE, CONCURRENT_WRITE, LOCKED},
      {PROTECTED_READ, PROTECTED_READ, LOCKED},
      {PROTECTED_READ, CONCURRENT_WRITE, CANNOT_LOCK},
      {CONCURRENT_WRITE, PROTECTED_READ, CANNOT_LOCK},
      {EXCLUSIVE, CONCURRENT_READ, CANNOT_LOCK},
      {CONCURRENT_READ, EXCLUSIVE, CANNOT_LOCK},
  };
  for (const auto& c : cases) {
    bip::managed_heap_memory heap(1 << 16);
    Lock lock(heap.get_segment_manager());
    ASSERT_EQ(LOCKED, lock.lock(client("a"), c.first, true));
    EXPECT_EQ(c.expected, lock.lock(client("b"), c.second, true)) << c.first << "," << c.second;
  }
}

TEST_F(MultiLockTest, RepeatedRequestNestsAndNeedsAsManyUnlocks) {
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, PROTECTED_READ));
  ASSERT_EQ(LOCKED, take(a, PROTECTED_READ));
  EXPECT_EQ(2, ownerCount(a, PROTECTED_READ));
  EXPECT_EQ(2, lock_.heldCounters.protectedRead);
  std::vector<std::string> wake;
  EXPECT_EQ(UNLOCKED, lock_.unlock(a, PROTECTED_READ, wake));
  EXPECT_EQ(1u, lock_.owners.size());
  EXPECT_EQ(UNLOCKED, lock_.unlock(a, PROTECTED_READ, wake));
  EXPECT_EQ(0u, holders(lock_));
  EXPECT_TRUE(lock_.isEmpty());
  EXPECT_EQ(NOT_LOCKED, lock_.unlock(a, PROTECTED_READ, wake));
}

TEST_F(MultiLockTest, CoveredRequestSkipsTheConflictTest) {
  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  EXPECT_EQ(CANNOT_LOCK, take(b, CONCURRENT_READ));
  EXPECT_EQ(LOCKED, take(a, CONCURRENT_READ));
  EXPECT_EQ(1, ownerCount(a, CONCURRENT_READ));
}

TEST_F(MultiLockTest, SoleHolderUpgradesAgainstItsOwnLocks) {
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, PROTECTED_READ));
  EXPECT_EQ(LOCKED, take(a, EXCLUSIVE));
  EXPECT_EQ(1, ownerCount(a, PROTECTED_READ));
  EXPECT_EQ(1, ownerCount(a, EXCLUSIVE));
  // The owner's counts went back into the totals after the test.
  EXPECT_EQ(1, lock_.heldCounters.protectedRead);
  std::vector<std::string> wake;
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(a, wake));
  // A sole CW holder may take PR, which would conflict between two owners.
  const auto c = client("c");
  ASSERT_EQ(LOCKED, take(c, CONCURRENT_WRITE));
  EXPECT_EQ(LOCKED, take(c, PROTECTED_READ));
  EXPECT_EQ(CANNOT_LOCK, take(client("d"), PROTECTED_READ, true));
}

TEST_F(MultiLockTest, RefusedBlockingRequestIsRecordedOnce) {
  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, take(a, PROTECTED_READ));
  ASSERT_EQ(LOCKED, take(b, PROTECTED_READ));
  EXPECT_EQ(CANNOT_LOCK, take(a, EXCLUSIVE));
  ASSERT_EQ(1u, lock_.queued());
  EXPECT_EQ(EXCLUSIVE, lock_.awaiting.begin()->second.type);
  EXPECT_EQ(1, lock_.awaitingCounters.exclusive);
  // A later refusal of another type changes nothing. (A newcomer's reader only tries: it would
  // queue behind the waiting upgrade.)
  ASSERT_EQ(CANNOT_LOCK, take(client("x"), CONCURRENT_READ, true));
  EXPECT_EQ(CANNOT_LOCK, take(a, CONCURRENT_WRITE));
  EXPECT_EQ(EXCLUSIVE, lock_.awaiting.begin()->second.type);
  EXPECT_EQ(1, lock_.awaitingCounters.exclusive);
  EXPECT_EQ(0, lock_.awaitingCounters.concurrentWrite);
}

TEST_F(MultiLockTest, RefusedTryRequestRecordsNothing) {
  ASSERT_EQ(LOCKED, take(client("a"), EXCLUSIVE));
  EXPECT_EQ(CANNOT_LOCK, take(client("b"), PROTECTED_READ, true));
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_TRUE(lock_.awaitingCounters.isEmpty());
}

TEST_F(MultiLockTest, UnlockOfATypeNotHeld) {
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, CONCURRENT_WRITE));
  std::vector<std::string> wake;
  EXPECT_EQ(NOT_LOCKED, lock_.unlock(a, EXCLUSIVE, wake));
  EXPECT_EQ(NOT_LOCKED, lock_.unlock(client("b"), CONCURRENT_WRITE, wake));
  EXPECT_EQ(NOT_LOCKED, lock_.unlockAll(client("b"), wake));
  EXPECT_EQ(1, ownerCount(a, CONCURRENT_WRITE));
}

// Waiters that conflict with nobody before them are woken together, in key order; each stays
// queued until it takes its lock.
TEST_F(MultiLockTest, ReleaseHandsOutTheCompatibleHeadOfTheQueueInKeyOrder) {
  const Window strict(0);
  const auto owner = client("o");
  ASSERT_EQ(LOCKED, take(owner, EXCLUSIVE));
  for (const char* name : {"zz", "b", "ab", "a"})
    ASSERT_EQ(CANNOT_LOCK, take(client(name), CONCURRENT_READ));
  ASSERT_EQ(CANNOT_LOCK, take(client("b2"), PROTECTED_READ));
  ASSERT_EQ(CANNOT_LOCK, take(client("w"), EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(client("c"), CONCURRENT_READ));
  std::vector<std::string> wake{"old"};
  EXPECT_EQ(UNLOCKED, lock_.unlock(owner, EXCLUSIVE, wake));
  EXPECT_EQ((std::vector<std::string>{"old", "1_id-a", "1_id-ab", "1_id-b", "1_id-b2", "1_id-zz"}),
            wake);
  EXPECT_EQ(7u, lock_.queued());
  // Behind the waiting writer: refused while it waits.
  EXPECT_EQ(CANNOT_LOCK, take(client("c"), CONCURRENT_READ));
  for (const char* name : {"zz", "b", "ab", "a", "b2"})
    EXPECT_EQ(LOCKED, take(client(name), name[1] == '2' ? PROTECTED_READ : CONCURRENT_READ));
  EXPECT_EQ(2u, lock_.queued());
  EXPECT_EQ(1, lock_.awaitingCounters.exclusive);
  wake.clear();
  for (const char* name : {"zz", "b", "ab", "a", "b2"}) lock_.unlockAll(client(name), wake);
  EXPECT_EQ(std::vector<std::string>{"1_id-w"}, wake);
  EXPECT_EQ(LOCKED, take(client("w"), EXCLUSIVE));
  wake.clear();
  EXPECT_EQ(UNLOCKED, lock_.unlockAll(client("w"), wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-c"}, wake);
  EXPECT_EQ(LOCKED, take(client("c"), CONCURRENT_READ));
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_TRUE(lock_.awaitingCounters.isEmpty());
}

// What the record keeps of wake-ups: a waiter whose grant a release made possible is named by
// it; one whose grant became possible without anybody naming it is seen asleep with its grant
// possible. A waiter ahead that leaves the queue names those it lets in.
TEST_F(MultiLockTest, WaiterLeftAsleepWithItsGrantPossibleIsSeen) {
  for (const bool leaverNamesThem : {false, true}) {
    SCOPED_TRACE(leaverNamesThem ? "withdrawn with a wake list" : "withdrawn silently");
    const std::string n = leaverNamesThem ? "2" : "1";
    const auto holder = client("h" + n), first = client("f" + n), second = client("s" + n);
    auto slept = [&](const ClientInfo& c) {
      return lock_.sleptThroughGrant(c, NonBlockMultiLock::monotonicNs());
    };
    ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
    ASSERT_EQ(CANNOT_LOCK, take(first, EXCLUSIVE));
    ASSERT_EQ(CANNOT_LOCK, take(second, PROTECTED_READ));
    EXPECT_FALSE(slept(first));
    EXPECT_FALSE(slept(second));
    EXPECT_FALSE(slept(holder));
    std::vector<std::string> wake;
    ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
    EXPECT_EQ(std::vector<std::string>{first.id()}, wake);
    EXPECT_FALSE(slept(first)) << "named by the release";
    EXPECT_FALSE(slept(second)) << "behind the first";
    wake.clear();
    if (leaverNamesThem)
      lock_.withdraw(first, wake);
    else
      lock_.withdraw(first);
    EXPECT_EQ(leaverNamesThem ? std::vector<std::string>{second.id()} : std::vector<std::string>{},
              wake);
    EXPECT_EQ(!leaverNamesThem, slept(second));
    EXPECT_EQ(LOCKED, take(second, PROTECTED_READ));
    EXPECT_FALSE(slept(second));
    lock_.unlockAll(second, wake);
  }
}

TEST_F(MultiLockTest, UnlockAllReleasesEveryTypeOfTheToken) {
  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, take(a, PROTECTED_READ));
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(b, CONCURRENT_READ));
  std::vector<std::string> wake;
  EXPECT_EQ(UNLOCKED, lock_.unlockAll(a, wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-b"}, wake);
  EXPECT_TRUE(lock_.heldCounters.isEmpty());
  EXPECT_EQ(0u, holders(lock_));
  // The woken waiter keeps its place until it takes its lock.
  EXPECT_EQ(1u, lock_.queued());
  EXPECT_EQ(LOCKED, take(b, CONCURRENT_READ));
  EXPECT_EQ(0u, lock_.queued());
}

// A token whose holds went back keeps its entry, idle, for its next grant (no allocation): it
// counts as no owner anywhere, a record keeps a bounded number of them, and they go when their
// client ends or the segment needs the room.
TEST_F(MultiLockTest, IdleOwnerEntriesAreKeptBoundedAndCountAsNoOwner) {
  std::vector<std::string> wake;
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlock(a, EXCLUSIVE, wake));
  EXPECT_EQ(1u, lock_.owners.size());
  EXPECT_EQ(1u, lock_.idleOwners);
  EXPECT_EQ(0u, holders(lock_));
  std::vector<int32_t> pids;
  lock_.getOwnerPids(pids);
  EXPECT_TRUE(pids.empty());
  EXPECT_TRUE(lock_.getInfo().owners.empty());
  EXPECT_EQ(NOT_LOCKED, lock_.getState(a));
  EXPECT_EQ(NOT_LOCKED, lock_.unlockAll(a, wake));
  // An idle entry is no hold: its token queues behind a waiter like anybody else.
  const auto b = client("b"), w = client("w");
  ASSERT_EQ(LOCKED, take(b, PROTECTED_READ));
  ASSERT_EQ(CANNOT_LOCK, take(w, EXCLUSIVE));
  EXPECT_EQ(CANNOT_LOCK, take(a, PROTECTED_READ));
  lock_.withdraw(a);
  lock_.withdraw(w);
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(b, wake));
  // Taken again: the same entry, no longer idle.
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  EXPECT_EQ(1u, lock_.idleOwners);  // b's
  EXPECT_EQ(1u, holders(lock_));
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(a, wake));
  for (uint32_t i = 0; i < Lock::kIdleOwners + 5; ++i) {
    const auto c = client("many" + std::to_string(i));
    ASSERT_EQ(LOCKED, take(c, CONCURRENT_READ));
    ASSERT_EQ(UNLOCKED, lock_.unlock(c, CONCURRENT_READ, wake));
  }
  EXPECT_EQ(Lock::kIdleOwners, lock_.idleOwners);
  EXPECT_EQ(Lock::kIdleOwners, lock_.owners.size());
  lock_.forgetOwner(a.token());
  lock_.forgetOwner(client("many0").token());
  const std::size_t kept = lock_.owners.size();
  EXPECT_EQ(lock_.idleOwners, kept);
  EXPECT_EQ(kept, lock_.trimIdleOwners());
  EXPECT_TRUE(lock_.owners.empty());
  EXPECT_EQ(0u, lock_.idleOwners);
  EXPECT_TRUE(lock_.isEmpty());
}

// Bounded barging: a newcomer free of the holders gets in ahead of waiters that were named by a
// release and have not come yet, kMaxBarges times at most (the window is made long here, so
// that the count is the bound); never ahead of a waiter that still waits for a holder; with no
// window, never ahead of anybody. A woken waiter is not named again until it was refused.
TEST_F(MultiLockTest, NewcomersPassOnlyWokenWaitersAndOnlyWithinTheBound) {
  std::vector<std::string> wake;
  const auto holder = client("h"), waiter = client("w");
  for (const bool barging : {true, false}) {
    SCOPED_TRACE(barging ? "long window" : "no window");
    const Window window(barging ? int64_t{3600} * 1000000000 : 0);
    ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
    ASSERT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
    // Waiting for the holder: nobody passes it.
    EXPECT_EQ(CANNOT_LOCK, take(client("early"), CONCURRENT_READ, true));
    wake.clear();
    ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
    ASSERT_EQ(std::vector<std::string>{waiter.id()}, wake);
    const uint32_t passes = barging ? NonBlockMultiLock::kMaxBarges : 0;
    for (uint32_t i = 0; i < passes; ++i) {
      const auto newcomer = client("n" + std::to_string(i));
      ASSERT_EQ(LOCKED, take(newcomer, i % 2 ? PROTECTED_READ : EXCLUSIVE)) << i;
      wake.clear();
      ASSERT_EQ(UNLOCKED, lock_.unlockAll(newcomer, wake));
      EXPECT_TRUE(wake.empty()) << "the woken waiter is named once";
    }
    const auto late = client("late");
    EXPECT_EQ(CANNOT_LOCK, take(late, CONCURRENT_READ));
    EXPECT_FALSE(lock_.sleptThroughGrant(waiter, NonBlockMultiLock::monotonicNs()));
    // Its turn: the waiter gets in, and the later arrival after it.
    ASSERT_EQ(LOCKED, take(waiter, EXCLUSIVE));
    wake.clear();
    ASSERT_EQ(UNLOCKED, lock_.unlockAll(waiter, wake));
    EXPECT_EQ(std::vector<std::string>{late.id()}, wake);
    ASSERT_EQ(LOCKED, take(late, CONCURRENT_READ));
    ASSERT_EQ(UNLOCKED, lock_.unlockAll(late, wake));
    EXPECT_TRUE(lock_.isEmpty());
  }
  // A woken waiter refused (somebody got in ahead) is named again by the next release.
  const Window window(int64_t{3600} * 1000000000);
  ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
  ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
  EXPECT_FALSE(lock_.sleptThroughGrant(waiter, NonBlockMultiLock::monotonicNs()));
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{waiter.id()}, wake);
  ASSERT_EQ(LOCKED, take(waiter, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(waiter, wake));
}

// A writer queued behind readers (who waited for an earlier writer) is passed by at most
// kMaxBarges grants in all while the lock is free for the queue: the readers queued before it,
// coming in meanwhile, do not start the count again (the grants passed nobody they could).
TEST_F(MultiLockTest, ReadersQueuedBeforeAWriterDoNotReopenTheGrantsPastIt) {
  std::vector<std::string> wake;
  const Window window(int64_t{3600} * 1000000000);
  const auto earlier = client("earlier"), writer = client("writer");
  ASSERT_EQ(LOCKED, take(earlier, EXCLUSIVE));
  std::vector<ClientInfo> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(client("r" + std::to_string(i)));
    ASSERT_EQ(CANNOT_LOCK, take(readers.back(), PROTECTED_READ));
  }
  ASSERT_EQ(CANNOT_LOCK, take(writer, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(earlier, wake));
  EXPECT_EQ(readers.size(), wake.size()) << "the readers are named, the writer is not yet";
  uint32_t passes = 0;
  auto pass = [&] {
    const auto newcomer = client("n" + std::to_string(passes));
    const LockManagerResult got = take(newcomer, PROTECTED_READ, true);
    if (got == LOCKED) {
      ++passes;
      EXPECT_EQ(UNLOCKED, lock_.unlockAll(newcomer, wake));
    }
    return got;
  };
  for (uint32_t i = 0; i < NonBlockMultiLock::kMaxBarges / 2; ++i) ASSERT_EQ(LOCKED, pass()) << i;
  for (const auto& reader : readers) {
    ASSERT_EQ(LOCKED, take(reader, PROTECTED_READ));
    ASSERT_EQ(UNLOCKED, lock_.unlockAll(reader, wake));
  }
  while (passes < NonBlockMultiLock::kMaxBarges) ASSERT_EQ(LOCKED, pass()) << passes;
  EXPECT_EQ(CANNOT_LOCK, pass()) << "past the bound";
  ASSERT_EQ(LOCKED, take(writer, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(writer, wake));
  EXPECT_TRUE(lock_.isEmpty());
}

// Clients sharing a token are one owner; waiters are told apart by id.
TEST_F(MultiLockTest, OwnersAreTokensWaitersAreIds) {
  const ClientInfo one("1_0000000A", "shared"), two("2_0000000B", "shared");
  ASSERT_EQ(LOCKED, take(one, EXCLUSIVE));
  EXPECT_EQ(LOCKED, take(two, EXCLUSIVE));
  EXPECT_EQ(1u, lock_.owners.size());
  std::vector<std::string> wake;
  EXPECT_EQ(UNLOCKED, lock_.unlockAll(two, wake));
  EXPECT_TRUE(lock_.isEmpty());
}

TEST_F(MultiLockTest, GetState) {
  struct Case {
    std::vector<MultiLockTypes> held;
    LockManagerResult expected;
  } cases[] = {
      {{}, NOT_LOCKED},
      {{CONCURRENT_READ}, NOT_LOCKED},
      {{CONCURRENT_WRITE}, NOT_LOCKED},
      {{PROTECTED_READ}, LOCKED_ON_READ},
      {{EXCLUSIVE}, LOCKED_ON_WRITE},
      {{PROTECTED_READ, EXCLUSIVE}, LOCKED_ON_READ},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto who = client("s" + std::to_string(n++));
    for (auto t : c.held) ASSERT_EQ(LOCKED, take(who, t));
    EXPECT_EQ(c.expected, lock_.getState(who)) << n;
    std::vector<std::string> wake;
    lock_.unlockAll(who, wake);
  }
}

TEST_F(MultiLockTest, ClientState) {
  const auto holder = client("h"), waiter = client("w");
  ASSERT_EQ(LOCKED, take(holder, PROTECTED_READ));
  ASSERT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
  EXPECT_EQ(0, lock_.clientState(holder, PROTECTED_READ));
  EXPECT_EQ(2, lock_.clientState(holder, EXCLUSIVE));
  EXPECT_EQ(1, lock_.clientState(waiter, EXCLUSIVE));
  EXPECT_EQ(2, lock_.clientState(waiter, PROTECTED_READ));
  // A waiter whose token holds the asked type.
  const ClientInfo sameToken("other-id", holder.token());
  ASSERT_EQ(CANNOT_LOCK, take(client("x"), EXCLUSIVE));
  EXPECT_EQ(0, lock_.clientState(sameToken, PROTECTED_READ));
}

TEST_F(MultiLockTest, InfoAndOwners) {
  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, take(b, EXCLUSIVE));
  ASSERT_EQ(LOCKED, take(b, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(a, PROTECTED_READ));
  const LockInfo info = lock_.getInfo();
  EXPECT_EQ((LockInfo::Counts{{"CR", 0}, {"CW", 0}, {"read", 0}, {"write", 2}}), info.state);
  ASSERT_EQ(1u, info.owners.count("tok-b"));
  EXPECT_EQ(2, info.owners.at("tok-b").at("write"));
  EXPECT_EQ(std::vector<std::string>{"1_id-a"}, info.awaiting);
  std::vector<std::string> owners{"x"};
  lock_.getOwners(owners);
  EXPECT_EQ((std::vector<std::string>{"x", "tok-b"}), owners);

  bip::managed_heap_memory heap(1 << 16);
  const LockInfo empty = Lock(heap.get_segment_manager()).getInfo();
  EXPECT_EQ((LockInfo::Counts{{"CR", 0}, {"CW", 0}, {"read", 0}, {"write", 0}}), empty.state);
  EXPECT_TRUE(empty.owners.empty());
  EXPECT_TRUE(empty.awaiting.empty());
}

// The copy keeps the queue in arrival order (here against the order of the ids) and links its
// own entries: changing it leaves the original's queue as it was.
TEST_F(MultiLockTest, CopyIsIndependent) {
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(client("b"), PROTECTED_READ));
  ASSERT_EQ(CANNOT_LOCK, take(client("0"), EXCLUSIVE));
  Lock copy(lock_);
  std::vector<std::string> wake;
  ASSERT_EQ(UNLOCKED, copy.unlockAll(a, wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-b"}, wake);
  EXPECT_EQ(1u, lock_.owners.size());
  EXPECT_EQ(2u, lock_.queued());
  EXPECT_EQ(1, lock_.heldCounters.exclusive);
  EXPECT_TRUE(holders(copy) == 0 && copy.heldCounters.isEmpty());
  copy.withdraw(client("b"));
  copy.withdraw(client("0"));
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_EQ(2u, lock_.queued());
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(a, wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-b"}, wake);
  ASSERT_EQ(LOCKED, take(client("b"), PROTECTED_READ));
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlockAll(client("b"), wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-0"}, wake);
}

// A caller's owner hint finds its token's entry without a look-up only while that entry
// stands and is the token's: after the entry went (its client ended, its room reused by
// another token's) or under another token, the look-up is made again.
TEST_F(MultiLockTest, OwnerHintIsUsedOnlyForItsTokensStandingEntry) {
  std::vector<std::string> wake;
  Lock::OwnerHint hint;
  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, lock_.lock(a, EXCLUSIVE, false, &hint));
  ASSERT_EQ(UNLOCKED, lock_.unlock(a, EXCLUSIVE, wake, &hint));
  lock_.forgetOwner(a.token());
  ASSERT_EQ(LOCKED, take(b, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlock(b, EXCLUSIVE, wake));
  ASSERT_EQ(LOCKED, lock_.lock(a, EXCLUSIVE, false, &hint));
  EXPECT_EQ(1, ownerCount(a, EXCLUSIVE));
  EXPECT_EQ(0, ownerCount(b, EXCLUSIVE));
  // The same client under a new token: another owner, refused while the old token holds.
  const ClientInfo renamed(a.id(), "tok-renamed");
  EXPECT_EQ(CANNOT_LOCK, lock_.lock(renamed, EXCLUSIVE, true, &hint));
  EXPECT_EQ(NOT_LOCKED, lock_.unlock(renamed, EXCLUSIVE, wake, &hint));
  EXPECT_EQ(UNLOCKED, lock_.unlock(a, EXCLUSIVE, wake, &hint));
  EXPECT_EQ(0u, holders(lock_));
  EXPECT_TRUE(lock_.heldCounters.isEmpty());
  // One client object whose token changes after its hint was taken (what a token change of an
  // executor client does to its queries' shared ClientInfo): the hint is not used for the new
  // token, and a change back to the first token's text finds its entry again.
  ClientInfo moving = a;
  ASSERT_EQ(LOCKED, lock_.lock(moving, EXCLUSIVE, false, &hint));
  moving.setToken("tok-moved");
  EXPECT_EQ(CANNOT_LOCK, lock_.lock(moving, EXCLUSIVE, true, &hint));
  EXPECT_EQ(NOT_LOCKED, lock_.unlock(moving, EXCLUSIVE, wake, &hint));
  EXPECT_EQ(1, ownerCount(a, EXCLUSIVE));
  moving.setToken(a.token());
  EXPECT_EQ(UNLOCKED, lock_.unlock(moving, EXCLUSIVE, wake, &hint));
  EXPECT_TRUE(lock_.heldCounters.isEmpty());
}

// A waiter's hint finds its own queue entry without a look-up only while no queue entry was
// erased since: once its entry went and another client queued (perhaps in the same room), the
// client is not taken for that one. Taken for it, it would pass it as its own and park it.
TEST_F(MultiLockTest, QueueEntryHintIsUsedOnlyWhileTheEntryStands) {
  const Window strict(0);
  std::vector<std::string> wake;
  const auto owner = client("o"), a = client("a"), b = client("b");
  Lock::OwnerHint hint;
  ASSERT_EQ(LOCKED, take(owner, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, lock_.lock(a, EXCLUSIVE, false, &hint));
  ASSERT_NE(nullptr, hint.queued);
  lock_.withdraw(a);
  ASSERT_EQ(CANNOT_LOCK, take(b, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlock(owner, EXCLUSIVE, wake));
  ASSERT_EQ(std::vector<std::string>{"1_id-b"}, wake);
  // b is on its way: a arrives after it and waits behind it.
  EXPECT_EQ(CANNOT_LOCK, lock_.lock(a, EXCLUSIVE, false, &hint));
  EXPECT_EQ(2u, lock_.queued());
  ASSERT_EQ(LOCKED, take(b, EXCLUSIVE));
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlock(b, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{"1_id-a"}, wake);
  // Its own standing entry, through the hint: granted and parked.
  EXPECT_EQ(LOCKED, lock_.lock(a, EXCLUSIVE, false, &hint));
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_EQ(1, ownerCount(a, EXCLUSIVE));
}

TEST_F(MultiLockTest, ByteWiseKeyOrder) {
  // 0xE9 sorts after 'z' as an unsigned byte; a proper prefix sorts first.
  for (const char* token : {"\xE9", "z", "ab", "a"})
    ASSERT_EQ(LOCKED, take(ClientInfo("i", token), CONCURRENT_READ));
  std::vector<std::string> owners;
  lock_.getOwners(owners);
  EXPECT_EQ((std::vector<std::string>{"a", "ab", "z", "\xE9"}), owners);
}

TEST_F(MultiLockTest, UnknownTypeIsRefused) {
  std::vector<std::string> wake;
  EXPECT_THROW(take(client("a"), MultiLockTypes(4)), std::invalid_argument);
  EXPECT_THROW(lock_.unlock(client("a"), MultiLockTypes(-1), wake), std::invalid_argument);
  EXPECT_TRUE(lock_.isEmpty());
  EXPECT_EQ(2, lock_.clientState(client("a"), MultiLockTypes(9)));
}

TEST_F(MultiLockTest, GrantSetsTheOwnerStamp) {
  const auto a = client("a");
  ASSERT_EQ(LOCKED, take(a, CONCURRENT_READ));
  const int64_t stamp = lock_.owners.begin()->second.stamp;
  EXPECT_LT(stamp, LockCounters::kLatestStamp);
  EXPECT_EQ(0, stamp % 1000000);
  EXPECT_EQ(LockCounters::kLatestStamp, lock_.heldCounters.stamp);
}

// A granted waiter's entry is parked for its client's next wait: the grant frees nothing and
// the next wait allocates nothing. Parked, it is no waiter anywhere: not queued, not dumped,
// not counted, never named by a release, never seen asleep; queued again, it takes a new place
// at the end of the queue.
TEST_F(MultiLockTest, GrantedWaiterIsParkedForItsNextWait) {
  const Window strict(0);
  const auto holder = client("h"), waiter = client("w"), other = client("o");
  auto* heap = heap_.get_segment_manager();
  auto handOff = [&] {
    std::vector<std::string> wake;
    EXPECT_EQ(LOCKED, take(holder, EXCLUSIVE));
    EXPECT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
    EXPECT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
    EXPECT_EQ(std::vector<std::string>{waiter.id()}, wake);
    EXPECT_EQ(LOCKED, take(waiter, EXCLUSIVE));
    EXPECT_EQ(UNLOCKED, lock_.unlock(waiter, EXCLUSIVE, wake));
  };
  handOff();
  const std::size_t free = heap->get_free_memory();
  handOff();
  EXPECT_EQ(free, heap->get_free_memory()) << "a second hand-off allocates nothing";
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_TRUE(lock_.isEmpty());
  EXPECT_TRUE(lock_.getInfo().awaiting.empty());
  EXPECT_EQ(2, lock_.clientState(waiter, EXCLUSIVE));
  EXPECT_FALSE(lock_.sleptThroughGrant(waiter, NonBlockMultiLock::monotonicNs()));

  // Queued again behind a later waiter: it comes after it, and a release names only the first.
  std::vector<std::string> wake;
  ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(other, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
  EXPECT_EQ(2u, lock_.queued());
  EXPECT_EQ(1, lock_.clientState(waiter, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{other.id()}, wake);
  EXPECT_EQ(CANNOT_LOCK, take(waiter, EXCLUSIVE));
  ASSERT_EQ(LOCKED, take(other, EXCLUSIVE));
  // A copy (or a repaired record) keeps parked entries out of its queue.
  Lock copy(lock_);
  EXPECT_EQ(1u, copy.queued());
  EXPECT_EQ(std::vector<std::string>{waiter.id()}, copy.getInfo().awaiting);
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlock(other, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{waiter.id()}, wake);
  ASSERT_EQ(LOCKED, take(waiter, EXCLUSIVE));
  ASSERT_EQ(UNLOCKED, lock_.unlock(waiter, EXCLUSIVE, wake));

  // Parked entries go when their clients give up everything here, when the segment runs short,
  // and once silent for as long as a forgotten waiter; a record keeps a bounded number.
  const std::size_t parked = lock_.awaiting.size();
  EXPECT_EQ(2u, parked);
  lock_.forgetParked(waiter.id());
  EXPECT_EQ(parked - 1, lock_.awaiting.size());
  lock_.forgetSilentWaiters(NonBlockMultiLock::monotonicNs() +
                            NonBlockMultiLock::kForgottenWaiterNs + 1);
  EXPECT_TRUE(lock_.awaiting.empty());
  for (uint32_t i = 0; i <= Lock::kParkedWaiters; ++i) {
    const auto c = client("p" + std::to_string(i));
    ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
    ASSERT_EQ(CANNOT_LOCK, take(c, EXCLUSIVE));
    ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
    ASSERT_EQ(LOCKED, take(c, EXCLUSIVE));
    ASSERT_EQ(UNLOCKED, lock_.unlock(c, EXCLUSIVE, wake));
  }
  EXPECT_EQ(std::size_t{Lock::kParkedWaiters}, lock_.awaiting.size());
  EXPECT_LE(std::size_t{Lock::kParkedWaiters}, lock_.trimIdleOwners());
  EXPECT_TRUE(lock_.awaiting.empty());
  EXPECT_EQ(0u, lock_.queued());
}

// A waiter whose process is gone leaves the queue once it is seen dead, as a dead holder's
// locks go: by the release that would name it (which names the live one behind it instead), and
// by the sweep of every record (forgetDeadWaiters).
TEST_F(MultiLockTest, DeadWaitersLeaveTheQueueWhenSeen) {
  const Window strict(0);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const ClientInfo holder(std::to_string(::getpid()) + "_1", "tok-h");
  const ClientInfo dead(std::to_string(gone) + "_1", "tok-d");
  const ClientInfo deadReader(std::to_string(gone) + "_2", "tok-r");
  const ClientInfo live(std::to_string(::getpid()) + "_2", "tok-l");
  // Silent since long enough for its process to be looked at.
  auto silence = [&](const ClientInfo& c) {
    lock_.awaiting.find(std::string_view(c.id()))->second.askedNs -=
        2 * NonBlockMultiLock::kRecentAskNs;
  };
  ASSERT_EQ(LOCKED, take(holder, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(dead, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(live, EXCLUSIVE));
  silence(dead);
  std::vector<std::string> wake;
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{live.id()}, wake);
  EXPECT_EQ(1u, lock_.queued());
  ASSERT_EQ(LOCKED, take(live, EXCLUSIVE));

  // A dead reader behind nobody, which no release would look at.
  ASSERT_EQ(CANNOT_LOCK, take(deadReader, PROTECTED_READ));
  EXPECT_EQ(std::vector<std::string>{deadReader.id()}, lock_.getInfo().awaiting);
  wake.clear();
  lock_.forgetDeadWaiters(wake);
  EXPECT_EQ(1u, lock_.queued()) << "a waiter that asked just now is not looked at";
  silence(deadReader);
  lock_.forgetDeadWaiters(wake);
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_TRUE(lock_.getInfo().awaiting.empty());
  EXPECT_TRUE(wake.empty());
}

// The record's tables start with a few slots and grow as clients come; their entries move
// with a growth. The queue, linked again after it, keeps arrival order and each waiter's wait
// object; an owner hint taken before it is not used after it (it points into the old array).
TEST_F(MultiLockTest, QueueOrderWaitObjectsAndHintsOutliveTheTablesGrowth) {
  Lock::OwnerHint hint;
  const auto holder = client("holder");
  ASSERT_EQ(LOCKED, lock_.lock(holder, PROTECTED_READ, false, &hint));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(LOCKED, take(client("reader" + std::to_string(i)), PROTECTED_READ)) << i;
  ASSERT_EQ(LOCKED, lock_.lock(holder, PROTECTED_READ, false, &hint));
  EXPECT_EQ(2, ownerCount(holder, PROTECTED_READ));
  std::vector<std::string> wake;
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(UNLOCKED, lock_.unlock(client("reader" + std::to_string(i)), PROTECTED_READ, wake));
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, PROTECTED_READ, wake, &hint));
  ASSERT_EQ(1u, holders(lock_));

  constexpr int kWaiters = 40;
  std::vector<WaitEvent> events(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    ASSERT_EQ(CANNOT_LOCK, lock_.lock(client("w" + std::to_string(i)), EXCLUSIVE, false, nullptr,
                                      &events[static_cast<std::size_t>(i)]))
        << i;
  }
  ASSERT_EQ(static_cast<std::size_t>(kWaiters), lock_.queued());
  // Each release names the next waiter in arrival order, through its own wait object.
  std::vector<WaitEvent*> signalled;
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, PROTECTED_READ, wake, &hint, &signalled));
  for (int i = 0; i < kWaiters; ++i) {
    ASSERT_EQ(std::vector<WaitEvent*>{&events[static_cast<std::size_t>(i)]}, signalled) << i;
    signalled.clear();
    const auto waiter = client("w" + std::to_string(i));
    ASSERT_EQ(LOCKED, take(waiter, EXCLUSIVE)) << i;
    ASSERT_EQ(UNLOCKED, lock_.unlock(waiter, EXCLUSIVE, wake, nullptr, &signalled)) << i;
  }
  EXPECT_TRUE(signalled.empty());
  EXPECT_TRUE(wake.empty());
  EXPECT_EQ(0u, lock_.queued());
  EXPECT_TRUE(lock_.isEmpty());
}

// What a record derives from its entries, wherever a process killed half-way through an
// operation left it, is made again from the entries by repair(): the totals, the queue and its
// counts, the idle and parked counts; the next operations go on as the entries say.
TEST_F(MultiLockTest, RepairMakesWhatTheEntriesSayWhateverTheDerivedFieldsWereLeftAt) {
  const Window strict(0);
  std::vector<std::string> wake;
  const auto holder = client("h"), writer = client("w"), reader = client("r");
  ASSERT_EQ(LOCKED, take(holder, PROTECTED_READ));
  ASSERT_EQ(CANNOT_LOCK, take(writer, EXCLUSIVE));
  ASSERT_EQ(CANNOT_LOCK, take(reader, PROTECTED_READ));
  struct Scribble {
    const char* name;
    void (*apply)(Lock&);
  } cases[] = {
      {"totals gone", [](Lock& l) { l.heldCounters = LockCounters(); }},
      {"totals doubled", [](Lock& l) { l.heldCounters += l.heldCounters; }},
      {"queue cut off",
       [](Lock& l) {
         l.queueFirst = 0;
         l.queueLast = 0;
       }},
      {"queue counts wrong", [](Lock& l) { l.awaitingCounters = holding({CONCURRENT_READ}); }},
      {"idle and parked counts wrong",
       [](Lock& l) {
         l.idleOwners = 7;
         l.parkedWaiters = 3;
       }},
  };
  for (const Scribble& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply(lock_);
    lock_.repair();
    EXPECT_EQ(1, lock_.heldCounters.protectedRead);
    EXPECT_EQ(0, lock_.heldCounters.exclusive);
    EXPECT_EQ(1, lock_.awaitingCounters.exclusive);
    EXPECT_EQ(1, lock_.awaitingCounters.protectedRead);
    EXPECT_EQ(0, lock_.awaitingCounters.concurrentRead);
    EXPECT_EQ(2u, lock_.queued());
    EXPECT_EQ(0u, lock_.idleOwners);
    EXPECT_EQ(0u, lock_.parkedWaiters);
  }
  ASSERT_EQ(UNLOCKED, lock_.unlock(holder, PROTECTED_READ, wake));
  EXPECT_EQ(std::vector<std::string>{writer.id()}, wake);
  ASSERT_EQ(LOCKED, take(writer, EXCLUSIVE));
  wake.clear();
  ASSERT_EQ(UNLOCKED, lock_.unlock(writer, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{reader.id()}, wake);
  ASSERT_EQ(LOCKED, take(reader, PROTECTED_READ));
  EXPECT_EQ(0u, lock_.queued());
}

}  // namespace

}  // namespace latchd

namespace latchd {

namespace {

// A writer behind a crowd of readers who lock and unlock without a pause, each through its own
// hint as the container keeps them, in a seeded random interleaving: the readers' grants made
// after the writer queued are those of the readers queued before it (one each) and the grants
// past it, at most kMaxBarges of them (none in strict arrival order). The writer comes late
// after its wake-up, as a process the machine does not run at once.
TEST_F(MultiLockTest, ReadersGrantedAfterAWriterQueuedStayWithinTheBargingBound) {
  constexpr int kReaders = 64;
  std::vector<ClientInfo> readers;
  readers.reserve(kReaders);
  for (int i = 0; i < kReaders; ++i) readers.push_back(client("r" + std::to_string(i)));
  const auto writer = client("writer");
  for (const bool barging : {false, true}) {
    SCOPED_TRACE(barging ? "long window" : "no window");
    const Window window(barging ? int64_t{3600} * 1000000000 : 0);
    const uint32_t passes = barging ? NonBlockMultiLock::kMaxBarges : 0;
    std::vector<Lock::OwnerHint> hints(kReaders + 1);
    enum State { kReady, kHolding, kWaiting };
    std::vector<State> state(kReaders, kReady);
    std::set<std::string> woken;
    std::vector<std::string> wake;
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    // One step of a reader picked at random: a holder gives its lock back, a ready or woken
    // one asks (again). Gives whether it was granted.
    auto step = [&]() -> bool {
      const uint32_t i = random(kReaders);
      if (state[i] == kHolding) {
        wake.clear();
        EXPECT_EQ(UNLOCKED, lock_.unlock(readers[i], PROTECTED_READ, wake, &hints[i]));
        woken.insert(wake.begin(), wake.end());
        state[i] = kReady;
        return false;
      }
      if (state[i] == kWaiting && woken.erase(readers[i].id()) == 0) return false;
      const bool granted = lock_.lock(readers[i], PROTECTED_READ, false, &hints[i]) == LOCKED;
      state[i] = granted ? kHolding : kWaiting;
      return granted;
    };
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 2000; ++i) step();
      const std::size_t queuedBefore = lock_.queued();
      ASSERT_EQ(CANNOT_LOCK, lock_.lock(writer, EXCLUSIVE, false, &hints[kReaders]));
      std::size_t granted = 0;
      bool in = false;
      for (int i = 0, late = 0; i < 100000 && !in; ++i) {
        if (woken.count(writer.id()) && ++late > 3000) {
          late = 0;
          woken.erase(writer.id());
          in = lock_.lock(writer, EXCLUSIVE, false, &hints[kReaders]) == LOCKED;
        } else if (step()) {
          ++granted;
        }
      }
      ASSERT_TRUE(in) << round;
      EXPECT_LE(granted, queuedBefore + passes) << round;
      wake.clear();
      ASSERT_EQ(UNLOCKED, lock_.unlock(writer, EXCLUSIVE, wake, &hints[kReaders]));
      woken.insert(wake.begin(), wake.end());
    }
    for (int i = 0; i < kReaders; ++i) lock_.unlockAll(readers[i], wake);
    for (int i = 0; i < kReaders; ++i) lock_.withdraw(readers[i]);
  }
}

}  // namespace

}  // namespace latchd
