// The memory-clear protocol: the process guard's shared lock, across clients and processes.
#include "latchd/AliveProcessInspector.h"

#include "LocalTestEnv.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerException.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace latchd {

namespace {

using localtest::Helper;

// Keeps the lock file inside the test's own directory, so runs do not meet on a shared path. The
// base SetUp has to run first, because the path is built from dir_.
class InspectorTest : public localtest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    lockFile_ = dir_ + "/lmlib.lock";
  }
  // Call this before creating the first client: the settings decide whether that client takes the
  // guard's lock at all.
  void memoryClear() {
    LockManagerConfig config;
    config.set("local.memory_clear", "1");
    config.set("local.lock_file", lockFile_);
  }
  // Whether another open file could take the lock file exclusively now.
  bool exclusiveFree() {
    // The probe opens the file for itself. The tests expect it to be refused even when the holder
    // is this same process, so the lock has to conflict between open files, not just between
    // processes.
    korvel::ipc::FileLock probe(lockFile_.c_str());
    if (!probe.try_lock()) return false;
    probe.unlock();
    return true;
  }
  std::string lockFile_;
};

TEST_F(InspectorTest, MemoryClearOffTouchesNoFile) {
  // Only the path is set. A configured path alone must not create the file, and the live client is
  // not counted, so count stays 0.
  LockManagerConfig().set("local.lock_file", lockFile_);
  auto client = createLockManagerClient();
  ASSERT_NE(nullptr, processInspector());
  EXPECT_FALSE(processInspector()->hasLockFile());
  EXPECT_EQ(0, processInspector()->count);
  EXPECT_FALSE(boost::filesystem::exists(lockFile_));
}

// Threads racing their first clients make one inspector, which every client of the process
// uses (a second one made meanwhile would be lost, and found by the leak check at exit).
TEST_F(InspectorTest, ThreadsRacingTheirFirstClientsMakeOneInspector) {
  // The race is only tested if no inspector is left over from earlier; otherwise every thread
  // would simply find the existing one.
  ASSERT_EQ(nullptr, processInspector());
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  // Both vectors have their full size before the threads start, and each thread writes only its
  // own element, so no mutex is needed. The clients live until the test ends.
  std::vector<std::shared_ptr<LockManagerClientInterface>> clients(kThreads);
  std::vector<AliveProcessInspector*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Start barrier: each thread spins until the eighth has added itself, so the first creations
      // overlap as closely as possible.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      clients[i] = createLockManagerClient();
      seen[i] = processInspector();
    });
  // After the joins, the elements of seen can be read without a race.
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(nullptr, processInspector());
  for (AliveProcessInspector* inspector : seen) EXPECT_EQ(processInspector(), inspector);
}

TEST_F(InspectorTest, UncreatableLockFileFailsUntilItsDirectoryExistsThenOneGuardServesAll) {
  LockManagerConfig config;
  config.set("local.memory_clear", "1");
  const std::string path = dir_ + "/later/lmlib.lock";
  config.set("local.lock_file", path);
  try {
    // Expected to throw because the directory "later" is absent; the next line is reached only if
    // it did not.
    createLockManagerClient();
    ADD_FAILURE();
  } catch (const ConfigurationException& e) {
    EXPECT_EQ("[LockManagerException] Can't create file local.lock_file : \"" + path + "\"",
              std::string(e.what()));
  }
  // A failed attempt must leave no half-made inspector, so that the next client can start afresh
  // once the directory exists.
  EXPECT_EQ(nullptr, processInspector());
  boost::filesystem::create_directories(dir_ + "/later");
  auto first = createLockManagerClient();
  AliveProcessInspector* guard = processInspector();
  ASSERT_NE(nullptr, guard);
  // The second client joins the existing guard: same pointer, and count goes from 1 to 2.
  auto second = createLockManagerClient();
  EXPECT_EQ(guard, processInspector());
  EXPECT_EQ(2, guard->count);
}

// The count goes 2, 1, 0. The shared lock and the segment outlast the first reset, and both go
// with the second.
TEST_F(InspectorTest, TwoClientsInOneProcessHoldOneSharedLockUntilTheLastGoes) {
  memoryClear();
  auto first = createLockManagerClient();
  auto second = createLockManagerClient();
  EXPECT_FALSE(exclusiveFree());
  first.reset();
  EXPECT_EQ(1, processInspector()->count);
  EXPECT_FALSE(exclusiveFree());
  EXPECT_TRUE(segmentExists());
  second.reset();
  EXPECT_EQ(0, processInspector()->count);
  EXPECT_TRUE(exclusiveFree());
  EXPECT_FALSE(segmentExists());
}

TEST_F(InspectorTest, TheSegmentGoesWithTheLastMemoryClearingClientOnTheMachine) {
  memoryClear();
  Helper other(dir_, segmentName_);
  ASSERT_EQ("ok", other.ask("set local.memory_clear 1"));
  ASSERT_EQ("ok", other.ask("set local.lock_file " + lockFile_));
  // Any reply other than a timeout will do; it shows that the other process has tried to create
  // its client before ours comes and goes.
  ASSERT_NE("<timeout>", other.ask("client"));
  auto mine = createLockManagerClient();
  ASSERT_EQ(LOCKED, mine->getLockQuery({{"kept", EXCLUSIVE}}, 0)->lock(""));
  // Last client of this process but not of the machine: the helper's shared lock must keep the
  // segment from being removed.
  mine.reset();
  // The other process still holds its shared lock, and the segment with the store stays.
  EXPECT_FALSE(exclusiveFree());
  EXPECT_TRUE(segmentExists());
  // Waiting for the reply orders the steps, so the checks below run after the helper has handled
  // its release.
  ASSERT_EQ("ok", other.ask("release"));
  EXPECT_TRUE(exclusiveFree());
  EXPECT_FALSE(segmentExists());
  EXPECT_EQ(0, other.finish());
}

}  // namespace

}  // namespace latchd
