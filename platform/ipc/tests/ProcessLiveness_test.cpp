#include "korvel/ipc/ProcessLiveness.h"

#include "korvel/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
