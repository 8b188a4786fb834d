/*
 * Checks the settings store: reading key=value arguments, looking up flags and text with defaults,
 * and registering table metadata. A default applies only when the key is missing; a key with an
 * empty or unexpected value still counts as present. Metadata is kept as a pointer to the caller's
 * array, so the tests compare addresses and keep their arrays static.
 */
#include "rdbms/Config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rdbms::Config;

TEST(ConfigTest, CommandLineFormSplitsAtTheFirstEquals) {
  const char* argv[] = {"prog", "a=b=c", "flag", "=x", "k="};
  // "a=b=c" gives a the value b=c, "flag" has no equals sign and is dropped, "=x" is stored under
  // the empty key, and "k=" stores an empty value.
  const Config config(5, argv);
  const Config::Data expected{{"a", "b=c"}, {"", "x"}, {"k", ""}};
  EXPECT_EQ(expected, config.data());
  EXPECT_TRUE(config.getVornMeta().empty());
}

TEST(ConfigTest, CommandLineFormSkipsTheProgramNameAndLaterKeysWin) {
  const char* argv[] = {"DSN=skipped", "DSN=first", "Port=1", "DSN=second"};
  // The first argument is skipped even though it looks like a setting, and the second DSN replaces
  // the first.
  const Config config(4, argv);
  const Config::Data expected{{"DSN", "second"}, {"Port", "1"}};
  EXPECT_EQ(expected, config.data());
}

TEST(ConfigTest, FlagIsOnExactlyForTrimmedCaseFreeOn) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {
      {"on", true},    {" ON ", true}, {"\tOn\n", true}, {"oN", true},
      {"true", false}, {"1", false},   {"yes", false},   {"o n", false},
      {"onn", false},  {"", false},    {"  ", false},    {"off", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    const Config config(Config::Data{{"AutoCommit", c.value}});
    EXPECT_EQ(c.on, config.get("AutoCommit", false));
    // The default is ignored once the key exists, so "true" or an empty value reads as off even
    // with a default of true.
    EXPECT_EQ(c.on, config.get("AutoCommit", true));
  }
  const Config empty;
  EXPECT_FALSE(empty.get("AutoCommit", false));
  EXPECT_TRUE(empty.get("AutoCommit", true));
}

TEST(ConfigTest, KeysAreCaseSensitive) {
  const Config config(Config::Data{{"AutoCommit", "on"}});
  EXPECT_FALSE(config.get("autocommit", false));
  EXPECT_FALSE(config.get("autocommit").has_value());
}

TEST(ConfigTest, TextFormsTellAbsentFromEmpty) {
  const Config config(Config::Data{{"Port", ""}, {"Host", "db"}});
  // Port is present but empty, so the empty text is returned and not 3306.
  EXPECT_EQ(std::string(), config.get("Port", std::string("3306")));
  // A string literal default must pick the text form, not the flag form.
  EXPECT_EQ("", config.get("Port", "3306"));
  EXPECT_EQ("3306", config.get("Missing", "3306"));
  EXPECT_EQ("db", config.get("Host", ""));
  ASSERT_TRUE(config.get("Port").has_value());
  EXPECT_EQ("", *config.get("Port"));
  EXPECT_FALSE(config.get("Missing").has_value());
  // Lookups never insert.
  EXPECT_EQ(2u, config.data().size());
}

TEST(ConfigTest, MetadataIsRegisteredByPointerAndReplaced) {
  // The entry with null names ends the array, as no length is passed to addMeta().
  static const rdbms::VornColumnMeta first[] = {{"id", "id", 0, 3, 0x11},
                                                {nullptr, nullptr, 0, 0, 0}};
  static const rdbms::VornColumnMeta second[] = {{"name", "name", 64, 1, 0},
                                                 {nullptr, nullptr, 0, 0, 0}};
  Config config;
  config.addMeta("t", first);
  config.addMeta("t", second);
  ASSERT_EQ(1u, config.getVornMeta().size());
  // Registering a table again replaces its pointer and does not merge the columns.
  EXPECT_EQ(second, config.getVornMeta().at("t"));

  // Copies are independent but share the caller's arrays.
  Config copy = config;
  copy.addMeta("u", first);
  EXPECT_EQ(1u, config.getVornMeta().size());
  EXPECT_EQ(second, copy.getVornMeta().at("t"));
}

}  // namespace
