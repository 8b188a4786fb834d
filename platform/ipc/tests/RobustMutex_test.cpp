#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/IpcError.h"
#include "korvel/ipc/ShmName.h"
#include "korvel/testing/ChildProcess.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using korvel::ipc::IpcError;
using korvel::ipc::NamedRobustMutex;
using korvel::ipc::RobustMutex;

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = korvel::ipc::posixObjectName("Local\\korvel_ipc_test_" + std::to_string(::getpid()));
  }
  void TearDown() override { NamedRobustMutex::remove(name_); }
  std::string name_;
};

TEST_F(NamedMutexTest, RecursiveInOneThreadAndOpenForEveryAccountWhateverTheUmask) {
  const mode_t old = ::umask(077);
  auto made = NamedRobustMutex::openOrCreate(name_);
  ::umask(old);
  struct stat st = {};
  ASSERT_EQ(0, ::stat(("/dev/shm" + name_).c_str(), &st));
  EXPECT_EQ(0666u, st.st_mode & 0777);
  auto opened = NamedRobustMutex::open(name_);
  EXPECT_EQ(RobustMutex::kTaken, made->mutex().lock());
  EXPECT_TRUE(opened->mutex().tryLock());
  opened->mutex().unlock();
  made->mutex().unlock();
}

TEST_F(NamedMutexTest, OpeningAMissingMutexFails) {
  try {
    NamedRobustMutex::open(name_);
    FAIL() << "opened a missing mutex";
  } catch (const IpcError& e) {
    EXPECT_EQ(ENOENT, e.systemError());
  }
}

TEST_F(NamedMutexTest, AMutexLeftByAKilledOwnerGoesToTheNextWaiter) {
  auto mutex = NamedRobustMutex::openOrCreate(name_);
  korvel::testing::ChildProcess holder(KORVEL_IPC_HELPER, {"hold", name_});
  ASSERT_EQ("locked", holder.readLine());
  EXPECT_FALSE(mutex->mutex().tryLock());
  holder.kill9();
  EXPECT_EQ(RobustMutex::kTakenFromDeadOwner, mutex->mutex().lock());
  mutex->mutex().unlock();
  EXPECT_EQ(RobustMutex::kTaken, mutex->mutex().lock());
  mutex->mutex().unlock();
}

// The lock word names a thread that is gone, and nothing marked the mutex (its holder's list of
// robust mutexes never reached it): every waiter must still get it, the first one told.
TEST(RobustMutex, AMutexHeldByAGoneThreadWithoutAMarkGoesToItsWaiters) {
  pid_t gone = 0;
  std::thread([&] { gone = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
  ASSERT_GT(gone, 0);
  for (const bool timed : {false, true}) {
    RobustMutex m;
    m.init(RobustMutex::kNormal);
    ASSERT_TRUE(m.tryLock());
    // As the dead thread left it: its id in the word, no owner-died bit.
    auto* word = reinterpret_cast<std::atomic<unsigned>*>(&m);
    word->store(static_cast<unsigned>(gone));
    EXPECT_FALSE(m.tryLock());
    const auto start = std::chrono::steady_clock::now();
    if (timed) {
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_sec += 10;
      EXPECT_TRUE(m.timedLock(deadline));
    } else {
      // Two waiters asleep side by side: both get it, one of them told.
      std::atomic<int> told{0};
      auto wait = [&] {
        if (m.lock() == RobustMutex::kTakenFromDeadOwner) ++told;
        m.unlock();
      };
      std::thread other(wait);
      wait();
      other.join();
      EXPECT_EQ(1, told.load());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (timed) m.unlock();
  }
}

TEST(RobustMutex, InPlaceNormalMutexExcludesOtherThreads) {
  RobustMutex m;
  m.init(RobustMutex::kNormal);
  m.lock();
  bool taken = true;
  std::thread([&] { taken = m.tryLock(); }).join();
  EXPECT_FALSE(taken);
  m.unlock();
  std::thread([&] {
    taken = m.tryLock();
    if (taken) m.unlock();
  }).join();
  EXPECT_TRUE(taken);
}

}  // namespace
