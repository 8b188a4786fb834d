/*
 * Checks how entries of the library's logger and of the database logger reach one installed
 * LogWriter. An entry first has to pass the level of its own logger, then its numeric level is
 * mapped to a LogLevel, differently for the two loggers, and handed over with the logger's name.
 * The loggers and the writer pointer are process-wide, so the fixture sets the levels before a
 * test and puts levels and writer back afterwards.
 */
#include "xib/Util/Log.h"

#include "platform/Logger.h"
#include "rdbms/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Xib::Util::LogLevel;

struct Line {
  std::string first;
  LogLevel level;
  std::string text;
};

class RecordingWriter : public Xib::Util::LogWriter {
 public:
  void write(const std::string& first, LogLevel level, const std::string& text) override {
    lines.push_back({first, level, text});
  }
  std::vector<Line> lines;
};

class LogTest : public ::testing::Test {
 protected:
  // Both loggers are opened down to Debug so that a missing line means a missing writer, not a
  // filtered entry.
  void SetUp() override {
    Xib::Util::logger().setLevel(Platform::Logger::Debug);
    rdbms::logger.setLevel(Platform::Logger::Debug);
  }
  void TearDown() override {
    // The writer is a member of the fixture and dies with it, so the global pointer has to be
    // cleared first.
    Xib::Util::setLogWriter(nullptr);
    Xib::Util::logger().setLevel(Platform::Logger::Info);
    rdbms::logger.setLevel(Platform::Logger::Fatal);
  }
  RecordingWriter writer;
};

TEST_F(LogTest, LibraryLoggerIsXibc) { EXPECT_EQ("XIBC", Xib::Util::logger().name()); }

TEST_F(LogTest, WithoutWriterLinesAreDropped) {
  EXPECT_EQ(nullptr, Xib::Util::getLogWriter());
  Xib::Util::logger().error() << "nobody listens";
  rdbms::logger.fatal() << "nobody listens";
  Xib::Util::setLogWriter(&writer);
  EXPECT_EQ(&writer, Xib::Util::getLogWriter());
  Xib::Util::setLogWriter(nullptr);
  Xib::Util::logger().error() << "still nobody";
  EXPECT_TRUE(writer.lines.empty());
}

TEST_F(LogTest, LevelsMapPerLogger) {
  struct Case {
    int runtime;
    int library;
    int rdbms;
  };
  // Runtime level 40 becomes 3 for the library but 4 for the database logger. Levels without a
  // mapping of their own, such as 25 and 60, become 3 for both.
  const Case cases[] = {
      {10, 0, 0}, {20, 1, 1}, {30, 2, 2}, {40, 3, 4}, {50, 4, 4}, {25, 3, 3}, {60, 3, 3},
  };
  Xib::Util::setLogWriter(&writer);
  for (const Case& c : cases) {
    writer.lines.clear();
    Xib::Util::logger().entry(c.runtime) << "from xib " << c.runtime;
    rdbms::logger.entry(c.runtime) << "from rdbms";
    ASSERT_EQ(2u, writer.lines.size()) << c.runtime;
    EXPECT_EQ("XIBC", writer.lines[0].first);
    EXPECT_EQ(c.library, writer.lines[0].level) << c.runtime;
    EXPECT_EQ("from xib " + std::to_string(c.runtime), writer.lines[0].text);
    EXPECT_EQ("RDBMS", writer.lines[1].first);
    EXPECT_EQ(c.rdbms, writer.lines[1].level) << c.runtime;
    EXPECT_EQ("from rdbms", writer.lines[1].text);
  }
}

TEST_F(LogTest, SetLogLevelSetsBothLoggers) {
  struct Case {
    int level;
    int library;
    int rdbms;
  };
  // The reverse direction: level 3 opens the library at 40 but the database logger already at 30.
  // Values outside the enumeration, 7 and -1, act like 3.
  const Case cases[] = {
      {0, 10, 10}, {1, 20, 20}, {2, 30, 30}, {3, 40, 30}, {4, 50, 50}, {7, 40, 30}, {-1, 40, 30},
  };
  for (const Case& c : cases) {
    Xib::Util::setLogLevel(static_cast<LogLevel>(c.level));
    EXPECT_EQ(c.library, Xib::Util::logger().level()) << c.level;
    EXPECT_EQ(c.rdbms, rdbms::logger.level()) << c.level;
  }
}

TEST_F(LogTest, EntriesBelowTheLevelNeverReachTheWriter) {
  Xib::Util::setLogWriter(&writer);
  Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_ERROR);
  Xib::Util::logger().info() << "too low";
  rdbms::logger.debug() << "too low";
  // At LOG_LEVEL_ERROR the database logger stands at 30, so its warning is written although the
  // library's own threshold is 40.
  rdbms::logger.warning() << "passes the database logger";
  Xib::Util::logger().error() << "passes";
  ASSERT_EQ(2u, writer.lines.size());
  EXPECT_EQ("passes the database logger", writer.lines[0].text);
  EXPECT_EQ(Xib::Util::LOG_LEVEL_WARNING, writer.lines[0].level);
  EXPECT_EQ("passes", writer.lines[1].text);
}

}  // namespace
