// Shared fixtures of the lock-store tests: a private lock directory, registry root and segment
// name per test process, the guard mutex as an installer would make it, and helper processes.
#pragma once

#include "korvel/registry/Registry.h"
#include "latchd/GuardMutex.h"
#include "latchd/LockManagerConfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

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
    registryRoot = makeTempDir("registry");
    const std::string id = std::to_string(getpid());
    segmentName = "Global\\latchd_test_seg_" + id;
    mutexName = "latchd_test_mutex_" + id;
    setenv("KORVEL_REGISTRY_ROOT", registryRoot.c_str(), 1);
    setenv("KORVEL_LATCHD_DIR", lockDir.c_str(), 1);
    setenv("LATCHD_SEGMENT", segmentName.c_str(), 1);
    LockManagerConfig().set("shm.mmap_name", segmentName);
    std::atexit([] {
      GuardMutex::remove("Global\\" + World::get().mutexName);
      shm_unlink(("/" + World::get().segmentName.substr(7)).c_str());
      std::string command =
          "rm -rf '" + World::get().lockDir + "' '" + World::get().registryRoot + "'";
      if (std::system(command.c_str()) != 0) {
      }
    });
  }
};

// A helper executable with pipes on its standard input and output; killed and reaped at the
// end of its scope if it is still running.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LATCHD_STORE_HELPER));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, LATCHD_STORE_HELPER, &actions, nullptr, argv.data(), environ) != 0) {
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

  // Kills the child with SIGKILL and reaps it.
  void killHard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Lets the child finish (its input closed) and returns its exit code.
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

}  // namespace storetest
