// Which programs the run functions may start.
#include "korvel_util/ExecPermission.h"

#include "winutil/CommandLine.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>

namespace korvel_util {
namespace {

const std::string kBin = "/opt/korvel/admin/bin";
const std::string kBin64 = "/opt/korvel/admin/bin64";

// "" when permitted, else the refusal's reason.
std::string verdict(const std::string& program) {
  try {
    checkExecutePermission(program, kBin, kBin64);
    return "";
  } catch (const winutil::vexception& e) {
    const std::string text = e.text();
    EXPECT_NE(text.find("Unable to execute: '" + program + "': "), std::string::npos) << text;
    EXPECT_EQ(e.code(), 5u) << text;
    return text.substr(text.rfind(": ") + 2);
  }
}

TEST(ExecPermission, UtilityDirectoriesNamesAndModules) {
  const std::string dir = "directory is wrong!";
  const std::string name = "utility name is wrong!";
  const struct {
    std::string program;
    std::string expected;
  } cases[] = {
      {kBin + "/modules/anymodule/anything.exe", ""},
      {kBin + "/modules/anymodule/no-extension", ""},
      {kBin + "/modules/anything.exe", dir},
      {kBin + "/modules/a/b/c", dir},
      {kBin + "/dbmng.exe", ""},
      {kBin + "/dbmng", ""},
      {kBin64 + "/dbmng.exe", ""},
      // Another spelling of a folder is another folder here.
      {"/OPT/KORVEL/ADMIN/BIN/DBMNG.EXE", dir},
      {"/OPT/KORVEL/ADMIN/BIN/MODULES/M/TOOL", dir},
      {"/opt/korvel/admin/BIN/dbmng.exe", dir},
      {kBin + "/Modules/m/tool", dir},
      {kBin + "/DBMNG.EXE", ""},
      {"/opt/korvel/admin/bin/PasswordMng.exe", ""},
      {"/opt/korvel/admin/bin/passwordmng", ""},
      {"\\\\?\\\\opt\\korvel\\admin\\bin\\dbmng.exe", ""},
      {"\\??\\" + kBin + "/modules/t/planted", ""},
      // A prefix is removed once: what is left must be absolute by itself.
      {"\\\\?\\opt/korvel/admin/bin/dbmng.exe", dir},
      {"\\\\?\\\\\\?\\" + kBin + "/dbmng.exe", dir},
      {"//opt//korvel/admin/bin//dbmng.exe", ""},
      {kBin + "/dbmng.exe.bak", ""},
      {kBin + "/sub/dbmng.exe", dir},
      {kBin + "/sh", name},
      {kBin + "/dbmng.com", name},
      {kBin + "/", dir},
      {"/bin/sh", dir},
      {"dbmng.exe", dir},
      {"", dir},
      // Components that do not say where the file is.
      {"opt/korvel/admin/bin/dbmng.exe", dir},
      {kBin + "/modules/../sh", dir},
      {kBin + "/modules/../../../../bin/sh", dir},
      {kBin + "/../bin/dbmng.exe", dir},
      {kBin + "/modules/x/../dbmng.exe", dir},
      {kBin + "/./dbmng.exe", dir},
      {kBin + "/modules/./x", dir},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.program), c.expected) << c.program;
  }
}

TEST(ExecPermission, NamesAndDepths) {
  EXPECT_EQ(utilityNameFromPath("C:/x/Tool.EXE"), "tool");
  EXPECT_EQ(utilityNameFromPath("tool.exe.bak"), "tool");
  EXPECT_EQ(utilityNameFromPath("tool.com"), "tool.com");
  EXPECT_EQ(utilityNameFromPath("/a/b/"), "b");
  EXPECT_EQ(utilityNameFromPath("//"), "");
  EXPECT_TRUE(isPathAtDepthUnder("/a/b/c", "/a/b", 1));
  EXPECT_FALSE(isPathAtDepthUnder("/a/b/c", "/A/B", 1));
  EXPECT_FALSE(isPathAtDepthUnder("/a/b/c", "/a/b", 2));
  EXPECT_FALSE(isPathAtDepthUnder("/a/x/c", "/a/b", 1));
}

// What is started is the text that was judged: the program as the start's split yields it, in
// its normalised form, and the arguments after it unchanged.
TEST(ExecPermission, ApprovedCommandLine) {
  const std::string tool = kBin + "/modules/m/tool";
  const struct {
    std::string line;
    std::string started;  // "" when refused
  } cases[] = {
      {tool, tool},
      {tool + " -a  \"b c\"", tool + " -a  \"b c\""},
      {"\"" + tool + "\" x", tool + " x"},
      {"\"" + tool + "\"x", tool + " x"},
      {"\\\\?\\" + tool + " x", tool + " x"},
      {"\\??\\" + tool, tool},
      {"\"\\\\?\\" + kBin + "/modules/m/a b\" x", "\"" + kBin + "/modules/m/a b\" x"},
      {"\\opt\\korvel\\admin\\bin\\modules\\m\\tool\tx", tool + "\tx"},
      // The split ends the program at a tab as well as at a space: ".../modules/m" would run.
      {kBin + "/modules/m\t/tool", ""},
      {kBin + "/modules/m\t/tool x", ""},
      {"\"" + kBin + "/modules/m\"/tool", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string started;
    try {
      started = approvedCommandLine(c.line, kBin, kBin64);
      EXPECT_EQ(winutil::parseCommandLine(started)[0],
                normalizedProgram(winutil::parseCommandLine(c.line)[0]));
    } catch (const winutil::vexception& e) {
      EXPECT_EQ(e.code(), 5u) << e.text();
    }
    EXPECT_EQ(started, c.started) << c.line;
  }
}

}  // namespace
}  // namespace korvel_util
