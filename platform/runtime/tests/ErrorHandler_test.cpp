/*
 * Checks that an error raised through the handler reaches two places: the logger, which hands it
 * to a recording backend, and the hook, which gets the bare code and message. Each test builds its
 * own logger, backend and handler, so no state carries over.
 */
#include "platform/ErrorHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Recording : Platform::Logger::Backend {
  std::vector<std::string> lines;
  void write(const std::string& first, int level, const std::string& text) override {
    lines.push_back(first + "|" + std::to_string(level) + "|" + text);
  }
};

TEST(ErrorHandler, RecordReachesLoggerAndHookWithItsCode) {
  Platform::Logger logger("SINK", Platform::Logger::Debug);
  Recording rec;
  logger.backend(rec);
  Platform::ErrorHandler handler("SINK", logger);
  std::vector<std::pair<int, std::string>> seen;
  handler.setHook([&](int code, const std::string& msg) { seen.emplace_back(code, msg); });

  handler.record(1003) << "duplicate " << 7;

  ASSERT_EQ(rec.lines.size(), 1u);
  // The logger's text carries the "error 1003: " prefix at level 40; the hook below gets the
  // message without it.
  EXPECT_EQ(rec.lines[0], "SINK|40|error 1003: duplicate 7");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(1003, std::string("duplicate 7")));
}

TEST(ErrorHandler, ReportsAlsoWhenTheCallerThrowsRightAfter) {
  Platform::Logger logger("SINK", Platform::Logger::Debug);
  Recording rec;
  logger.backend(rec);
  Platform::ErrorHandler handler("SINK", logger);
  EXPECT_THROW(
      {
        { handler.record(1000) << "gone"; }
        throw std::logic_error("gone");
      },
      std::logic_error);
  ASSERT_EQ(rec.lines.size(), 1u);
}

TEST(ErrorHandler, LoggerAboveErrorLevelKeepsTheHook) {
  Platform::Logger logger("SINK", Platform::Logger::Fatal);
  Recording rec;
  logger.backend(rec);
  Platform::ErrorHandler handler("SINK", logger);
  int calls = 0;
  handler.setHook([&](int, const std::string&) { ++calls; });
  handler.report(1001, "lost");
  // A null hook switches the call off: of two reports only the first counts.
  handler.setHook(nullptr);
  handler.report(1001, "lost");
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_EQ(calls, 1);
}

}  // namespace
