// The lock bunch against the real shared container.
#include "non_blocking_lock/LockBunch.h"

#include "StoreTestEnv.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <log4cplus/logger.h>

#include <memory>

namespace latchd {

namespace {

// Fixture whose tests run lock bunches against a container living in the store's shared segment.
// Tests drive the container directly to play other clients or processes, then read the hold counts
// back through holds(), so a bunch is judged by what the store records and not only by its return
// codes.
class LockBunchTest : public privatestore::StoreTest {
 protected:
  // The base SetUp() has to come first, because the container is looked up in the segment that
  // storage() returns. find_or_construct hands back an existing container of that name or builds
  // one with the segment's allocator.
  void SetUp() override {
    StoreTest::SetUp();
    container_ = storage().segment->find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(
        SharedTypes::allocator<void>(storage().segment->get_segment_manager()));
  }
  // container_ is a plain pointer into the segment and owns nothing, so it is cleared before the
  // base class takes the storage down.
  void TearDown() override {
    container_ = nullptr;
    StoreTest::TearDown();
  }
  using Bunch = LockBunch<SharedMultiLockContainer>;
  std::unique_ptr<Bunch> bunch(const LockRequestSet& set, const std::shared_ptr<ClientInfo>& c) {
    return std::make_unique<Bunch>(set, c, container_);
  }
  // Zero covers an unknown resource as well as a token that is not among its owners, so tests can
  // ask about a released lock without checking that the entry still exists.
  int holds(const std::string& resource, const std::string& token, const char* key) {
    const auto dump = container_->dump(true);
    auto r = dump.find(resource);
    if (r == dump.end()) return 0;
    auto o = r->second.owners.find(token);
    return o == r->second.owners.end() ? 0 : o->second.at(key);
  }

  SharedMultiLockContainer* container_ = nullptr;
  std::shared_ptr<ClientInfo> mine_ =
      std::make_shared<ClientInfo>("1_0000000000000001", "11111111-1111-4111-8111-111111111111");
  std::shared_ptr<ClientInfo> other_ =
      std::make_shared<ClientInfo>("1_0000000000000002", "22222222-2222-4222-8222-222222222222");
  std::shared_ptr<ClientInfo> waiter_ =
      std::make_shared<ClientInfo>("1_0000000000000003", "33333333-3333-4333-8333-333333333333");
};

// The order matters: tests block "c", which is at index 2, so a stopped bunch has already taken
// "a" and "b" and has not reached "d".
const LockRequestSet kFour = {
    {"a", EXCLUSIVE}, {"b", EXCLUSIVE}, {"c", EXCLUSIVE}, {"d", EXCLUSIVE}};

TEST_F(LockBunchTest, EmptySetLocksAndUnlocks) {
  // The capture has to be in place before the calls whose messages are searched for below.
  privatestore::LogCapture log(Bunch::logger());
  auto b = bunch({}, mine_);
  std::vector<std::string> woken;
  EXPECT_EQ(LOCKED, b->lock());
  EXPECT_EQ(LOCKED, b->tryLock(woken));
  EXPECT_EQ(UNLOCKED, b->unlock(woken));
  EXPECT_NE(std::find(log.lines().begin(), log.lines().end(),
                      "[LockBunch] Bunch {} Locked by token " + mine_->token()),
            log.lines().end());
}

TEST_F(LockBunchTest, StoppedLockResumesAtTheConflictingPair) {
  ASSERT_EQ(LOCKED, container_->lock("c", *other_, EXCLUSIVE, false));
  auto b = bunch(kFour, mine_);
  EXPECT_EQ(CANNOT_LOCK, b->lock());
  // The position is the zero-based index of the pair that conflicted, and the pairs before it stay
  // held.
  EXPECT_EQ(2, b->lockPosition());
  EXPECT_EQ(1, holds("a", mine_->token(), "write"));
  EXPECT_EQ(1, holds("b", mine_->token(), "write"));
  std::vector<std::string> woken;
  // The failed lock() left mine_ waiting on "c", which is why this release names its id.
  ASSERT_EQ(UNLOCKED, container_->unlockType("c", *other_, EXCLUSIVE, woken));
  EXPECT_EQ(std::vector<std::string>{mine_->id()}, woken);
  // Resumes at "c": "a" and "b" are not asked for again, so they stay held once.
  EXPECT_EQ(LOCKED, b->lock());
  EXPECT_EQ(0, b->lockPosition());
  // Holds are counted, so a second lock() that began again at "a" would show 2 here.
  EXPECT_EQ(1, holds("a", mine_->token(), "write"));
  EXPECT_EQ(1, holds("d", mine_->token(), "write"));
}

// A bunch stopped at "c" whose earlier holds then went without it: by its client (unlockAll,
// a new token) or by another process (resume finds them gone in the store). Locked again, it
// holds every pair once.
TEST_F(LockBunchTest, StoppedLockStartsAgainWhenItsEarlierHoldsWentElsewhere) {
  enum Loss { kUnlockAll, kNewToken, kStore };
  // The first two losses go through the client, which is told by forgetLocks(). With kStore the
  // client object hears nothing, so only resume() can notice that the store no longer has the
  // holds.
  for (const Loss loss : {kUnlockAll, kNewToken, kStore}) {
    SCOPED_TRACE(loss);
    // A fresh client for each pass, since kNewToken changes the token and mine_ has to keep its
    // own.
    auto client = std::make_shared<ClientInfo>(mine_->id(), mine_->token());
    ASSERT_EQ(LOCKED, container_->lock("c", *other_, EXCLUSIVE, false));
    auto b = bunch(kFour, client);
    ASSERT_EQ(CANNOT_LOCK, b->lock());
    ASSERT_EQ(2, b->lockPosition());
    std::vector<std::string> woken;
    if (loss == kStore) {
      container_->unlockAllByToken(*client, woken);
    } else {
      // The holds are recorded under the old token, so it is copied before setToken() replaces it.
      // Releasing by the new token would leave "a" and "b" held.
      const ClientInfo old = *client;
      if (loss == kNewToken) client->setToken("44444444-4444-4444-8444-444444444444");
      container_->unlockAllByToken(old, woken);
      client->forgetLocks();
    }
    // Meanwhile another client takes "a" and lets it go again.
    ASSERT_EQ(LOCKED, container_->lock("a", *other_, EXCLUSIVE, false));
    ASSERT_EQ(UNLOCKED, container_->unlockType("a", *other_, EXCLUSIVE, woken));
    ASSERT_EQ(UNLOCKED, container_->unlockType("c", *other_, EXCLUSIVE, woken));
    b->resume(woken);
    // Going on from the remembered position 2 would also return LOCKED here, but with only "c" and
    // "d" held. The counts below tell the two apart.
    EXPECT_EQ(LOCKED, b->lock());
    for (const char* name : {"a", "b", "c", "d"})
      EXPECT_EQ(1, holds(name, client->token(), "write")) << name;
    // Apart from checking the release, this leaves the store free of holds for the next pass,
    // which uses the same resource names.
    EXPECT_EQ(UNLOCKED, b->unlock(woken));
    for (const char* name : {"a", "b", "c", "d"})
      EXPECT_EQ(0, holds(name, client->token(), "write")) << name;
  }
}

TEST_F(LockBunchTest, FailedTryLockGivesBackWhatItTookAndNamesTheirWaiters) {
  ASSERT_EQ(LOCKED, container_->lock("c", *other_, EXCLUSIVE, false));
  auto b = bunch(kFour, mine_);
  // A waiter on "a" gets named once the roll-back releases "a".
  auto w = bunch({{"a", EXCLUSIVE}}, waiter_);
  std::vector<std::string> woken;
  EXPECT_EQ(CANNOT_LOCK, b->tryLock(woken));
  // "a" and "b" were released by the roll-back, but the waiter has not asked for "a" yet, so there
  // is nobody to name.
  EXPECT_TRUE(woken.empty());
  EXPECT_EQ(CANNOT_LOCK, b->lock());  // takes a and b again, stops at c
  EXPECT_EQ(CANNOT_LOCK, w->lock());
  // The roll-back also gives back "a" and "b" as held since the earlier lock(), not just pairs
  // taken within this call. Releasing "a" then names the waiter, and the position returns to 0.
  EXPECT_EQ(CANNOT_LOCK, b->tryLock(woken));
  EXPECT_EQ(std::vector<std::string>{waiter_->id()}, woken);
  EXPECT_EQ(0, b->lockPosition());
  for (const char* r : {"a", "b", "d"}) EXPECT_EQ(0, holds(r, mine_->token(), "write")) << r;
}

TEST_F(LockBunchTest, UnlockWalksEveryPairAndReportsTheOnesNotHeld) {
  privatestore::LogCapture log(Bunch::logger());
  auto b = bunch({{"x", EXCLUSIVE}, {"y", EXCLUSIVE}}, mine_);
  std::vector<std::string> woken;
  EXPECT_EQ(NOT_LOCKED, b->unlock(woken));
  int notHeld = 0;
  for (const auto& line : log.lines())
    notHeld += line.find("haven't been locked") != std::string::npos;
  // One message per pair shows that the walk goes on to "y" after "x" turned out not to be held.
  EXPECT_EQ(2, notHeld);
  ASSERT_EQ(LOCKED, container_->lock("x", *mine_, EXCLUSIVE, false));
  // NOT_LOCKED does not mean that nothing changed: "x" is released even though "y" makes the whole
  // result a failure.
  EXPECT_EQ(NOT_LOCKED, b->unlock(woken));
  EXPECT_EQ(0, holds("x", mine_->token(), "write"));
}

TEST_F(LockBunchTest, NestedLocksNeedAsManyUnlocksAndTypesGoInNumberOrder) {
  privatestore::LogCapture log(Bunch::logger());
  // Two types on one resource form two pairs, listed here with exclusive first so that the
  // expected order cannot come from the order of writing.
  auto b = bunch({{"r", EXCLUSIVE}, {"r", PROTECTED_READ}}, mine_);
  EXPECT_EQ(LOCKED, b->lock());
  // Raises both counts on "r" to 2, so the single unlock below brings each down to 1 instead of
  // freeing the resource.
  EXPECT_EQ(LOCKED, b->lock());
  std::vector<std::string> woken;
  EXPECT_EQ(UNLOCKED, b->unlock(woken));
  EXPECT_EQ(1, holds("r", mine_->token(), "write"));
  EXPECT_EQ(1, holds("r", mine_->token(), "read"));
  std::vector<std::string> order;
  for (const auto& line : log.lines())
    if (line.find("[LockBunch] Locking resource r") == 0)
      order.push_back(line.substr(line.rfind('=') + 2));
  EXPECT_EQ(
      (std::vector<std::string>{"protected read", "exclusive", "protected read", "exclusive"}),
      order);
  EXPECT_NE(std::find(log.lines().begin(), log.lines().end(),
                      "[LockBunch] Bunch {r: protected read, r: exclusive} Unlocked by token " +
                          mine_->token()),
            log.lines().end());
}

}  // namespace

}  // namespace latchd
