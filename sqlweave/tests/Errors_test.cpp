/*
 * Checks that raising an error first reports it to the hook and the log, and then throws an
 * exception carrying the message, the code and any ODBC diagnostic. The fixture swaps in a
 * capturing log backend and a hook, both process-wide, and undoes both after each test. The later
 * test works without the fixture, so it sets and clears the hook itself.
 */
#include "rdbms/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class CapturingBackend : public Platform::Logger::Backend {
 public:
  // Joins logger name, level and text into one string, so a single comparison checks all three.
  void write(const std::string& first, int level, const std::string& text) override {
    lines.push_back(first + "|" + std::to_string(level) + "|" + text);
  }
  std::vector<std::string> lines;
};

class RaiseErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rdbms::logger.backend(backend_);
    rdbms::error.setHook(
        [this](int code, const std::string& message) { hooked_.emplace_back(code, message); });
  }
  // Logger and hook refer to members of this fixture and outlive it, so both are detached before
  // those members go away.
  void TearDown() override {
    rdbms::error.setHook({});
    rdbms::logger.resetBackend();
  }

  CapturingBackend backend_;
  std::vector<std::pair<int, std::string>> hooked_;
};

TEST_F(RaiseErrorTest, ReportsTheCodeToTheSinkThenThrowsTheMessageAlone) {
  const std::pair<int, const char*> cases[] = {
      {rdbms::kErrorGeneric, "You should specify \"DriverLibrary\" parameter."},
      {rdbms::kErrorConnectionLost, "ODBC error #08S01: gone"},
      {rdbms::kErrorConstraint, "ODBC error #23000: constraint"},
      {rdbms::kErrorDuplicateKey, "ODBC error #42000: duplicate"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    // Both sinks are emptied per case, since the checks below expect exactly one entry in each.
    backend_.lines.clear();
    hooked_.clear();
    try {
      rdbms::raiseError(code, message);
      // FAIL is reached only if raiseError returns, which callers rely on it never doing.
      FAIL() << "raiseError returned";
    } catch (const std::logic_error& e) {
      // Catching std::logic_error shows that callers unaware of the library's own type can still
      // handle the failure; what() holds the message without the code.
      EXPECT_EQ(std::string(message), e.what());
      // The sink had the failure before the exception left.
      ASSERT_EQ(1u, hooked_.size());
      EXPECT_EQ(code, hooked_[0].first);
      EXPECT_EQ(message, hooked_[0].second);
      ASSERT_EQ(1u, backend_.lines.size());
      // The log line, unlike what(), includes the code: for code 1000 it starts "RDBMS|40|error
      // 1000: ".
      EXPECT_EQ("RDBMS|40|error " + std::to_string(code) + ": " + message, backend_.lines[0]);
    }
  }
}

TEST(RdbmsLoggerTest, IsNamedRdbms) {
  EXPECT_EQ("RDBMS", rdbms::logger.name());
  EXPECT_EQ("RDBMS", rdbms::error.name());
  // Compares addresses: errors must go through the same logger object, or a backend set on
  // rdbms::logger would miss them.
  EXPECT_EQ(&rdbms::logger, &rdbms::error.logger());
}

}  // namespace

namespace {

TEST(RdbmsErrorTest, CarriesTheCodeAndTheOdbcDiagnosticBesideTheMessage) {
  rdbms::error.setHook([](int, const std::string&) {});
  try {
    rdbms::raiseError(
        rdbms::Error(rdbms::kErrorDuplicateKey, "ODBC error #23000: dup", "23000", 1062));
    FAIL() << "raiseError returned";
  } catch (const rdbms::Error& e) {
    // The code is the one the caller passed; it is not derived again from state 23000, which the
    // ODBC mapping would turn into a constraint error.
    EXPECT_EQ(rdbms::kErrorDuplicateKey, e.code());
    EXPECT_STREQ("23000", e.sqlState());
    EXPECT_TRUE(e.hasNativeError());
    EXPECT_EQ(1062, e.nativeError());
    EXPECT_STREQ("ODBC error #23000: dup", e.what());
  }
  // A failure found by the library's own checks has no diagnostic; reportError is the same
  // routine under the name the drivers use.
  try {
    rdbms::reportError(rdbms::kErrorGeneric, "Cannot load library: x");
    FAIL() << "reportError returned";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    EXPECT_STREQ("", e.sqlState());
    // The flag tells a missing native code apart from a real one, so callers need not treat some
    // number as "none".
    EXPECT_FALSE(e.hasNativeError());
    EXPECT_STREQ("Cannot load library: x", e.what());
  }
  // An over-long state is cut to five characters rather than overrunning.
  const rdbms::Error longState(rdbms::kErrorGeneric, "m", "HY000-and-more", -1);
  EXPECT_STREQ("HY000", longState.sqlState());
  rdbms::error.setHook({});
}

}  // namespace
