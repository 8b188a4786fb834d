// Shared helpers of the registry tests: a private registry root per test, file access beside
// the library, and a shell run as an administrator would run it.
#pragma once

#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvel {
namespace registry {
namespace testutil {

// Points KORVEL_REGISTRY_ROOT at a fresh directory for the length of one test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("KORVEL_REGISTRY_ROOT");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-reg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
    root_ = tmpl;
    ::setenv("KORVEL_REGISTRY_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      ::setenv("KORVEL_REGISTRY_ROOT", old_.c_str(), 1);
    } else {
      ::unsetenv("KORVEL_REGISTRY_ROOT");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Absolute path below the root, "/"-separated.
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void writeFile(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  std::string readFile(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

  // A key of HKEY_LOCAL_MACHINE in the 64-bit view, created for the test.
  Key makeKey(const std::string& keyPath) const {
    Key key;
    EXPECT_EQ(Key::create(Hive::LocalMachine, keyPath, View::Wow64_64, key), kSuccess) << keyPath;
    return key;
  }

  std::string root_;

 private:
  bool hadOld_ = false;
  std::string old_;
};

// Runs the program argv[0] (a full path) and returns its exit status (-1 when a signal ended
// it); the child is always reaped, and killed after 20 seconds.
inline int runProgram(std::vector<std::string> argv) {
  const std::string program = argv.front();
  argv.erase(argv.begin());
  korvel::testing::ChildProcess child(program, argv);
  child.closeInput();
  if (child.pid() <= 0) return -1;
  const int status = child.finish(20000);
  return status >= 128 ? -1 : status;
}

// Runs `script` with /bin/sh -c, the further arguments as $1.., as an administrator would.
inline int runShell(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(std::move(argv));
}

}  // namespace testutil
}  // namespace registry
}  // namespace korvel
