#include "korvel/ipc/ProcessLiveness.h"

#include "korvel/testing/ChildProcess.h"

#include <gtest/gtest.h>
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
