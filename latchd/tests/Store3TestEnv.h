// Fixtures of the token, authorizer and detector tests: a private lock directory and segment
// per test, a log capture, and the helper process (Store3_helper.cpp).
#pragma once

#include "StoreTestEnv.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace store3 {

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
    dir_ = (fs::temp_directory_path() / fs::unique_path("latchd-store3-%%%%%%%%")).string();
    fs::create_directories(dir_);
    static int serial = 0;
    segmentName_ =
        "Local\\latchd_store3_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    // A guard mutex of this process's own, which its helpers find through the inherited
    // registry root: the fixed-name one is shared with every other test running at the time.
    storetest::World::get().installGuardMutex();
    LockManagerConfig config;
    config.set("shm.flock_dir", dir_);
    config.set("shm.mmap_name", segmentName_);
    config.set("shm.startSize", "4194304");
    config.set("windows.use_korvel_security", "true");
    for (const char* key :
         {"deadlock.check_period", "deadlock.clear_period", "local.authorizer.max_token_ttl"})
      config.set(key, "");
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

// The helper with pipes on its standard input and output; killed and reaped at the end of its
// scope if still running.
class Child {
 public:
  Child(const std::string& dir, const std::string& segment, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    // Close-on-exec: a helper must not keep another helper's pipe open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {LATCHD_STORE3_HELPER, dir, segment};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, LATCHD_STORE3_HELPER, &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "posix_spawn failed";
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    closeInput();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next line the child prints, or "<timeout>" / "<eof>".
  std::string readLine(int timeoutMs = 10000) {
    std::string line;
    for (;;) {
      struct pollfd p = {stdout_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return "<timeout>";
      char c;
      if (read(stdout_, &c, 1) != 1) return line.empty() ? "<eof>" : line;
      if (c == '\n') return line;
      line += c;
    }
  }
  void closeInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // SIGKILL; reaped unless `reap` is false (the zombie is reaped by the destructor).
  void kill9(bool reap) {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    if (reap) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    } else {
      // Wait (bounded) until it is a zombie, without reaping it.
      siginfo_t info;
      for (int i = 0; i < 1000; ++i) {
        info.si_pid = 0;
        if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
          break;
        usleep(5000);
      }
    }
  }
  int finish() {
    closeInput();
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace store3
