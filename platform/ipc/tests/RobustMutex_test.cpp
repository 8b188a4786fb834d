#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/IpcError.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "korvel/ipc/ShmName.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/ForeignPidNamespace.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using korvel::ipc::IpcError;
using korvel::ipc::isProcessAlive;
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

// A mutex object made before holders named their pid namespace (the ready mark, then the
// mutex, nothing after it) is opened, made larger, and excludes as before.
TEST_F(NamedMutexTest, AMutexMadeWithoutHoldersNamesIsOpenedAndUsed) {
  struct Before {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
  };
  const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, sizeof(Before)));
  void* address = ::mmap(nullptr, sizeof(Before), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(MAP_FAILED, address);
  auto* before = static_cast<Before*>(address);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  ASSERT_EQ(0, pthread_mutex_init(&before->mutex, &attr));
  pthread_mutexattr_destroy(&attr);
  before->ready.store(0x4c4d4731);
  auto opened = NamedRobustMutex::open(name_);
  struct stat st = {};
  ASSERT_EQ(0, ::fstat(fd, &st));
  EXPECT_LT(sizeof(Before), static_cast<size_t>(st.st_size));
  // Held through the old mapping, as a process of the earlier kind holds it.
  ASSERT_EQ(0, pthread_mutex_lock(&before->mutex));
  bool taken = true;
  std::thread([&] { taken = opened->mutex().tryLock(); }).join();
  EXPECT_FALSE(taken);
  pthread_mutex_unlock(&before->mutex);
  EXPECT_EQ(RobustMutex::kTaken, opened->mutex().lock());
  opened->mutex().unlock();
  ::munmap(address, sizeof(Before));
  ::close(fd);
}

timespec inSeconds(int seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  return deadline;
}

// A holder of another pid namespace (a container sharing the mutex) whose thread id is
// nobody's here: a waiter never takes it for gone while it lives, and gets the mutex once it
// ends, from the kernel's mark. `withoutProc`: the holder has no /proc, so cannot read its own
// namespace. Skipped where a pid (or mount) namespace cannot be made.
void holdInAnotherPidNamespace(const std::string& name, bool withoutProc) {
  auto mutex = NamedRobustMutex::openOrCreate(name);
  korvel::testing::ForeignHolder holder(
      [&name] {
        // Kept mapped until the process ends, for the kernel to mark the mutex then.
        NamedRobustMutex::open(name).release()->mutex().lock();
        return "held";
      },
      withoutProc);
  if (holder.unavailable()) GTEST_SKIP() << "no pid or mount namespace here";
  ASSERT_EQ(std::to_string(holder.pid()) + " held", holder.said());
  ASSERT_FALSE(isProcessAlive(holder.pid()));
  // Twenty looks at the holder.
  EXPECT_FALSE(mutex->mutex().timedLock(inSeconds(1))) << "taken from a live holder";
  EXPECT_EQ(0, holder.end());
  EXPECT_TRUE(mutex->mutex().timedLock(inSeconds(10))) << "the ended holder's mutex stayed held";
  mutex->mutex().unlock();
}

TEST_F(NamedMutexTest, AHolderOfAnotherPidNamespaceIsNeverTakenForGone) {
  holdInAnotherPidNamespace(name_, false);
}

// Its name says nothing of its namespace (neither the host's nor its own).
TEST_F(NamedMutexTest, AHolderThatCannotReadItsNamespaceIsNeverTakenForGone) {
  holdInAnotherPidNamespace(name_, true);
}

// A thread that takes `m` and ends holding it with its list of robust mutexes emptied first,
// so that the kernel never marks the mutex: its thread id (0 when it could not take it).
pid_t endHolding(RobustMutex& m) {
  // Read by the kernel as the thread ends: not on the thread's stack.
  static robust_list_head empty;
  pid_t gone = 0;
  std::thread([&] {
    if (!m.tryLock()) return;
    empty.list.next = &empty.list;
    empty.futex_offset = 0;
    empty.list_op_pending = nullptr;
    if (::syscall(SYS_set_robust_list, &empty, sizeof empty) != 0) return;
    gone = static_cast<pid_t>(::syscall(SYS_gettid));
  }).join();
  return gone;
}

// The lock word names a thread that is gone, and nothing marked the mutex (its holder's list of
// robust mutexes never reached it): every waiter must still get it, the first one told.
TEST(RobustMutex, AMutexHeldByAGoneThreadWithoutAMarkGoesToItsWaiters) {
  for (const bool timed : {false, true}) {
    RobustMutex m;
    m.init(RobustMutex::kNormal);
    ASSERT_GT(endHolding(m), 0);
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
