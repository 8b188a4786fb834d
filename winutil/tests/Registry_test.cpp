/*
 * Stores values in a fresh registry tree as a type and raw bytes, then reads them back through the
 * winutil lookups and checks the returned code, the variable passed in or the error raised. Raw
 * writing goes past the functions under test, so malformed data can be stored too. Where two ways
 * of reading must agree, an outcome is turned into one text and the texts are compared. The last
 * test also switches a setting that outlives a single lookup, the panel key being read once, and
 * it has to be off again before another test runs.
 */
#include "winutil/Registry.h"

#include "korvel/testing/PanelEnvironment.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace winutil {
namespace {

namespace kr = korvel::registry;

// A private registry tree for each test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-reg");
    // The key is created in the 32-bit view, which the lookups below select by passing 1 as their
    // last argument.
    ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, kKey, kr::View::Wow64_32, key_),
              kr::kSuccess);
  }
  void TearDown() override {
    key_.close();
    panel_.reset();
  }
  // Stores the bytes under the given type without matching one to the other, which is how a DWORD
  // of two or eight bytes gets in. The ASSERT leaves only this helper, so a test continues after a
  // failed write.
  void raw(const std::string& name, std::uint32_t type, std::vector<std::uint8_t> data) {
    kr::RawValue v;
    v.type = type;
    v.data = std::move(data);
    ASSERT_EQ(key_.setValue(name, v), kr::kSuccess);
  }

  // A DWORD, one too wide and one too short, a string with a NUL inside and an expand string
  // naming WINUTIL_REG_VAL.
  void mixedValues() {
    // The bytes are in little-endian order, so 1, 0, 0, 0 reads as 1.
    raw("Debug", kr::REG_DWORD, {1, 0, 0, 0});
    raw("Wide", kr::REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    raw("Short", kr::REG_DWORD, {1, 0});
    raw("Plain", kr::REG_SZ, {'a', 'b', 0, 'c', 0});
    // Holds %WINUTIL_REG_VAL%/x unexpanded. With the variable set to /opt/v a string lookup gives
    // /opt/v/x, so tests set it before they read.
    raw("Expand", kr::REG_EXPAND_SZ, {'%', 'W', 'I', 'N', 'U', 'T', 'I', 'L', '_', 'R',
                                      'E', 'G', '_', 'V', 'A', 'L', '%', '/', 'x', 0});
  }

  // The test of the panel key writes here and reads through registry::kConfigKey, so both must
  // name the same key.
  static constexpr const char* kKey = "SOFTWARE\\Korvel\\Zem Config\\Config";
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  kr::Key key_;
};

TEST_F(RegistryTest, DwordLookups) {
  raw("Debug", kr::REG_DWORD, {1, 0, 0, 0});
  // 77 is stored nowhere, so finding it afterwards proves that the lookup did not touch the
  // variable.
  std::uint32_t value = 77;
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Debug", &value, 1), 0);
  EXPECT_EQ(value, 1u);
  value = 77;
  // A missing value and a missing key both come back as code 2 and are not raised.
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Missing", &value, 1), 2);
  EXPECT_EQ(value, 77u) << "a missing value leaves the default";
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", "x", &value, 1), 2);

  raw("Wide", kr::REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  // Eight bytes do not fit the four of a DWORD. That is reported as code 234, whereas the short
  // value below raises.
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Wide", &value, 1), 234);
  // Bin has the four bytes of a DWORD, so only its type can be what refuses it; Short has the
  // right type and fails on its size. The last field is the word expected in the message.
  const struct {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    const char* what;
  } bad[] = {
      {"Text", kr::REG_SZ, {'a', 0}, "type"},
      {"Bin", kr::REG_BINARY, {1, 2, 3, 4}, "type"},
      {"Short", kr::REG_DWORD, {1, 0}, "size"},
  };
  for (const auto& b : bad) {
    raw(b.name, b.type, b.data);
    try {
      registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, b.name, &value, 1);
      ADD_FAILURE() << b.name;
    } catch (const vexception& e) {
      // For Short the text reads: RegQueryValueEx invalid size of 'SOFTWARE\Korvel\Zem
      // Config\Config\Short'.
      EXPECT_EQ(e.text(), std::string("RegQueryValueEx invalid ") + b.what + " of '" + kKey + "\\" +
                              b.name + "'");
      EXPECT_EQ(e.code(), 0u);
      EXPECT_EQ(e.locations().at(0).function, "registry::lookup");
    }
  }
}

TEST_F(RegistryTest, StringLookups) {
  setenv("WINUTIL_REG_ROOT_VAR", "/opt/k", 1);
  raw("Plain", kr::REG_SZ, {'a', 'b', 0, 'c', 0});
  // Has no terminating NUL, so the end of the data ends the string and no character may be lost.
  raw("NoNul", kr::REG_SZ, {'x', 'y', 'z'});
  raw("Expand", kr::REG_EXPAND_SZ, {'%', 'W', 'I', 'N', 'U', 'T', 'I', 'L', '_', 'R', 'E', 'G', '_',
                                    'R', 'O', 'O', 'T', '_', 'V', 'A', 'R', '%', '/', 'x', 0});
  std::string s;
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Plain", s, registry::REG_SZ, 1),
            0);
  // The string stops at its first NUL: of the bytes a, b, NUL, c, NUL only "ab" is left.
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "NoNul", s, registry::REG_SZ, 1),
            0);
  EXPECT_EQ(s, "xyz");
  // The variable is expanded when the value is read, so %WINUTIL_REG_ROOT_VAR%/x gives /opt/k/x
  // while it is set.
  EXPECT_EQ(registry::getstr(registry::HKEY_LOCAL_MACHINE, kKey, "Expand", 1), "/opt/k/x");
  unsetenv("WINUTIL_REG_ROOT_VAR");
  raw("Number", kr::REG_DWORD, {1, 0, 0, 0});
  EXPECT_THROW(
      registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Number", s, registry::REG_SZ, 1),
      vexception);
  try {
    // getstr returns the string itself and has no code to give back, so a missing value is raised
    // here, where lookup would return 2.
    registry::getstr(registry::HKEY_LOCAL_MACHINE, kKey, "Missing", 1);
    FAIL();
  } catch (const VFileNotFoundException& e) {
    EXPECT_EQ(e.code(), 2u);
    EXPECT_NE(e.message().find(std::string(" at lookup subKey=") + kKey + " value=Missing"),
              std::string::npos);
    EXPECT_EQ(e.locations().at(0).function, "registry::getstr");
  }
}

TEST_F(RegistryTest, MultiStringsEndAtTheFirstEmptyOne) {
  // The two NULs after b form an empty string, which ends the list, so c is not returned although
  // its bytes are stored.
  raw("List", kr::REG_MULTI_SZ, {'a', 0, 'b', 0, 0, 'c', 0, 0});
  EXPECT_EQ(registry::getMulti(registry::HKEY_LOCAL_MACHINE, kKey, "List", 1),
            (std::vector<std::string>{"a", "b"}));
  // A plain string is refused for its type and not taken as a list of one.
  raw("One", kr::REG_SZ, {'a', 0});
  EXPECT_THROW(registry::getMulti(registry::HKEY_LOCAL_MACHINE, kKey, "One", 1), vexception);
}

// Values read together answer each name as a lookup by path does: found in any case, missing,
// of the wrong type or size (the same raise), and every name of a missing key.
TEST_F(RegistryTest, ValuesReadTogetherAnswerAsLookupsByPath) {
  mixedValues();
  setenv("WINUTIL_REG_VAL", "/opt/v", 1);
  // The outcome of one lookup: its code and value, or the text it raised.
  const auto dword = [](const auto& lookup) {
    // On success the text is the code and the value, as in "0 1". A missing name gives "2 77",
    // which also shows that the default was left alone.
    std::uint32_t value = 77;
    try {
      const long rc = lookup(&value);
      return std::to_string(rc) + " " + std::to_string(value);
    } catch (const vexception& e) {
      return e.text();
    }
  };
  const auto text = [](const auto& lookup) {
    std::string value = "default";
    try {
      const long rc = lookup(value);
      return std::to_string(rc) + " " + value;
    } catch (const vexception& e) {
      return e.text();
    }
  };
  // The second key does not exist. Building the values object for it must not raise; its lookups
  // then have to answer as those by path do.
  for (const std::string& key : {std::string(kKey), std::string("SOFTWARE\\Nowhere")}) {
    const registry::values together(registry::HKEY_LOCAL_MACHINE, key, 1);
    // Each name is asked for both as a DWORD and as a string, so one of the two meets the wrong
    // type for the names that exist.
    for (const char* name :
         {"Debug", "DEBUG", "debug", "Missing", "Wide", "Short", "Plain", "plain", "Expand"}) {
      EXPECT_EQ(dword([&](std::uint32_t* v) { return together.lookup(name, v); }),
                dword([&](std::uint32_t* v) {
                  return registry::lookup(registry::HKEY_LOCAL_MACHINE, key, name, v, 1);
                }))
          << key << " " << name;
      EXPECT_EQ(text([&](std::string& v) { return together.lookup(name, v); }),
                text([&](std::string& v) {
                  return registry::lookup(registry::HKEY_LOCAL_MACHINE, key, name, v,
                                          registry::REG_SZ, 1);
                }))
          << key << " " << name;
    }
  }
  unsetenv("WINUTIL_REG_VAL");
  // What the answers are, so that two wrong forms cannot agree unnoticed.
  const registry::values together(registry::HKEY_LOCAL_MACHINE, kKey, 1);
  EXPECT_EQ(dword([&](std::uint32_t* v) { return together.lookup("debug", v); }), "0 1");
  EXPECT_EQ(dword([&](std::uint32_t* v) { return together.lookup("Missing", v); }), "2 77");
  EXPECT_EQ(text([&](std::string& v) { return together.lookup("PLAIN", v); }), "0 ab");
  // The message carries the full path even though the lookup was given only a name.
  EXPECT_EQ(text([&](std::string& v) { return together.lookup("Debug", v); }),
            std::string("RegQueryValueEx invalid type of '") + kKey + "\\Debug'");
}

TEST_F(RegistryTest, OpenKeyCreateSetAndExistence) {
  // With false as the last argument a key that does not exist is created; with true, as further
  // down, the constructor raises instead.
  registry::key k(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\sym_key", 0, false);
  ASSERT_TRUE(k.isOpen());
  registry::set(k, "Name", std::string("value"));
  registry::set(k, "Count", std::uint32_t{42});
  std::string s;
  std::uint32_t n = 0;
  EXPECT_EQ(registry::lookup(k, "Name", s), 0);
  EXPECT_EQ(s, "value");
  EXPECT_EQ(registry::lookup(k, "Count", &n), 0);
  EXPECT_EQ(n, 42u);
  try {
    registry::lookup(k, "Name", &n);
    FAIL();
  } catch (const vexception& e) {
    // A lookup through an open handle names only the value in its error, while a lookup by path
    // names the key as well.
    EXPECT_EQ(e.text(), "RegQueryValueEx invalid type of 'Name'");
  }
  // The key was created with view 0 and is found with view 1, so both views reach the same key
  // here.
  EXPECT_TRUE(
      registry::keyExists(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\sym_key", 1));
  EXPECT_TRUE(registry::valueExists(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\sym_key",
                                    "Count", 0));
  EXPECT_FALSE(registry::keyExists(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", 1));
  EXPECT_FALSE(registry::valueExists(registry::HKEY_LOCAL_MACHINE, kKey, "Nothing", 1));
  try {
    registry::key missing(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", 0, true);
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), 2u);
    EXPECT_NE(e.message().find("RegOpenKeyEx subKey=SOFTWARE\\Nowhere"), std::string::npos);
  }
  registry::key closed;
  // Setting a value on a key that was never opened raises and is not silently dropped.
  EXPECT_THROW(registry::set(closed, "x", std::uint32_t{1}), vosexception);
}

// Every answer a lookup of the panel's key can give for a name, as one text: the DWORD, string
// and string-list lookups by path, in the process's and the 32-bit view, and the same key's
// values read together. A raise is its text.
std::string answersFor(const std::string& name) {
  // Turns a raise into its text, so errors are compared in the same way as values.
  const auto outcome = [](const auto& lookup) {
    try {
      return lookup();
    } catch (const vexception& e) {
      return e.text();
    }
  };
  const char* key = registry::kConfigKey;
  // Gets one line for each view, with five answers parted by " | ". The DWORD lookup by path in
  // view 0 comes first, which is why callers can check the start of the text.
  std::string all;
  for (const int view : {0, 1}) {
    all += outcome([&] {
      std::uint32_t v = 77;
      const long rc = registry::lookup(registry::HKEY_LOCAL_MACHINE, key, name, &v, view);
      return std::to_string(rc) + " " + std::to_string(v);
    });
    all += " | " + outcome([&] {
             std::string v = "default";
             const long rc = registry::lookup(registry::HKEY_LOCAL_MACHINE, key, name, v,
                                              registry::REG_SZ, view);
             return std::to_string(rc) + " " + v;
           });
    all += " | " + outcome([&] {
             std::vector<std::string> v{"default"};
             const long rc = registry::lookup(registry::HKEY_LOCAL_MACHINE, key, name, v, view);
             std::string joined;
             // Each item is closed by a semicolon, so the list a, b gives "a;b;" and a change in
             // the number of items shows.
             for (const std::string& one : v) joined += one + ";";
             return std::to_string(rc) + " " + joined;
           });
    // Built anew on every call, so while the key is read once a new object has to give the kept
    // answers too.
    const registry::values together(registry::HKEY_LOCAL_MACHINE, key, view);
    all += " | " + outcome([&] {
             std::uint32_t v = 77;
             const long rc = together.lookup(name, &v);
             return std::to_string(rc) + " " + std::to_string(v);
           });
    all += " | " + outcome([&] {
             std::string v = "default";
             const long rc = together.lookup(name, v);
             return std::to_string(rc) + " " + v;
           });
    all += "\n";
  }
  return all;
}

// The launcher reads the panel's key once: every lookup answers as the lookups that read the key
// each time did, and goes on answering so when the key changes; once that ends, the change is
// seen. Another key, the 64-bit view and another registry root are read as always.
TEST_F(RegistryTest, PanelKeyReadOnceAnswersAsEachReadingDid) {
  // Switches the reading once off when the test leaves, also when an ASSERT returns early;
  // otherwise later tests would get answers kept from this one.
  struct Off {
    ~Off() { registry::readPanelKeyOnce(false); }
  } off;
  mixedValues();
  raw("List", kr::REG_MULTI_SZ, {'a', 0, 'b', 0, 0});
  raw("", kr::REG_SZ, {'d', 0});
  raw("@", kr::REG_DWORD, {2, 0, 0, 0});
  // %5C is the percent-encoded form of a backslash. The list below asks for both it and a bare
  // backslash, so mixing the two up would show.
  raw("%5C", kr::REG_DWORD, {3, 0, 0, 0});
  setenv("WINUTIL_REG_VAL", "/opt/v", 1);
  // Covers names that exist, in several cases, names that are absent, and names that are awkward
  // to store: empty, with a slash or backslash, with a leading dot, or very long.
  const std::vector<std::string> names = {"Debug",
                                          "DEBUG",
                                          "debug",
                                          "Missing",
                                          "Wide",
                                          "Short",
                                          "Plain",
                                          "plain",
                                          "Expand",
                                          "List",
                                          "",
                                          "@",
                                          "%5C",
                                          "\\",
                                          "a/b",
                                          ".hidden",
                                          std::string(300, 'x'),
                                          std::string(100, '%')};
  std::vector<std::string> before;
  before.reserve(names.size());
  // Has to be recorded before the reading once is switched on, since these are the answers that
  // everything later is compared with.
  for (const std::string& name : names) before.push_back(answersFor(name));

  registry::readPanelKeyOnce(true);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(answersFor(names[i]), before[i]) << names[i];
  // What the answers are, so that two wrong forms cannot agree unnoticed.
  EXPECT_EQ(answersFor("debug").substr(0, 4), "0 1 ");
  EXPECT_EQ(answersFor("Missing").substr(0, 5), "2 77 ");
  // A name with a slash is refused with 87 and is not reported as missing, and the default stays.
  EXPECT_EQ(answersFor("a/b").substr(0, 6), "87 77 ");

  // Changed on disk: this process keeps what it read, values it had not asked for included.
  raw("Debug", kr::REG_DWORD, {5, 0, 0, 0});
  raw("Missing", kr::REG_DWORD, {6, 0, 0, 0});
  raw("Unasked", kr::REG_DWORD, {7, 0, 0, 0});
  ASSERT_EQ(key_.deleteValue("Plain"), kr::kSuccess);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(answersFor(names[i]), before[i]) << names[i];
  // The value is on disk as 7 but still answers as missing, so the key was read as a whole and not
  // name by name as lookups came in.
  EXPECT_EQ(answersFor("Unasked").substr(0, 5), "2 77 ");
  // Other keys and the other view are read as they are now.
  registry::key other(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Sub", 0, false);
  registry::set(other, "N", std::uint32_t{8});
  std::uint32_t value = 0;
  EXPECT_EQ(
      registry::lookup(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Sub", "N", &value, 1),
      0);
  EXPECT_EQ(value, 8u);
  // View 2 does not have this key, so the code is 2; a lookup that ignored the view would have
  // found Debug.
  EXPECT_EQ(registry::lookup(registry::HKEY_LOCAL_MACHINE, kKey, "Debug", &value, 2), 2);

  // Another registry root has its key read anew.
  const std::string root = panel_->registryRoot().string();
  setenv("KORVEL_REGISTRY_ROOT", (panel_->dir() / "empty").c_str(), 1);
  EXPECT_EQ(answersFor("Debug").substr(0, 5), "2 77 ");
  setenv("KORVEL_REGISTRY_ROOT", root.c_str(), 1);
  // Returning to the first root reads its key again: the answer is 5, the value now on disk, and
  // not the 1 kept before.
  EXPECT_EQ(answersFor("Debug").substr(0, 4), "0 5 ");

  // Without the reading once, the key is read as it is.
  registry::readPanelKeyOnce(false);
  EXPECT_EQ(answersFor("Missing").substr(0, 4), "0 6 ");
  // Plain was deleted above, so it is now missing; while its string was still there, the same
  // DWORD lookup raised a type error.
  EXPECT_EQ(answersFor("Plain").substr(0, 5), "2 77 ");
  unsetenv("WINUTIL_REG_VAL");
}

}  // namespace
}  // namespace winutil
