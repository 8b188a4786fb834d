#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/IpcError.h"
#include "korvel/ipc/ShmName.h"
#include "korvel/testing/ChildProcess.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
