// Logging start-up: the root logger always ends with an appender, a NullAppender only when
// nothing else was configured.
#include "latchd/LockManagerLogging.h"

#include "StoreTestEnv.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/nullappender.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace latchd {

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = storetest::makeTempDir("log"); }
  void TearDown() override { boost::filesystem::remove_all(dir_); }
  std::string write(const std::string& text) {
    const std::string path = dir_ + "/latchd.ini";
    std::ofstream(path) << text;
    return path;
  }
  static log4cplus::SharedAppenderPtrList rootAppenders() {
    return log4cplus::Logger::getRoot().getAllAppenders();
  }
  static bool isNull(const log4cplus::SharedAppenderPtr& appender) {
    return dynamic_cast<log4cplus::NullAppender*>(appender.get()) != nullptr;
  }
  std::string dir_;
};

TEST_F(LoggingTest, WithoutAFileTheRootGetsOneNullAppenderHoweverOftenStarted) {
  for (int i = 0; i < 5; ++i) initLogging(dir_ + "/missing.ini");
  initLogging("admin/conf/latchd.ini");
  const auto appenders = rootAppenders();
  ASSERT_EQ(1u, appenders.size());
  EXPECT_TRUE(isNull(appenders[0]));
}

TEST_F(LoggingTest, AFileThatGivesTheRootAnAppenderLeavesNoNullAppender) {
  const std::string path = write(
      "[local]\nmemory_clear = 0\nlog4cplus.rootLogger = INFO, A\n"
      "log4cplus.appender.A = log4cplus::FileAppender\n"
      "log4cplus.appender.A.File = " +
      dir_ + "/out.log\n");
  // The store gave the root its null appender before the file was read.
  ensureRootAppender();
  initLogging(path);
  initLogging(path);
  const auto appenders = rootAppenders();
  ASSERT_EQ(1u, appenders.size());
  EXPECT_FALSE(isNull(appenders[0]));
  LOG4CPLUS_INFO(log4cplus::Logger::getInstance("executor_client"), "hello");
  std::ifstream in(dir_ + "/out.log");
  std::string line;
  std::getline(in, line);
  EXPECT_NE(std::string::npos, line.find("hello"));
}

TEST_F(LoggingTest, ANamedLoggerOnlyStillGivesTheRootANullAppender) {
  const std::string path = write(
      "log4cplus.logger.lock_bunch = DEBUG, B\n"
      "log4cplus.appender.B = log4cplus::FileAppender\n"
      "log4cplus.appender.B.File = " +
      dir_ + "/bunch.log\n");
  initLogging(path);
  const auto appenders = rootAppenders();
  ASSERT_EQ(1u, appenders.size());
  EXPECT_TRUE(isNull(appenders[0]));
  EXPECT_EQ(1u, log4cplus::Logger::getInstance("lock_bunch").getAllAppenders().size());
}

TEST_F(LoggingTest, AnUnknownAppenderClassDoesNotFail) {
  const std::string path =
      write("log4cplus.rootLogger = INFO, C\nlog4cplus.appender.C = no::SuchAppender\n");
  // log4cplus names the bad class on stderr; that report is its own, and not this test's point.
  log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
  EXPECT_NO_THROW(initLogging(path));
  log4cplus::helpers::LogLog::getLogLog()->setQuietMode(false);
  EXPECT_FALSE(rootAppenders().empty());
}

int threads() {
  int count = 0;
  for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The threads of the process once those that are ending have left: a stopped thread may stay
// listed for a moment after it was joined. One that keeps running stays counted.
int settledThreads() {
  int count = threads();
  for (int waited = 0; count > 1 && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = threads();
  }
  return count;
}

// No thread runs for logging, configured asynchronous appenders included: a forked child
// must be able to exit.
TEST_F(LoggingTest, LoggingRunsNoThreadEvenWhenAskedToBeAsynchronous) {
  EXPECT_EQ(1, settledThreads()) << "log4cplus's pool is stopped once the library is loaded";
  const std::string path = write(
      "log4cplus.rootLogger = INFO, A, B\n"
      "log4cplus.appender.A = log4cplus::AsyncAppender\n"
      "log4cplus.appender.A.QueueLimit = 10\n"
      "log4cplus.appender.A.Appender = log4cplus::FileAppender\n"
      "log4cplus.appender.A.Appender.File = " +
      dir_ +
      "/wrapped.log\n"
      "log4cplus.appender.B = log4cplus::FileAppender\n"
      "log4cplus.appender.B.AsyncAppend = true\n"
      "log4cplus.appender.B.File = " +
      dir_ + "/async.log\n");
  initLogging(path);
  LOG4CPLUS_INFO(log4cplus::Logger::getInstance("authorizer"), "at once");
  EXPECT_EQ(1, settledThreads());
  for (const char* file : {"/wrapped.log", "/async.log"}) {
    std::ifstream in(dir_ + file);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(std::string::npos, line.find("at once")) << file;
  }
  for (auto& appender : rootAppenders()) log4cplus::Logger::getRoot().removeAppender(appender);
}

}  // namespace

}  // namespace latchd
