// Fixtures of the lock-client tests: a private lock directory, segment and guard mutex per
// test, and the client helper process (client_helper.cpp) pointed at them.
#pragma once

#include "StoreTestEnv.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/LockManagerConfig.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace latchd {

namespace localtest {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = boost::filesystem;
    dir_ = (fs::temp_directory_path() / fs::unique_path("latchd-client-%%%%%%%%")).string();
    fs::create_directories(dir_);
    static int serial = 0;
    segmentName_ =
        "Local\\latchd_client_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    storetest::World::get().installGuardMutex();
    LockManagerConfig config;
    config.set("shm.flock_dir", dir_);
    config.set("shm.mmap_name", segmentName_);
    config.set("shm.startSize", "4194304");
  }
  void TearDown() override {
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir_, ec);
    // A store whose last user was killed (or is a forked copy) outlives the test otherwise.
    ::shm_unlink(("/" + segmentName_.substr(6)).c_str());
  }

  // Whether the segment's shared-memory object exists.
  bool segmentExists() const {
    return boost::filesystem::exists("/dev/shm/" + segmentName_.substr(6));
  }

  std::string dir_;
  std::string segmentName_;
};

// The client helper given the test's lock directory and segment.
class Helper : public korvel::testing::ChildProcess {
 public:
  Helper(const std::string& dir, const std::string& segment)
      : ChildProcess(LATCHD_CLIENT_HELPER, {dir, segment}) {}
  // Sends one command and returns its answer line.
  std::string ask(const std::string& command, int timeoutMs = 60000) {
    if (!writeLine(command)) return "<closed>";
    return readLine(timeoutMs);
  }
};

}  // namespace localtest

}  // namespace latchd
