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

// A process of another time namespace reads every start time as the system's own namespace
// does: its own, its parent's and ours, so that a start one of them stored is the start another
// reads. Its boot-time clock moved by 1000 s, exactly; moved by 1000 s and a part of a tick
// (half a tick, and a tick less a nanosecond, which rounds nearly every start up a tick), it is
// the system's own or not known (0), never one tick off. Skipped
// where time namespaces cannot be made (no privilege, an old kernel).
TEST(ProcessLiveness, StartTimesReadInAnotherTimeNamespaceAreTheSystemsOwnOrNotKnown) {
  const long hz = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  const long tick = 1000000000L / hz;
  const struct {
    long nanoseconds;
    bool whole;
  } offsets[] = {{0, true}, {tick / 2, false}, {tick - 1, false}};
  for (const auto& offset : offsets) {
    char text[64];
    std::snprintf(text, sizeof text, "boottime 1000 %ld", offset.nanoseconds);
    SCOPED_TRACE(text);
    int pipeFds[2];
    ASSERT_EQ(0, ::pipe(pipeFds));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child makes the namespace for its own child, which reads.
      ::close(pipeFds[0]);
      if (::unshare(CLONE_NEWTIME) != 0) ::_exit(77);
      FILE* file = std::fopen("/proc/self/timens_offsets", "w");
      if (file == nullptr || std::fputs(text, file) < 0 || std::fclose(file) != 0) ::_exit(77);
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
    ASSERT_NE(0u, childStart);
    // Read in the reader's clock uncorrected, each would be 100,000 ticks late.
    if (offset.whole) {
      EXPECT_EQ(childStart, seen[1]);
      EXPECT_EQ(processStartTime(1), seen[2]);
      EXPECT_LE(seen[1], seen[0]);
      EXPECT_LE(seen[0], childStart + 100 * 60);
    } else {
      EXPECT_TRUE(seen[0] == 0 || (childStart <= seen[0] && seen[0] <= childStart + 100 * 60));
      EXPECT_TRUE(seen[1] == 0 || seen[1] == childStart) << seen[1] << " for " << childStart;
      EXPECT_TRUE(seen[2] == 0 || seen[2] == processStartTime(1)) << seen[2];
    }
  }
}

}  // namespace
