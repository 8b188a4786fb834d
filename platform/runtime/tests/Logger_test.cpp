/*
 * Checks the path of a log entry: text streamed into it is collected and reaches the backend as
 * one finished line when the entry ends. The backends here only store what they get, so the tests
 * can count lines and compare them. Covered too are the level filter, entries that end during an
 * exception, and the backend in place before one is set.
 */
#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Recording : Platform::Logger::Backend {
  std::vector<std::tuple<std::string, int, std::string>> lines;
  void write(const std::string& first, int level, const std::string& text) override {
    lines.emplace_back(first, level, text);
  }
};

struct Counted {
  int* formats;
};
// Counts how often a value is really formatted, which shows whether a filtered entry skips the
// work or merely drops the text.
std::ostream& operator<<(std::ostream& out, const Counted& c) {
  ++*c.formats;
  return out << "counted";
}

TEST(Logger, HandsFinishedEntriesToTheBackendWithNameAndLevel) {
  Platform::Logger logger("TEST", Platform::Logger::Debug);
  Recording rec;
  logger.backend(rec);
  logger.info() << "a=" << 1 << ' ' << true;
  logger.error() << "boom";
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0], std::make_tuple(std::string("TEST"), 20, std::string("a=1 1")));
  EXPECT_EQ(rec.lines[1], std::make_tuple(std::string("TEST"), 40, std::string("boom")));
}

TEST(Logger, LevelFiltersEntriesWithoutFormattingThem) {
  struct Case {
    int loggerLevel;
    int entryLevel;
    bool logged;
  };
  // An entry passes when its level is at least the logger's: 30 against 25 is refused, 40 against
  // 50 passes.
  const Case cases[] = {{10, 10, true}, {20, 10, false}, {20, 20, true}, {30, 25, false},
                        {40, 50, true}, {50, 40, false}, {50, 50, true}};
  for (const auto& c : cases) {
    Platform::Logger logger("L", c.loggerLevel);
    Recording rec;
    logger.backend(rec);
    int formats = 0;
    logger.entry(c.entryLevel) << Counted{&formats};
    EXPECT_EQ(logger.isLogged(c.entryLevel), c.logged);
    EXPECT_EQ(rec.lines.size(), c.logged ? 1u : 0u) << c.loggerLevel << "/" << c.entryLevel;
    EXPECT_EQ(formats, c.logged ? 1 : 0);
  }
}

TEST(Logger, EntryFinishedDuringUnwindingIsDropped) {
  Platform::Logger logger("L", Platform::Logger::Debug);
  Recording rec;
  logger.backend(rec);
  try {
    // Held in a variable, the entry is still open at the throw and ends during unwinding.
    auto entry = logger.error();
    entry << "lost";
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
    // The exception is caught by now, so this entry is logged normally.
    logger.info() << "inside handler";
  }
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(std::get<2>(rec.lines[0]), "inside handler");
}

TEST(Logger, DefaultBackendDropsAndResetRestoresIt) {
  Platform::Logger logger("L", Platform::Logger::Debug);
  logger.info() << "nobody listens";
  Recording rec;
  logger.backend(rec);
  EXPECT_EQ(&logger.currentBackend(), &rec);
  logger.resetBackend();
  logger.info() << "dropped";
  EXPECT_TRUE(rec.lines.empty());
}

}  // namespace
