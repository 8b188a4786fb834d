// Loading "latchd.ini": the INI-over-file rule, the reader's errors and the default path.
#include "StoreTestEnv.h"
#include "korvel/registry/Registry.h"
#include "latchd/LockManagerConfig.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace latchd {

namespace {

// Fixture for tests that write INI files into a temporary directory and load them. The load
// functions are static while results are read through config_, so the settings live outside that
// object, and what a test sets before a load takes part in the merge.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storetest::World::get();  // private registry root
    dir_ = storetest::makeTempDir("conf");
  }
  void TearDown() override { boost::filesystem::remove_all(dir_); }

  // An ofstream does not create directories, so the parents are made first. Writing the same name
  // again replaces the old text, which lets a test change a file between two loads.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // Returns void because the ASSERT macros need it. A failed one leaves only this helper, not the
  // calling test.
  static void setProductRoot(const std::string& root) {
    korvel::registry::Key key;
    ASSERT_EQ(korvel::registry::kSuccess,
              korvel::registry::Key::create(korvel::registry::Hive::LocalMachine,
                                            korvel::registry::kPanelConfigKey,
                                            korvel::registry::View::Process, key));
    ASSERT_EQ(korvel::registry::kSuccess, key.setString("PRODUCT_ROOT_D", root));
  }

  std::string dir_;
  LockManagerConfig config_;
};

TEST_F(ConfigFileTest, DefaultPathIsUnderTheProductRoot) {
  // Without a product root the path is relative. The root set later may end in a slash or not, and
  // the result has a single separator either way.
  EXPECT_EQ("admin/conf/latchd.ini", LockManagerConfig::defaultConfigPath());
  setProductRoot("/opt/panel");
  EXPECT_EQ("/opt/panel/admin/conf/latchd.ini", LockManagerConfig::defaultConfigPath());
  setProductRoot("/opt/panel/");
  EXPECT_EQ("/opt/panel/admin/conf/latchd.ini", LockManagerConfig::defaultConfigPath());
}

TEST_F(ConfigFileTest, SettingsMadeBeforeTheLoadWinOverTheFile) {
  setProductRoot(dir_);
  write("admin/conf/latchd.ini",
        "[local]\nlock_file = /from/file.lock\nauthorizer.max_token_ttl = 5\n"
        "[deadlock]\ncheck_period = 7\n");
  // The file has this key too, with another value. The one already set is kept, while keys found
  // only in the file, such as check_period, are added.
  config_.set("local.lock_file", "/from/ini.lock");
  config_.set("local.memory_clear", "1");
  LockManagerConfig::load();
  EXPECT_EQ("/from/ini.lock", config_.getString("local.lock_file", ""));
  // A dotted entry arrives as one entry of the existing section.
  EXPECT_EQ(5, config_.getInt("local.authorizer.max_token_ttl", 0));
  EXPECT_EQ(7u, config_.getUnsigned("deadlock.check_period", 0));
  EXPECT_TRUE(config_.getBool("local.memory_clear", false));
}

TEST_F(ConfigFileTest, FirstLoadFixesValuesLaterLoadsOnlyAdd) {
  setProductRoot(dir_);
  write("admin/conf/latchd.ini", "[nblock]\nmax_lock_ttl = 10\n");
  LockManagerConfig::load();
  write("admin/conf/latchd.ini", "[nblock]\nmax_lock_ttl = 20\nextra = yes\n");
  LockManagerConfig::load();
  // The second load meets 10 already in place and leaves it, though the file now says 20. Only
  // "extra", which was absent, is taken over.
  EXPECT_EQ(10, config_.getInt("nblock.max_lock_ttl", 0));
  EXPECT_EQ("yes", config_.getString("nblock.extra", ""));
}

TEST_F(ConfigFileTest, MissingFileChangesNothing) {
  setProductRoot(dir_ + "/nowhere");
  EXPECT_NO_THROW(LockManagerConfig::load());
  EXPECT_EQ("none", config_.getString("local.lock_file", "none"));
  // An empty path is accepted just like a file that does not exist.
  EXPECT_NO_THROW(LockManagerConfig::loadFile(""));
}

TEST_F(ConfigFileTest, NoProductRootReadsNothingFromTheWorkingDirectory) {
  const std::string cwd = boost::filesystem::current_path().string();
  // This is the very relative path that defaultConfigPath() gives without a root, so a load that
  // simply opened it would pick up "/planted".
  write("admin/conf/latchd.ini", "[local]\nlock_file = /planted\n");
  boost::filesystem::current_path(dir_);
  EXPECT_NO_THROW(LockManagerConfig::load());
  // The working directory belongs to the whole process and has to be restored before TearDown()
  // removes dir_. EXPECT_NO_THROW catches an exception from load(), so this line is reached even
  // then.
  boost::filesystem::current_path(cwd);
  EXPECT_EQ("none", config_.getString("local.lock_file", "none"));
}

TEST_F(ConfigFileTest, MalformedFilesFailWithThePathAndLineAndMergeNothing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[a]\nx = 1\nno equals sign\n", "(3): '=' character not found in line"},
      {"[a]\nx = 1\nx = 2\n", "(3): duplicate key name"},
      {"[a]\nx = 1\n[a]\ny = 2\n", "(3): duplicate section name"},
      {"[a\nx = 1\n", "(1): unmatched '['"},
      {"[a]\n = 1\n", "(2): key expected"},
  };
  for (const Case& c : cases) {
    const std::string path = write("bad.ini", c.text);
    config_.set("arg.config_file", path);
    try {
      LockManagerConfig::load();
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const boost::property_tree::ini_parser_error& e) {
      EXPECT_EQ(path + c.message, std::string(e.what()));
    }
    // The first three texts hold a valid "x = 1" ahead of the bad line. It must not show up, so
    // nothing may be merged until the whole file has parsed.
    EXPECT_EQ("none", config_.getString("a.x", "none"));
  }
}

TEST_F(ConfigFileTest, ConfigFileSettingRedirectsEveryLoad) {
  const std::string other = write("other.ini", "[shm]\nstartSize = 123\n");
  config_.set("arg.config_file", other);
  LockManagerConfig::load();
  EXPECT_EQ(123u, config_.getUnsigned("shm.startSize", 0));
}

TEST_F(ConfigFileTest, QuotesAroundTheLockDirectoryGoOneLayerPerLoad) {
  // A layer goes only when there is a quote at both ends and they are two separate characters. A
  // lone quote and an unclosed one therefore stay, while a bare pair becomes empty.
  struct Case {
    const char* value;
    const char* first;
    const char* second;
  } cases[] = {
      {"\"/a dir\"", "/a dir", "/a dir"},
      {"\"", "\"", "\""},
      {"\"\"", "", ""},
      {"\"/a", "\"/a", "\"/a"},
      {"\"\"/b\"\"", "\"/b\"", "/b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file name per case, as n counts up.
    const std::string path = write("q" + std::to_string(++n) + ".ini",
                                   std::string("[shm]\nflock_dir = ") + c.value + "\n");
    // Each case starts from its own value of the key.
    config_.set("shm.flock_dir", c.value);
    config_.set("arg.config_file", path);
    LockManagerConfig::load();
    EXPECT_EQ(c.first, config_.getString("shm.flock_dir", "?")) << c.value;
    // The stripping works on the kept setting, not on the file's text. With ""/b"" the first load
    // leaves "/b" in one pair of quotes and the second leaves /b, whereas rereading the file's
    // value would give the quoted form again.
    LockManagerConfig::load();
    EXPECT_EQ(c.second, config_.getString("shm.flock_dir", "?")) << c.value;
  }
}

TEST_F(ConfigFileTest, MergeAddsWhatIsMissingAndReplacesNoText) {
  boost::property_tree::ptree target;
  target.put("a.x", "1");
  boost::property_tree::ptree source;
  source.put("a.x", "2");
  source.put("a.y", "3");
  source.put("b", "4");
  // Section "a" exists on both sides, so the merge goes down into it: x keeps 1 and y is added
  // beside it. "b" is missing from the target and is added at the top level.
  LockManagerConfig::mergeTree(target, source);
  EXPECT_EQ("1", target.get<std::string>("a.x"));
  EXPECT_EQ("3", target.get<std::string>("a.y"));
  EXPECT_EQ("4", target.get<std::string>("b"));
}

}  // namespace

}  // namespace latchd
