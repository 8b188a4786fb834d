/*
 * Opens databases through driver libraries named in a parameter map and checks what a failed load
 * reports, how often a driver is initialised and how the AutoCommit parameter reaches new
 * sessions. The fixture's hook collects reported errors, so a test can compare them with the
 * exception it caught. The recording driver logs its events, and takeDriverEvents hands them over
 * and empties the log. Tests therefore drain it before the step they measure, or at their end.
 */
#include "PluginDriver.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASSession.h"
#include "rdbms/Errors.h"
#include "rdbms/driver/ASSessionImp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using rdbms::ASDatabase;
using rdbms::Config;
using sqlweave_test::takeDriverEvents;

class DriverLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this and writes into reported_, so TearDown has to replace it before the
    // fixture is destroyed.
    rdbms::error.setHook(
        [this](int code, const std::string& m) { reported_.emplace_back(code, m); });
  }
  void TearDown() override { rdbms::error.setHook({}); }
  std::vector<std::pair<int, std::string>> reported_;
};

TEST_F(DriverLoadingTest, LoadFailuresCarryTheirMessageAndCode) {
  const std::string noFactory = SQLWEAVE_NO_FACTORY_PLUGIN;
  const struct {
    std::map<std::string, std::string> parameters;
    std::string message;
  } cases[] = {
      {{{"Driver", "x"}}, "You should specify \"DriverLibrary\" parameter."},
      {{{"DriverLibrary", "/nonexistent/sqlweave-driver.so"}},
       "Cannot load library: /nonexistent/sqlweave-driver.so"},
      {{{"DriverLibrary", "sqlweave_no_such_driver.so"}},
       "Cannot load library: sqlweave_no_such_driver.so"},
      {{{"DriverLibrary", ""}}, "Cannot load library: "},
      {{{"DriverLibrary", noFactory}},
       "Cannot find function \"LibFactoryFunction\" in the library: " + noFactory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this reset the count of one report per failure would hold for the first case alone.
    reported_.clear();
    try {
      ASDatabase database(c.parameters, nullptr);
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
      ADD_FAILURE() << "opened";
    } catch (const rdbms::Error& e) {
      EXPECT_EQ(c.message, e.what());
      EXPECT_EQ(rdbms::kErrorGeneric, e.code());
      ASSERT_EQ(1u, reported_.size());
      // The literal 1000 pins the number the hook receives, so renumbering the generic code shows
      // up here.
      EXPECT_EQ(std::make_pair(1000, c.message), reported_[0]);
    }
  }
  // A library that is no driver is not left mapped.
  EXPECT_FALSE(sqlweave_test::isMapped(noFactory));
}

TEST_F(DriverLoadingTest, OneDriverIsLoadedOnceAndKept) {
  {
    ASDatabase first(sqlweave_test::recordingDriverParameters(), nullptr);
    ASDatabase second(Config(sqlweave_test::recordingDriverParameters()), nullptr);
    EXPECT_EQ("Recording", first.DBMSName());
    // Sharing the loaded library does not mean sharing the database object: two databases alive
    // together have separate bodies.
    EXPECT_NE(first.body(), second.body());
  }
  // Databases opened from eight threads at once share the one loaded copy.
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        ASDatabase database(sqlweave_test::recordingDriverParameters(), nullptr);
        database.session().Commit();
        ++opened;
      }
    });
  }
  // Joining comes first because the threads use opened by reference and the counts below are final
  // only once they end: 8 threads times 5 databases gives 40.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(40, opened.load());
  EXPECT_EQ(1, sqlweave_test::driverInitialisations());
  // Every database is gone, the driver stays.
  EXPECT_TRUE(sqlweave_test::isMapped(SQLWEAVE_RECORDING_DRIVER));
  takeDriverEvents();
}

TEST_F(DriverLoadingTest, BareNameIsFoundInThePluginFolder) {
  ASDatabase database(
      std::map<std::string, std::string>{{"DriverLibrary", SQLWEAVE_RECORDING_DRIVER_NAME}},
      nullptr);
  EXPECT_EQ("Recording", database.DBMSName());
  // The count is per process, so it is 1 whether this test runs alone or after one that loaded the
  // same driver by its parameters.
  EXPECT_EQ(1, sqlweave_test::driverInitialisations());
  takeDriverEvents();
}

TEST_F(DriverLoadingTest, AutoCommitOfNewSessionsFollowsTheFlag) {
  const struct {
    const char* value;  // nullptr: absent
    // Case and surrounding whitespace are ignored, but "on" is the sole word that enables it;
    // "true", "1" and "yes" leave it off.
    bool on;
  } cases[] = {{" On ", true}, {"on", true},   {"ON\t", true},  {"true", false},
               {"1", false},   {"yes", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    std::map<std::string, std::string> extra;
    if (c.value) extra["AutoCommit"] = c.value;
    ASDatabase database(sqlweave_test::recordingDriverParameters(extra), nullptr);
    // Drops whatever opening the database logged, so the count below covers the two sessions
    // alone.
    takeDriverEvents();
    rdbms::ASSession session = database.session();
    EXPECT_EQ(c.on, session.body()->getAutoCommit());
    rdbms::PlainSQLSession plain = database.plainSQLSession();
    EXPECT_EQ(c.on, plain.body()->getAutoCommit());
    const std::vector<std::string> events = takeDriverEvents();
    const std::string expected = c.on ? "autocommit on" : "autocommit off";
    // One event comes from session() and one from plainSQLSession(); the driver is told explicitly
    // even when the setting is off.
    EXPECT_EQ(2, std::count(events.begin(), events.end(), expected));
  }
}

}  // namespace
