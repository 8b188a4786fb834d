/*
 * Checks that registry keys and values map to directories and files below a root taken from the
 * environment. Each test starts with the private root its fixture sets, creates keys through Key
 * or writes value files directly, and then reads them back through another route: a path lookup,
 * another view or an open key. Comparing the routes pins down the directory layout, the view
 * redirection and the text format of value files. Tests that need a key must create it first,
 * because the root starts empty.
 */
#include "korvel/registry/Registry.h"

#include "RegistryTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {
namespace registry {
namespace {

using testutil::RegistryTest;
using testutil::runShell;
using Bytes = std::vector<std::uint8_t>;

// Tests may overwrite or unset the root variable freely: TearDown restores the value saved before
// SetUp, and removes the directory through root_, not through the variable.
class RegistryFreeTest : public RegistryTest {};

TEST_F(RegistryFreeTest, TheRootFollowsTheEnvironmentAtEveryCall) {
  EXPECT_EQ(rootDirectory(), root_);
  ::setenv("KORVEL_REGISTRY_ROOT", "/srv/other/", 1);
  // The trailing slash is dropped, so paths joined with "/" don't get a double one.
  EXPECT_EQ(rootDirectory(), "/srv/other");
  ::unsetenv("KORVEL_REGISTRY_ROOT");
  EXPECT_EQ(rootDirectory(), "/etc/korvel/registry");
  ::setenv("KORVEL_REGISTRY_ROOT", "", 1);
  // An empty variable counts as unset; otherwise key paths would start at the file system's root.
  EXPECT_EQ(rootDirectory(), "/etc/korvel/registry");
}

// Asking for a key below a missing root answers false, while creating one makes the whole chain of
// directories. The new root lies inside root_, so TearDown removes it too.
TEST_F(RegistryFreeTest, CreatingAKeyMakesAMissingRoot) {
  ::setenv("KORVEL_REGISTRY_ROOT", (root_ + "/not/yet").c_str(), 1);
  EXPECT_FALSE(keyExists(Hive::LocalMachine, "SOFTWARE"));
  Key key;
  ASSERT_EQ(Key::create(Hive::LocalMachine, kPanelConfigKey, View::Process, key), kSuccess);
  EXPECT_EQ(key.directory(),
            path("not/yet/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config"));
}

// Only 1 selects the 32-bit view, and both 2 and 3 select the 64-bit one. Values outside 1 to 3,
// negative ones included, fall back to the process view.
TEST_F(RegistryFreeTest, ViewFromIntFollowsTheCallersConvention) {
  const std::pair<int, View> cases[] = {{0, View::Process},  {1, View::Wow64_32},
                                        {2, View::Wow64_64}, {3, View::Wow64_64},
                                        {4, View::Process},  {-1, View::Process}};
  for (const auto& c : cases) EXPECT_EQ(viewFromInt(c.first), c.second) << c.first;
}

TEST_F(RegistryFreeTest, ThirtyTwoBitViewOfSoftwareLivesUnderWow6432Node) {
  struct Case {
    Hive hive;
    const char* path;
    View view;
    const char* dir;
  };
  // The order matters, because the loop creates each key before the next case runs: "Software"
  // resolves to the existing "SOFTWARE" directory only since the first case made it. A path that
  // already names WOW6432Node gets no second one, and SYSTEM and the other hives aren't
  // redirected.
  const Case cases[] = {
      {Hive::LocalMachine, "SOFTWARE\\Korvel", View::Wow64_32,
       "HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel"},
      // Matched against the key the case above made.
      {Hive::LocalMachine, "Software\\Korvel", View::Process,
       "HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel"},
      {Hive::LocalMachine, "SOFTWARE\\Korvel", View::Wow64_64,
       "HKEY_LOCAL_MACHINE/SOFTWARE/Korvel"},
      {Hive::LocalMachine, "SOFTWARE", View::Wow64_32, "HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node"},
      {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\K", View::Wow64_32,
       "HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/K"},
      {Hive::LocalMachine, "SYSTEM\\CurrentControlSet", View::Wow64_32,
       "HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet"},
      {Hive::CurrentUser, "SOFTWARE\\Korvel", View::Wow64_32, "HKEY_CURRENT_USER/SOFTWARE/Korvel"},
      {Hive::Users, "S-1-22-1-0", View::Process, "HKEY_USERS/S-1-22-1-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Asked before the key is created, so the computed directory must agree with the one create
    // then uses.
    EXPECT_EQ(keyDirectory(c.hive, c.path, c.view), path(c.dir));
    Key key;
    ASSERT_EQ(Key::create(c.hive, c.path, c.view, key), kSuccess);
    EXPECT_EQ(key.directory(), path(c.dir));
  }
}

TEST_F(RegistryFreeTest, TheProcessViewSeesWhatTheThirtyTwoBitViewWrote) {
  Key k32;
  ASSERT_EQ(Key::create(Hive::LocalMachine, kPanelConfigKey, View::Wow64_32, k32), kSuccess);
  ASSERT_EQ(k32.setString("PRODUCT_ROOT_D", "/opt/korvel"), kSuccess);
  ASSERT_EQ(k32.setDword("PipeConnectTryCount", 3), kSuccess);
  std::string s;
  EXPECT_EQ(readString(Hive::LocalMachine, kPanelConfigKey, "PRODUCT_ROOT_D", s), kSuccess);
  EXPECT_EQ(s, "/opt/korvel");
  std::uint32_t d = 0;
  EXPECT_EQ(
      readDword(Hive::LocalMachine, kPanelConfigKey, "PipeConnectTryCount", d, viewFromInt(1)),
      kSuccess);
  EXPECT_EQ(d, 3u);
  EXPECT_TRUE(keyExists(Hive::LocalMachine, kPanelConfigKey));
  // The value was written in upper case; its name is matched without regard to case.
  EXPECT_TRUE(valueExists(Hive::LocalMachine, kPanelConfigKey, "product_root_d"));
  // The 64-bit view is another key.
  EXPECT_FALSE(keyExists(Hive::LocalMachine, kPanelConfigKey, View::Wow64_64));
  EXPECT_EQ(readString(Hive::LocalMachine, kPanelConfigKey, "PRODUCT_ROOT_D", s, View::Wow64_64),
            kFileNotFound);
  // A key opened at the hive's root keeps its view for the paths opened from it.
  Key hive;
  // An empty path opens the hive itself, so the redirection can't happen here and has to be
  // applied later, when openSubkey sees SOFTWARE.
  ASSERT_EQ(Key::open(Hive::LocalMachine, "", View::Process, hive), kSuccess);
  Key sub;
  ASSERT_EQ(hive.openSubkey(kPanelConfigKey, sub), kSuccess);
  EXPECT_EQ(sub.directory(), k32.directory());
  Key hive64;
  ASSERT_EQ(Key::open(Hive::LocalMachine, "", View::Wow64_64, hive64), kSuccess);
  EXPECT_EQ(hive64.openSubkey(kPanelConfigKey, sub), kFileNotFound);
}

// Two stages give the same code: first the key is missing, then the key exists without the value.
// The outputs are preset to "default" and 77 and must survive all four failed reads, so callers
// can pass their default in the output variable.
TEST_F(RegistryFreeTest, LookupsByPathReportMissingKeysAndValuesAndKeepTheDefault) {
  std::string s = "default";
  std::uint32_t d = 77;
  EXPECT_EQ(readString(Hive::LocalMachine, kPanelConfigKey, "lmmutex", s), kFileNotFound);
  EXPECT_EQ(readDword(Hive::LocalMachine, kPanelConfigKey, "PipeConnectTryCount", d),
            kFileNotFound);
  Key key;
  ASSERT_EQ(Key::create(Hive::LocalMachine, kPanelConfigKey, View::Process, key), kSuccess);
  EXPECT_EQ(readString(Hive::LocalMachine, kPanelConfigKey, "lmmutex", s), kFileNotFound);
  EXPECT_EQ(readDword(Hive::LocalMachine, kPanelConfigKey, "PipeConnectTryCount", d),
            kFileNotFound);
  EXPECT_EQ(s, "default");
  EXPECT_EQ(d, 77u);
  EXPECT_FALSE(valueExists(Hive::LocalMachine, kPanelConfigKey, "lmmutex"));
  EXPECT_FALSE(valueExists(Hive::LocalMachine, "SOFTWARE\\Nope", "lmmutex"));
  EXPECT_FALSE(keyExists(Hive::LocalMachine, "SOFTWARE\\Nope"));
}

TEST_F(RegistryFreeTest, AnAdministratorSetsAValueWithTwoShellLines) {
  const std::string dir = keyDirectory(Hive::LocalMachine, kPanelConfigKey, View::Process);
  // Ties the directory spelled out in the script below to the one the library computes.
  ASSERT_EQ(dir, path("HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config"));
  ASSERT_EQ(runShell("mkdir -p \"$KORVEL_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/"
                     "Korvel/Zem Config/Config\"\n"
                     "printf 'REG_SZ\\nmymutex\\n' > \"$KORVEL_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/"
                     "SOFTWARE/WOW6432Node/Korvel/Zem Config/Config/lmmutex\"\n"),
            0);
  std::string name;
  EXPECT_EQ(readString(Hive::LocalMachine, kPanelConfigKey, "lmmutex", name), kSuccess);
  EXPECT_EQ(name, "mymutex");
  Key key;
  ASSERT_EQ(Key::open(Hive::LocalMachine, kPanelConfigKey, View::Process, key), kSuccess);
  RawValue raw;
  ASSERT_EQ(key.queryValue("lmmutex", raw), kSuccess);
  // The raw data carries the terminating zero, 8 bytes for the 7 letters, though the file has none
  // and readString leaves it out.
  EXPECT_EQ(raw.data, (Bytes{'m', 'y', 'm', 'u', 't', 'e', 'x', 0}));
}

TEST_F(RegistryFreeTest, HandWrittenFilesReadAsMeant) {
  struct Case {
    const char* what;
    std::string file;
    long rc;
    RawValue value;
  };
  // Numbers are stored little-endian: 4294967296 is 2^32, so a qword has its fifth byte set to 1,
  // while the same number is rejected as a dword. Text gains a closing zero and a list one more
  // after its last item, but the hex form is taken as it stands: "41 42" gives two bytes and no
  // zero.
  const Case cases[] = {
      {"no final newline", "REG_SZ\nabc", kSuccess, {REG_SZ, Bytes{'a', 'b', 'c', 0}}},
      {"CRLF", "REG_SZ\r\nabc\r\n", kSuccess, {REG_SZ, Bytes{'a', 'b', 'c', 0}}},
      {"byte order mark", "\xEF\xBB\xBFREG_SZ\nabc\n", kSuccess, {REG_SZ, Bytes{'a', 'b', 'c', 0}}},
      {"spaces around the type", "  reg_sz \t\nabc\n", kSuccess, {REG_SZ, Bytes{'a', 'b', 'c', 0}}},
      {"type line alone", "REG_SZ", kSuccess, {REG_SZ, Bytes{0}}},
      {"list with CRLF",
       "REG_MULTI_SZ\r\na\r\nb\r\n",
       kSuccess,
       {REG_MULTI_SZ, Bytes{'a', 0, 'b', 0, 0}}},
      {"dword with spaces", "REG_DWORD\n  42 \n", kSuccess, {REG_DWORD, Bytes{42, 0, 0, 0}}},
      {"dword in hex", "REG_DWORD\n0x10\r\n", kSuccess, {REG_DWORD, Bytes{16, 0, 0, 0}}},
      {"qword", "REG_QWORD\n4294967296\n", kSuccess, {REG_QWORD, Bytes{0, 0, 0, 0, 1, 0, 0, 0}}},
      {"binary with separators",
       "REG_BINARY\n00 ff,AB\n01\n",
       kSuccess,
       {REG_BINARY, Bytes{0, 0xff, 0xab, 1}}},
      {"hex form", "REG_SZ:hex\n41 42\n", kSuccess, {REG_SZ, Bytes{'A', 'B'}}},
      {"unknown type", "REG_LINK\nx\n", kInvalidData, {}},
      {"empty file", "", kInvalidData, {}},
      {"no type line", "mymutex\n", kInvalidData, {}},
      {"dword too large", "REG_DWORD\n4294967296\n", kInvalidData, {}},
      {"negative dword", "REG_DWORD\n-1\n", kInvalidData, {}},
      {"dword not a number", "REG_DWORD\nten\n", kInvalidData, {}},
      {"empty dword", "REG_DWORD\n", kInvalidData, {}},
      {"odd hex", "REG_BINARY\nabc\n", kInvalidData, {}},
      {"bad hex", "REG_BINARY\nzz\n", kInvalidData, {}},
      {"bad form", "REG_SZ:base64\nQQ==\n", kInvalidData, {}},
  };
  Key key;
  ASSERT_EQ(Key::create(Hive::LocalMachine, "SOFTWARE\\T", View::Wow64_64, key), kSuccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same file under one open key, so each query must read the file
    // afresh.
    writeFile("HKEY_LOCAL_MACHINE/SOFTWARE/T/v", c.file);
    RawValue raw;
    ASSERT_EQ(key.queryValue("v", raw), c.rc);
    // Failing cases compare the code alone; their expected value is just a filler.
    if (c.rc != kSuccess) continue;
    EXPECT_EQ(raw.type, c.value.type);
    EXPECT_EQ(raw.data, c.value.data);
  }
}

TEST_F(RegistryFreeTest, AFifoWhereAValueBelongsIsNoValueAndNeverBlocks) {
  Key key;
  ASSERT_EQ(Key::create(Hive::LocalMachine, "SOFTWARE\\T", View::Wow64_64, key), kSuccess);
  ASSERT_EQ(runShell("mkfifo \"$1/fifo\"", {key.directory()}), 0);
  RawValue raw;
  // The FIFO has no writer: a blocking open would hang here.
  EXPECT_EQ(key.queryValue("fifo", raw), kFileNotFound);
  // Listing must skip the FIFO as well, or it would name a value that can't be queried.
  EXPECT_TRUE(key.valueNames().empty());
}

}  // namespace
}  // namespace registry
}  // namespace korvel
