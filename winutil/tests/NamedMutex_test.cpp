/*
 * Checks a named mutex that is shared between processes through lock files. A helper program,
 * started with "hold" and the name, takes the mutex and prints "locked", which gives the tests a
 * second process to compete with. The fixture points KORVEL_LOCK_DIR at a private folder before a
 * mutex or helper is created, so both sides meet in the same place.
 */
#include "korvel/testing/ChildProcess.h"
#include "winutil/SyncObjects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>

namespace winutil {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private lock directory and a name of this run.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("winutil-locks-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    setenv("KORVEL_LOCK_DIR", dir_.c_str(), 1);
    name_ = "Global\\winutil_test_" + std::to_string(getpid());
  }
  void TearDown() override {
    unsetenv("KORVEL_LOCK_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string name_;
};

TEST_F(NamedMutexTest, KilledHolderLeavesItAbandonedAndFree) {
  korvel::testing::ChildProcess holder(WINUTIL_HELPER, {"hold", name_});
  ASSERT_EQ(holder.readLine(), "locked");
  VMutex mutex(false, name_.c_str());
  EXPECT_FALSE(mutex.lock(50)) << "held by the helper";
  holder.kill9();
  const auto start = Clock::now();
  // A wait of 0 ms succeeds only if the mutex is already free, so the kill alone must have
  // released it.
  EXPECT_TRUE(mutex.lock(0)) << "a dead owner's mutex is taken at once";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  mutex.unlock();
}

TEST_F(NamedMutexTest, ExcludesOtherProcessesAndOtherObjects) {
  VMutex mine(true, name_.c_str());
  korvel::testing::ChildProcess other(WINUTIL_HELPER, {"hold", name_});
  // readLine gives "<timeout>" when no line arrives within the 300 ms.
  EXPECT_EQ(other.readLine(300), "<timeout>") << "the helper waits while this process holds it";
  VMutex second(false, name_.c_str());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return second.lock(20); }).get())
      << "a second object of the same name is another holder";
  mine.unlock();
  EXPECT_EQ(other.readLine(), "locked");
  // Waiting for the helper to exit ensures that it no longer holds the mutex when second tries.
  EXPECT_EQ(other.finish(), 0);
  EXPECT_TRUE(second.lock(1000));
  second.unlock();
}

TEST_F(NamedMutexTest, LockFilesStayInsideTheDirectory) {
  const std::string path = VMutex::lockFilePath("../../etc/x\\y%");
  EXPECT_EQ(fs::path(path).parent_path(), dir_);
  // Separators and the percent sign are escaped, and so is a leading dot: "/" becomes %2F, "\"
  // %5C, "%" %25 and the first "." %2E. The later dots stay, as without separators they cannot
  // climb.
  EXPECT_EQ(fs::path(path).filename(), "%2E.%2F..%2Fetc%2Fx%5Cy%25.lock");
  VMutex odd(false, "../escape");
  EXPECT_TRUE(fs::exists(dir_ / "%2E.%2Fescape.lock"));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "%2E.%2Fescape.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "any account may take a named mutex";
  EXPECT_THROW(VMutex(false, ""), vosexception);
  ExclusiveTask task;
  task.Initialize(name_.c_str(), INFINITE);
  EXPECT_TRUE(task.owned());
  VMutex probe(false, name_.c_str());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return probe.lock(0); }).get());
}

}  // namespace
}  // namespace winutil
