/*
 * Checks file locks against real files in a temporary directory that is made and removed around
 * each test. Conflicts are provoked inside one process: separate FileLock objects, or separate
 * opens of one path, act as rival holders, and non-blocking requests show who is refused without
 * hanging the test.
 */
#include "korvel/ipc/FileLock.h"

#include "korvel/ipc/IpcError.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace {

using korvel::ipc::FileLock;
using korvel::ipc::IpcError;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvel-ipc-XXXXXX";
    // mkdtemp writes the chosen name into pattern, so this must be a writable array, copied only
    // afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    path_ = dir_ + "/f.lock";
    const int fd = ::open(path_.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // rmdir needs an empty directory, so the entries go first; only one test makes the link, and
  // elsewhere its unlink fails unnoticed.
  void TearDown() override {
    ::unlink((dir_ + "/link").c_str());
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(FileLockTest, EachObjectIsItsOwnHolderAndReadersShare) {
  FileLock a(path_.c_str()), b(path_.c_str());
  a.lock();
  EXPECT_FALSE(b.try_lock());
  EXPECT_FALSE(b.try_lock_sharable());
  a.unlock();
  a.lock_sharable();
  EXPECT_TRUE(b.try_lock_sharable());
  // A third holder is refused while both a and b read; the temporary is gone when the statement
  // ends.
  EXPECT_FALSE(FileLock(path_.c_str()).try_lock());
  b.unlock_sharable();
  a.unlock_sharable();
  EXPECT_TRUE(b.try_lock());
}

TEST_F(FileLockTest, ByteRangesExcludeOnlyWhereTheyMeet) {
  FileLock a(path_.c_str()), b(path_.c_str());
  a.lockRange(100, 1, true);
  EXPECT_TRUE(b.tryLockRange(101, 1, true));
  EXPECT_FALSE(b.tryLockRange(100, 1, false));
  // The request covers byte 100, which a still holds exclusively, so it fails although b already
  // has byte 101.
  EXPECT_FALSE(b.try_lock_sharable());
  a.unlockRange(100, 1);
  EXPECT_TRUE(b.tryLockRange(100, 1, true));
  // b still holds byte 101 exclusively from its first call, so even a shared request is refused.
  EXPECT_FALSE(a.tryLockRange(101, 1, false));
}

TEST_F(FileLockTest, MissingFilesAndFinalLinksAreRefusedWithTheSystemError) {
  try {
    FileLock missing((dir_ + "/absent").c_str());
    FAIL() << "opened a missing file";
  } catch (const IpcError& e) {
    EXPECT_EQ(ENOENT, e.systemError());
  }
  ASSERT_EQ(0, ::symlink(path_.c_str(), (dir_ + "/link").c_str()));
  try {
    FileLock link((dir_ + "/link").c_str());
    FAIL() << "followed a link";
  } catch (const IpcError& e) {
    EXPECT_EQ(ELOOP, e.systemError());
  }
}

// The flock() form: a lock of the open file, seen by flock() users of another open of the same
// file or directory, shared by a dup'ed descriptor, gone with the last descriptor.
TEST_F(FileLockTest, OpenFileLocksAreFlockLocksOfTheOpenFileAndWorkOnDirectories) {
  for (const std::string& path : {path_, dir_}) {
    SCOPED_TRACE(path);
    const int mine = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, korvel::ipc::lockOpenFile(mine));
    EXPECT_NE(0, ::flock(other, LOCK_SH | LOCK_NB));
    const int copy = ::dup(mine);
    EXPECT_EQ(0, ::flock(copy, LOCK_EX | LOCK_NB)) << "a dup'ed descriptor shares the lock";
    EXPECT_EQ(0, korvel::ipc::unlockOpenFile(mine));
    EXPECT_EQ(0, korvel::ipc::lockOpenFile(mine, false));
    EXPECT_EQ(0, ::flock(other, LOCK_SH | LOCK_NB)) << "readers share";
    EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
    ::close(copy);
    ::close(mine);
    // other already holds a shared lock; it can become exclusive only now that both copy and mine
    // are closed.
    EXPECT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB)) << "the last descriptor took the lock with it";
    ::close(other);
  }
  EXPECT_EQ(EBADF, korvel::ipc::lockOpenFile(-1));
  EXPECT_EQ(EBADF, korvel::ipc::unlockOpenFile(-1));
}

}  // namespace
