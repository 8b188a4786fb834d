// Shared fixtures of the lock-store tests: a private lock directory, registry root and segment
// name per test process, the guard mutex as an installer would make it, a private lock
// directory and segment per test with a log capture, and the helper process (test_helper.cpp)
// started through the project's one child-process helper.
#pragma once

#include "GuardMutex.h"
#include "ShmSegment.h"
#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PanelEnvironment.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace latchd {

namespace storetest {

inline std::string makeTempDir(const char* tag) {
  std::string pattern = std::string("/tmp/latchd-") + tag + "-XXXXXX";
  if (!mkdtemp(&pattern[0])) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

// One private world per test process (every case runs in its own process under ctest).
struct World {
  std::string lockDir;
  std::string registryRoot;
  std::string segmentName;
  std::string mutexName;
  korvel::testing::PanelEnvironment* panel = nullptr;

  static World& get() {
    static World* world = new World;
    return *world;
  }

  // Makes the guard mutex and points "lmmutex" at it, as the installer does.
  void installGuardMutex() {
    GuardMutex::openOrCreate("Global\\" + mutexName);
    korvel::registry::Key key;
    ASSERT_EQ(korvel::registry::kSuccess,
              korvel::registry::Key::create(korvel::registry::Hive::LocalMachine,
                                            korvel::registry::kPanelConfigKey,
                                            korvel::registry::View::Process, key));
    ASSERT_EQ(korvel::registry::kSuccess, key.setString("lmmutex", mutexName));
  }

  ~World() = delete;

 private:
  World() {
    lockDir = makeTempDir("locks");
    panel = new korvel::testing::PanelEnvironment("latchd-world");
    registryRoot = panel->registryRoot().string();
    const std::string id = std::to_string(getpid());
    segmentName = "Global\\latchd_test_seg_" + id;
    mutexName = "latchd_test_mutex_" + id;
    setenv("KORVEL_LATCHD_DIR", lockDir.c_str(), 1);
    setenv("LATCHD_SEGMENT", segmentName.c_str(), 1);
    LockManagerConfig().set("shm.mmap_name", segmentName);
    std::atexit([] {
      GuardMutex::remove("Global\\" + World::get().mutexName);
      shm_unlink(("/" + World::get().segmentName.substr(7)).c_str());
      std::string command = "rm -rf '" + World::get().lockDir + "'";
      if (std::system(command.c_str()) != 0) {
      }
      delete World::get().panel;
    });
  }
};

// The store helper (test_helper.cpp, "store" commands) with pipes on its standard input and
// output; killed and reaped at the end of its scope if it is still running.
class Child : public korvel::testing::ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& args)
      : ChildProcess(LATCHD_TEST_HELPER, withMode("store", args)) {}
  // Kills the child with SIGKILL and reaps it.
  void killHard() { kill9(true); }

  static std::vector<std::string> withMode(const char* mode, std::vector<std::string> args) {
    args.insert(args.begin(), mode);
    return args;
  }
};

}  // namespace storetest

namespace privatestore {

class CapturingAppender : public log4cplus::Appender {
 public:
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}
  std::vector<std::string> lines;
  std::vector<int> levels;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    lines.push_back(event.getMessage());
    levels.push_back(event.getLogLevel());
  }
};

// Captures one logger at TRACE for the scope.
class LogCapture {
 public:
  explicit LogCapture(log4cplus::Logger logger)
      : logger_(logger), appender_(new CapturingAppender) {
    logger_.addAppender(appender_);
    logger_.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  }
  ~LogCapture() {
    logger_.removeAppender(appender_);
    logger_.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
  }
  const std::vector<std::string>& lines() const {
    return static_cast<CapturingAppender*>(appender_.get())->lines;
  }
  int count(int level) const {
    int n = 0;
    for (int l : static_cast<CapturingAppender*>(appender_.get())->levels) n += l == level;
    return n;
  }

 private:
  log4cplus::Logger logger_;
  log4cplus::SharedAppenderPtr appender_;
};

// A private lock directory and segment per test; settings as `configure` leaves them.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = boost::filesystem;
    dir_ = (fs::temp_directory_path() / fs::unique_path("latchd-private-store-%%%%%%%%")).string();
    fs::create_directories(dir_);
    static int serial = 0;
    segmentName_ = "Local\\latchd_private_store_" + std::to_string(::getpid()) + "_" +
                   std::to_string(++serial);
    // A guard mutex of this process's own, which its helpers find through the inherited
    // registry root: the fixed-name one is shared with every other test running at the time.
    storetest::World::get().installGuardMutex();
    LockManagerConfig config;
    config.set("shm.flock_dir", dir_);
    config.set("shm.mmap_name", segmentName_);
    config.set("shm.startSize", "4194304");
    config.set("windows.use_korvel_security", "true");
    for (const char* key : {"deadlock.check_period", "deadlock.clear_period",
                            "local.authorizer.max_token_ttl", "shm.owner", "shm.group"})
      config.set(key, "");
  }

  // Lets the account `uid` (with its group of the same number) share the store made from now
  // on: the store's owner and group, the group of the guard mutex and a readable registry, as
  // an installer would.
  static void shareWith(const std::string& uid) {
    LockManagerConfig config;
    config.set("shm.owner", uid);
    config.set("shm.group", uid);
    // The registry names the guard mutex for every account.
    const std::string readable = "chmod -R go+rX '" + storetest::World::get().registryRoot + "'";
    ASSERT_EQ(0, std::system(readable.c_str()));
    const std::string mutex = "/dev/shm/" + storetest::World::get().mutexName;
    ASSERT_EQ(0,
              ::chown(mutex.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(std::stoul(uid))));
  }
  void TearDown() override {
    storage_.reset();
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir_, ec);
  }

  Storage& storage() {
    if (!storage_) storage_ = std::make_unique<Storage>();
    return *storage_;
  }

  std::string dir_;
  std::string segmentName_;
  std::unique_ptr<Storage> storage_;
};

// The helper ("authorizer" commands) given the test's lock directory and segment.
class Child : public korvel::testing::ChildProcess {
 public:
  Child(const std::string& dir, const std::string& segment, std::vector<std::string> args)
      : ChildProcess(LATCHD_TEST_HELPER, withPlace(dir, segment, std::move(args))) {}

 private:
  static std::vector<std::string> withPlace(const std::string& dir, const std::string& segment,
                                            std::vector<std::string> args) {
    args.insert(args.begin(), {"authorizer", dir, segment});
    return args;
  }
};

}  // namespace privatestore

}  // namespace latchd
