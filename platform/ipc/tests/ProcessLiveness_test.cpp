#include "korvel/ipc/ProcessLiveness.h"

#include "korvel/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace korvel::ipc;

TEST(ProcessLiveness, SelfRunsAndNonPositiveIdsNever) {
  EXPECT_TRUE(isProcessAlive(::getpid()));
  EXPECT_TRUE(processAliveBySignal(::getpid()));
  EXPECT_FALSE(isProcessAlive(0));
  EXPECT_FALSE(isProcessAlive(-1));
  EXPECT_NE(0u, processStartTime(::getpid()));
  EXPECT_EQ(0u, processStartTime(0));
}

// The own start time is kept per process: a forked child answers with its own, not with the
// one its parent kept before the fork.
TEST(ProcessLiveness, OwnStartTimeIsTheCallersAlsoInAForkedChild) {
  const uint64_t parent = ownProcessStartTime();
  ASSERT_NE(0u, parent);
  EXPECT_EQ(processStartTime(::getpid()), parent);
  EXPECT_EQ(parent, ownProcessStartTime());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint64_t own = ownProcessStartTime();
    ::_exit(own != 0 && own == processStartTime(::getpid()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// A name with blanks, parentheses and digits does not move the fields after it.
TEST(ProcessLiveness, StartTimeOfAProcessWithAnOddName) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint64_t before = processStartTime(::getpid());
    ::prctl(PR_SET_NAME, ") R 1 (2) 3 4", 0, 0, 0);
    const uint64_t after = processStartTime(::getpid());
    ::_exit(before != 0 && before == after ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(ProcessLiveness, AKilledChildHasEndedBeforeAndAfterItIsReaped) {
  korvel::testing::ChildProcess child("/bin/cat", {});
  const pid_t pid = child.pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(isProcessAlive(pid));
  child.kill9(false);
  EXPECT_FALSE(isProcessAlive(pid));
  EXPECT_FALSE(processAliveBySignal(pid));
  child.kill9(true);
  EXPECT_FALSE(isProcessAlive(pid));
}

// A process of another time namespace, its boot-time clock moved by 1000 s (and by 1000 s and
// a half tick), reads every start time as the system's own namespace does: its own, its
// parent's and ours, so that a start one of them stored is the start another reads. Skipped
// where time namespaces cannot be made (no privilege, an old kernel).
TEST(ProcessLiveness, StartTimesReadInAnotherTimeNamespaceAreTheSystemsOwn) {
  for (const char* offset : {"boottime 1000 0", "boottime 1000 5000000"}) {
    SCOPED_TRACE(offset);
    int pipeFds[2];
    ASSERT_EQ(0, ::pipe(pipeFds));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child makes the namespace for its own child, which reads.
      ::close(pipeFds[0]);
      if (::unshare(CLONE_NEWTIME) != 0) ::_exit(77);
      FILE* offsets = std::fopen("/proc/self/timens_offsets", "w");
      if (offsets == nullptr || std::fputs(offset, offsets) < 0 || std::fclose(offsets) != 0)
        ::_exit(77);
      const pid_t reader = ::fork();
      if (reader == 0) {
        const uint64_t seen[3] = {ownProcessStartTime(), processStartTime(::getppid()),
                                  processStartTime(1)};
        ::_exit(::write(pipeFds[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
      }
      int status = 0;
      ::_exit(reader > 0 && ::waitpid(reader, &status, 0) == reader && WIFEXITED(status)
                  ? WEXITSTATUS(status)
                  : 2);
    }
    ::close(pipeFds[1]);
    uint64_t seen[3] = {};
    const ssize_t got = ::read(pipeFds[0], seen, sizeof seen);
    ::close(pipeFds[0]);
    // Read here while the child is not reaped yet.
    const uint64_t childStart = processStartTime(child);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no time namespace here";
    ASSERT_EQ(0, WEXITSTATUS(status));
    ASSERT_EQ(static_cast<ssize_t>(sizeof seen), got);
    // Read in the reader's clock uncorrected, each would be 100,000 ticks late; an offset of a
    // part of a tick may leave one a tick late.
    ASSERT_NE(0u, childStart);
    EXPECT_LE(childStart, seen[1]);
    EXPECT_LE(seen[1], childStart + 1);
    EXPECT_LE(processStartTime(1), seen[2]);
    EXPECT_LE(seen[2], processStartTime(1) + 1);
    EXPECT_LE(seen[1], seen[0]);
    EXPECT_LE(seen[0], childStart + 100 * 60);
  }
}

}  // namespace
