/*
 * Checks how dotted keys become tree paths, how PHP INI setting names map to those keys, and how
 * stored text converts to bool, signed and unsigned values. Values go in as text through set, and
 * a typed getter converts them on reading, falling back to the caller's default. Config objects
 * share one process-wide tree, which Storage reads too, so a value set by one test stays for later
 * tests in the same process. That is why the tests use separate sections, t1 to t7.
 */
#include "latchd/LockManagerConfig.h"

#include "latchd/Storage.h"

#include <gtest/gtest.h>

#include <limits>

namespace latchd {

namespace {

// Every case runs in its own process, so the process-wide tree starts empty; keys are still
// kept distinct per test so that a run of the whole program stays valid.

TEST(LockManagerConfig, KeyToPathSplitsAtTheFirstDotOnly) {
  EXPECT_EQ("local/lock_file", LockManagerConfig::keyToPath("local.lock_file").dump());
  EXPECT_EQ("local/authorizer.max_token_ttl",
            LockManagerConfig::keyToPath("local.authorizer.max_token_ttl").dump());
  EXPECT_EQ("shm/startSize", LockManagerConfig::keyToPath("shm.startSize").dump());
  // A key without a dot is a path of one element, which names a top-level node rather than an
  // entry.
  EXPECT_EQ("nodot", LockManagerConfig::keyToPath("nodot").dump());
}

// Each PHP INI setting of the module writes the key its reader uses; the settings of the store
// reach the store's own readers.
TEST(LockManagerConfig, IniSettingsWriteTheKeysTheirReadersUse) {
  // Names lose the "latchd." prefix, and three are also renamed: shm.name to shm.mmap_name,
  // shm.start_size to shm.startSize, and user.max_token_ttl to local.authorizer.max_token_ttl. A
  // name without the prefix, or the bare prefix word, gives an empty key.
  const struct {
    const char* setting;
    const char* key;
  } cases[] = {
      {"latchd.remote.client.hosts", "remote.client.hosts"},
      {"latchd.remote.client.ping_request_timeout", "remote.client.ping_request_timeout"},
      {"latchd.remote.client.reconnect_try_count", "remote.client.reconnect_try_count"},
      {"latchd.local.memory_clear", "local.memory_clear"},
      {"latchd.local.lock_file", "local.lock_file"},
      {"latchd.shm.name", "shm.mmap_name"},
      {"latchd.shm.start_size", "shm.startSize"},
      {"latchd.user.max_token_ttl", "local.authorizer.max_token_ttl"},
      {"latchd.factory.client_type", "factory.client_type"},
      {"shm.name", ""},
      {"latchd", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.key, LockManagerConfig::keyOfIniSetting(c.setting)) << c.setting;
  LockManagerConfig config;
  config.set(LockManagerConfig::keyOfIniSetting("latchd.shm.name"), "Local\\ini_named");
  config.set(LockManagerConfig::keyOfIniSetting("latchd.shm.start_size"), "2097152");
  // Storage is handed no config object, so these reads show that the mapped keys land in the tree
  // it reads.
  EXPECT_EQ("Local\\ini_named", Storage::segmentName());
  EXPECT_EQ(2097152u, Storage::segmentSize());
}

TEST(LockManagerConfig, SetThenGetAndDefaults) {
  LockManagerConfig config;
  EXPECT_EQ("/tmp/lmlib.lock", config.getString("t1.lock_file", "/tmp/lmlib.lock"));
  EXPECT_EQ("", config.getString("t1", "")) << "a missing section gives the default";
  EXPECT_EQ("dflt", config.getString("t1", "dflt"));
  // Storing the entry also creates its section node t1. From here on t1 exists with empty text, so
  // reading it no longer gives the default.
  config.set("t1.lock_file", "D:\\locks\\a.lock");
  EXPECT_EQ("D:\\locks\\a.lock", config.getString("t1.lock_file", "/tmp/lmlib.lock"));
  EXPECT_EQ("", config.getString("t1", "dflt")) << "a section node has an empty text of its own";
  config.set("t1.lock_file", "second");
  EXPECT_EQ("second", config.getString("t1.lock_file", ""));
}

TEST(LockManagerConfig, DottedEntryNameIsOneEntryOfItsSection) {
  LockManagerConfig config;
  config.set("t2.authorizer.max_token_ttl", "5");
  EXPECT_EQ(5, config.getInt("t2.authorizer.max_token_ttl", 0));
  // If keys were split at every dot, this would write to the parent node of max_token_ttl. With
  // one split the two are sibling entries of t2, holding 7 and 5.
  config.set("t2.authorizer", "7");
  EXPECT_EQ(5, config.getInt("t2.authorizer.max_token_ttl", 0)) << "not a three-level path";
  EXPECT_EQ(7, config.getInt("t2.authorizer", 0));
}

TEST(LockManagerConfig, EmptyTextIsStoredButConvertsToNothing) {
  LockManagerConfig config;
  config.set("t3.value", "");
  // Being present and being convertible are separate: an empty text is a valid string and wins
  // over the default, while the typed getters find nothing to convert.
  EXPECT_EQ("", config.getString("t3.value", "dflt"));
  EXPECT_TRUE(config.getBool("t3.value", true));
  EXPECT_EQ(9, config.getInt("t3.value", 9));
  EXPECT_EQ(9u, config.getUnsigned("t3.value", 9));
}

struct BoolCase {
  const char* text;
  int expected;  // -1: the default
};

TEST(LockManagerConfig, BooleanConversion) {
  // Blanks and tabs around the text are ignored, but the rest must match whole and in lower case:
  // " true " converts, "TRUE" and "1x" do not.
  const BoolCase cases[] = {{"1", 1},    {"0", 0},     {"true", 1}, {"false", 0},  {" true ", 1},
                            {" 0\t", 0}, {"TRUE", -1}, {"yes", -1}, {"2", -1},     {"1x", -1},
                            {"", -1},    {"-1", -1},   {"tru", -1}, {"true x", -1}};
  LockManagerConfig config;
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    config.set("t4.flag", c.text);
    // One default alone could not tell a fallback from a conversion: with false, both "0" and
    // "yes" read as false.
    for (bool dflt : {false, true}) {
      const bool expected = c.expected < 0 ? dflt : c.expected == 1;
      EXPECT_EQ(expected, config.getBool("t4.flag", dflt));
    }
  }
}

// Serves the signed and the unsigned test. The value is a long long so that it can hold both
// -2147483648 and 4294967295, and it is used only where valid is true.
struct IntCase {
  const char* text;
  bool valid;
  long long value;
};

TEST(LockManagerConfig, SignedConversion) {
  const IntCase cases[] = {{"350", true, 350},
                           {" 42 ", true, 42},
                           {"-7", true, -7},
                           {"+8", true, 8},
                           {"2147483647", true, 2147483647LL},
                           {"-2147483648", true, -2147483648LL},
                           {"2147483648", false, 0},
                           {"99999999999999999999", false, 0},
                           {"12abc", false, 0},
                           {"", false, 0},
                           {"0x10", false, 0},
                           {"1 2", false, 0},
                           {"-", false, 0}};
  LockManagerConfig config;
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    config.set("t5.n", c.text);
    // No row holds -99, so getting it proves the fallback. One past the range, 2147483648, must
    // end here too, neither wrapped nor clamped.
    EXPECT_EQ(c.valid ? c.value : -99, config.getInt("t5.n", -99));
  }
}

TEST(LockManagerConfig, UnsignedConversion) {
  const IntCase cases[] = {
      {"8388608", true, 8388608}, {" 0 ", true, 0}, {"4294967295", true, 4294967295LL},
      {"4294967296", false, 0},   {"-1", false, 0}, {"8M", false, 0},
      {"abc", false, 0},          {"+3", true, 3}};
  LockManagerConfig config;
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    config.set("t6.n", c.text);
    // "-1" has to give 77: a conversion in the manner of strtoul would accept the sign and wrap it
    // to 4294967295.
    EXPECT_EQ(c.valid ? static_cast<uint32_t>(c.value) : 77u, config.getUnsigned("t6.n", 77));
  }
}

TEST(LockManagerConfig, ReadingAMissingKeyCreatesNothing) {
  LockManagerConfig config;
  EXPECT_EQ(3, config.getInt("t7.missing", 3));
  // Had the read above created t7.missing, section t7 would now exist with empty text, and this
  // would give "" instead of the default.
  EXPECT_EQ("dflt", config.getString("t7", "dflt"));
}

}  // namespace

}  // namespace latchd
