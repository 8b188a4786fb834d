/*
 * Checks an environment map that load fills from a NUL-separated block or from the running
 * process. Values are read and set through operator[], and toBlock and toEnvp give the variables
 * back in sorted order. A second load merges into what the map already holds, so each test starts
 * with its own map.
 */
#include "winutil/VEnvironmentVariables.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace winutil {
namespace {

// Puts a NUL after each entry and one more at the end, so {"X"} gives X, NUL, NUL and an empty
// list a single NUL.
std::string block(std::initializer_list<const char*> entries) {
  std::string b;
  for (const char* e : entries) {
    b += e;
    b += '\0';
  }
  b += '\0';
  return b;
}

TEST(VEnvironmentVariables, NamesDifferingInCaseAreTwoVariables) {
  VEnvironmentVariables env;
  env.load(block({"A=1", "a=2", "PATH=/bin", "Path=/x"}).c_str());
  EXPECT_EQ(env.size(), 4u);
  EXPECT_EQ(env["A"], "1");
  EXPECT_EQ(env["a"], "2");
  EXPECT_EQ(env.toBlock(), block({"A=1", "a=2", "PATH=/bin", "Path=/x"}));
}

TEST(VEnvironmentVariables, EntryForms) {
  VEnvironmentVariables env;
  // A name ends at the first '=', so "=C:=C:\x" has an empty name, and the later "=D:" entry
  // replaces its value.
  env.load(block({"X", "EQ=a=b=", "EMPTY=", "=C:=C:\\x", "=D:=D:\\y"}).c_str());
  EXPECT_EQ(env["X"], "");
  EXPECT_EQ(env["EQ"], "a=b=");
  EXPECT_EQ(env["EMPTY"], "");
  EXPECT_EQ(env[""], "D:=D:\\y") << "entries with an empty name fall on one";
  EXPECT_EQ(env.toBlock(), block({"=D:=D:\\y", "EMPTY=", "EQ=a=b=", "X="}));
}

TEST(VEnvironmentVariables, OrderFoldsCaseFirst) {
  VEnvironmentVariables env;
  env["BA"] = "2";
  env["B_X"] = "1";
  env["b"] = "0";
  env["B"] = "0";
  // '_' (0x5F) lies between 'A' (0x41) and 'a' (0x61), so B_X before BA shows folding to lower
  // case; B before b is a tie broken by the unfolded bytes.
  EXPECT_EQ(env.toBlock(), block({"B=0", "b=0", "B_X=1", "BA=2"}));
  const std::vector<std::string> envp = {"B=0", "b=0", "B_X=1", "BA=2"};
  EXPECT_EQ(env.toEnvp(), envp);
}

TEST(VEnvironmentVariables, EmptyMapAndNullBlock) {
  VEnvironmentVariables env;
  EXPECT_EQ(env.toBlock(), std::string(1, '\0'));
  env.load("");
  EXPECT_TRUE(env.empty());
  try {
    env.load(nullptr);
    FAIL();
  } catch (const vexception& e) {
    EXPECT_EQ(e.message(), "Parameter is null\n   at (VEnvironmentVariables::load line " +
                               std::to_string(e.locations().at(0).line) + ")");
  }
}

TEST(VEnvironmentVariables, CurrentProcessThenOverrides) {
  const std::string name = "WINUTIL_ENV_" + std::to_string(getpid());
  ASSERT_EQ(setenv(name.c_str(), "process", 1), 0);
  VEnvironmentVariables env;
  env.load();
  EXPECT_EQ(env[name], "process");
  const std::size_t before = env.size();
  const std::string lower = "winutil_env_" + std::to_string(getpid());
  env.load(block({(name + "=mine").c_str(), (lower + "=other").c_str()}).c_str());
  EXPECT_EQ(env[name], "mine");
  EXPECT_EQ(env[lower], "other");
  EXPECT_EQ(env.size(), before + 1) << "the merge drops no variable that differs only in case";
  unsetenv(name.c_str());
}

}  // namespace
}  // namespace winutil
