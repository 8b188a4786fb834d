// The sleepers' storage: one wait object per client id, signalled by id; the objects of removed
// entries are kept and reused, never freed.
#include "SyncSleepersStorage.h"

#include "LocalTestEnv.h"

#include <log4cplus/logger.h>

#include <chrono>
#include <memory>

namespace latchd {

namespace {

using Clock = std::chrono::steady_clock;

class SleepersTest : public localtest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    storage_ = std::make_unique<Storage>();
    sleepers_ = storage_->segment->find_or_construct<SyncSleepersStorage>(
        SyncSleepersStorage::sharedName())(
        SharedTypes::allocator<void>(storage_->segment->get_segment_manager()));
  }
  void TearDown() override {
    storage_.reset();
    ClientTest::TearDown();
  }
  SyncSleepersStorage::ShmString key(const char* id) {
    return SyncSleepersStorage::ShmString(id, sleepers_->getAllocator());
  }
  std::size_t freeBytes() { return storage_->segment->get_free_memory(); }

  std::unique_ptr<Storage> storage_;
  SyncSleepersStorage* sleepers_ = nullptr;
};

TEST_F(SleepersTest, ASecondRegistrationReturnsTheSameObjectAndAllocatesNothing) {
  const auto id = key("7_0000000000000001");
  SleepPairPtr first = sleepers_->addSleeper(id);
  const std::size_t before = freeBytes();
  SleepPairPtr second = sleepers_->addSleeper(id);
  EXPECT_EQ(first, second);
  EXPECT_EQ(before, freeBytes());
  EXPECT_EQ(1u, sleepers_->TEST_size());
}

TEST_F(SleepersTest, RemovedEntryStaysUsableAndItsObjectGoesToTheNextNewEntry) {
  const auto id = key("7_0000000000000002");
  SleepPairPtr held = sleepers_->addSleeper(id);
  const std::size_t registered = freeBytes();
  sleepers_->removeSleeper(id);
  sleepers_->removeSleeper(id);  // absent: nothing happens
  EXPECT_EQ(0u, sleepers_->TEST_size());
  EXPECT_EQ(1u, sleepers_->TEST_spare());
  // A lock record may still point at it: signalling it stays harmless.
  const uint32_t seen = held->event.current();
  held->event.signalAll();
  EXPECT_NE(seen, held->event.current());
  // The next client gets the same object, and registering and removing clients one after the
  // other does not grow the segment.
  for (int i = 0; i < 100; ++i) {
    const auto next = key(("7_" + std::to_string(1000000000000000 + i)).c_str());
    EXPECT_EQ(held, sleepers_->addSleeper(next));
    EXPECT_EQ(0u, sleepers_->TEST_spare());
    EXPECT_EQ(registered, freeBytes());
    sleepers_->removeSleeper(next);
  }
}

TEST_F(SleepersTest, NotifyAllSignalsEachListedIdAndSkipsUnknownOnes) {
  privatestore::LogCapture log(log4cplus::Logger::getRoot());
  SleepPairPtr a = sleepers_->addSleeper(key("7_A"));
  SleepPairPtr b = sleepers_->addSleeper(key("7_B"));
  const uint32_t seenA = a->event.current();
  const uint32_t seenB = b->event.current();
  sleepers_->notifyAll({"7_A", "7_unknown", "7_B", "7_B"});
  EXPECT_EQ(seenA + 1, a->event.current());
  EXPECT_EQ(seenB + 2, b->event.current());
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_EQ("SyncSleepersStorage: sleeper not found. Id = 7_unknown", log.lines()[0]);
  sleepers_->notifyAll({});
  EXPECT_EQ(1u, log.lines().size());
}

TEST_F(SleepersTest, EntriesOfEndedProcessesAreDroppedAsTheMapGrows) {
  // Process ids that cannot be running: above the kernel's limit.
  for (int i = 0; i < 40; ++i)
    sleepers_->addSleeper(key(("99999999_" + std::to_string(i)).c_str()));
  const std::string mine = std::to_string(getpid()) + "_LIVE";
  SleepPairPtr live = sleepers_->addSleeper(key(mine.c_str()));
  EXPECT_LT(sleepers_->TEST_size(), 40u);
  // The objects of the dropped entries served the entries made after them: no more objects
  // exist than there were entries before the first purge (32).
  EXPECT_GT(sleepers_->TEST_spare(), 0u);
  EXPECT_EQ(32u, sleepers_->TEST_size() + sleepers_->TEST_spare());
  const uint32_t seen = live->event.current();
  sleepers_->notifyAll({mine});
  EXPECT_NE(seen, live->event.current());
}

TEST_F(SleepersTest, SignalReachesAWaiterInAnotherMapping) {
  // A second mapping of the segment stands in for another process: the futex is keyed by the
  // shared object, not by the address it is mapped at.
  Storage other;
  auto* theirs = other.segment->find<SyncSleepersStorage>(SyncSleepersStorage::sharedName()).first;
  ASSERT_NE(nullptr, theirs);
  SleepPairPtr mine = sleepers_->addSleeper(key("7_C"));
  const uint32_t seen = mine->event.current();
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    theirs->notifyAll({"7_C"});
  });
  const auto start = Clock::now();
  EXPECT_TRUE(mine->event.waitUntil(seen, start + std::chrono::seconds(10)));
  signaller.join();
}

}  // namespace

}  // namespace latchd
