// Which programs the run functions may start.
#include "korvel_util/ExecPermission.h"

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
      {"/OPT/KORVEL/ADMIN/BIN/DBMNG.EXE", ""},
      {"/opt/korvel/admin/bin/PasswordMng.exe", ""},
      {"/opt/korvel/admin/bin/passwordmng", ""},
      {"\\\\?\\opt\\korvel\\admin\\bin\\dbmng.exe", ""},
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
  EXPECT_TRUE(isPathAtDepthUnder("/a/b/c", "/A/B", 1));
  EXPECT_FALSE(isPathAtDepthUnder("/a/b/c", "/a/b", 2));
  EXPECT_FALSE(isPathAtDepthUnder("/a/x/c", "/a/b", 1));
}

}  // namespace
}  // namespace korvel_util
