// Line reading under a whole-file lock, and the command search's directory enumeration.
#include "FileHandle.h"

#include "korvel/testing/ChildProcess.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace ignix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks FileHandle's line reading and opening, and findFirstFile's matching, against real files
// in a directory made for each test and removed after it. Tests put files there with write(), and
// lines() turns a whole read into a list that is compared with a table of expected results. The
// lock test also needs a second process, which it steers by exchanging lines with it.
class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ignix-file-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so cleanup cannot fail a
    // test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    // The unnamed stream closes at the end of this statement, so the content is on file before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // Every readLine result until the end, and the one after it.
  static std::vector<std::pair<std::string, bool>> lines(const std::string& path) {
    FileHandle f = FileHandle::openForReading(path);
    std::vector<std::pair<std::string, bool>> out;
    // The bound turns a readLine that never reports the end into a failed comparison instead of a
    // hang.
    for (int i = 0; i < 100; ++i) {
      std::string line;
      const bool more = f.readLine(line);
      out.emplace_back(line, more);
      // False with text is a last line without a line feed, so reading goes on; only false with an
      // empty line is the end.
      if (!more && line.empty()) break;
    }
    return out;
  }
  fs::path dir_;
};

using Lines = std::vector<std::pair<std::string, bool>>;

TEST_F(FileHandleTest, ReadLineSplitsAtLineFeeds) {
  const std::string longLine(10000, 'x');
  struct Case {
    std::string content;
    Lines expected;
  };
  // One carriage return before the line feed is dropped, others stay: "a\rb\r\r\n" gives "a\rb\r".
  // The NUL case passes its length, 11, because a plain literal would stop at the NUL. In the last
  // case 4095 letters and the carriage return fill 4096 bytes, so the line feed falls just beyond
  // that boundary.
  const Case cases[] = {
      {"abc\r\ndef", {{"abc", true}, {"def", false}, {"", false}}},
      {"one\n\nthree\n", {{"one", true}, {"", true}, {"three", true}, {"", false}}},
      {"", {{"", false}}},
      {"a\rb\r\r\n", {{"a\rb\r", true}, {"", false}}},
      {std::string("nul\0inside\n", 11), {{std::string("nul\0inside", 10), true}, {"", false}}},
      {longLine + "\ntail", {{longLine, true}, {"tail", false}, {"", false}}},
      {std::string(4095, 'y') + "\r\nz",
       {{std::string(4095, 'y'), true}, {"z", false}, {"", false}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lines(write("f", c.content)), c.expected) << c.content.size();
}

TEST_F(FileHandleTest, ReadLineWaitsForAnotherProcessesLock) {
  const std::string path = write("locked", "first\nsecond\n");
  korvel::testing::ChildProcess holder(IGNIX_LOCK_HELPER, {path});
  // The helper's answer must come before the reader starts, or the reader could take the lock
  // first.
  ASSERT_EQ(holder.readLine(), "locked");
  FileHandle f = FileHandle::openForReading(path);
  std::atomic<bool> done{false};
  std::string line;
  std::thread reader([&] {
    f.readLine(line);
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  // This must not be an ASSERT: returning here would destroy a joinable thread, which terminates
  // the program.
  EXPECT_FALSE(done.load()) << "read while another process held the lock";
  holder.writeLine("release");
  reader.join();
  EXPECT_EQ(line, "first");
  EXPECT_EQ(holder.finish(), 0);
  // And the lock is ours only while a line is read: the helper gets it between two calls.
  korvel::testing::ChildProcess again(IGNIX_LOCK_HELPER, {path});
  // f is still open here, so the helper's success shows that readLine itself gave the lock up.
  EXPECT_EQ(again.readLine(), "locked");
  again.writeLine("release");
  EXPECT_EQ(again.finish(), 0);
}

TEST_F(FileHandleTest, OnlyRegularFilesOpen) {
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {(dir_ / "fifo").string(), ": (5) "},
      {dir_.string(), ": (5) "},
      {(dir_ / "missing").string(), ": (2) "},
      {"/dev/null", ": (5) "},
  };
  for (const Case& c : cases) {
    try {
      FileHandle::openForReading(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      // rfind from position 0 is a prefix test; the system's wording after the number is left
      // open.
      EXPECT_EQ(what.rfind("Unable to create file '" + c.path + "'" + c.text, 0), 0u) << what;
    }
  }
}

TEST_F(FileHandleTest, FindFirstFileListsRegularMatchesInByteOrder) {
  for (const char* name : {"php.txt", "php.ini", "PHP.x", "php", "php.a[1]", "other.ini"})
    write(name, "");
  fs::create_directories(dir_ / "php.d");
  ASSERT_EQ(::mkfifo((dir_ / "php.fifo").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "php.ini", dir_ / "php.link");
  fs::create_symlink(dir_ / "missing", dir_ / "php.dangling");
  struct Case {
    std::string mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"php.*", {"php.a[1]", "php.ini", "php.link", "php.txt"}},
      {"php", {"php"}},
      {"*.ini", {"other.ini", "php.ini"}},
      {"php.a[1]", {"php.a[1]"}},
      {"php.???", {"php.ini", "php.txt"}},
      {"nothing.*", {}},
      // Without a wildcard: the name as spelled, a regular file or a link to one.
      {"Php", {}},
      {"php.link", {"php.link"}},
      {"php.d", {}},
      {"php.fifo", {}},
      {"php.dangling", {}},
      {"nothing", {}},
      {".", {}},
  };
  for (const Case& c : cases) {
    FindState state;
    EXPECT_EQ(findFirstFile((dir_ / c.mask).string(), state, false), !c.names.empty()) << c.mask;
    EXPECT_EQ(state.names, c.names) << c.mask;
  }
  // A folder that cannot be listed finds nothing, with or without a wildcard.
  for (const char* mask : {"php.*", "php"}) {
    FindState state;
    EXPECT_FALSE(findFirstFile((dir_ / "none" / mask).string(), state, false));
    try {
      findFirstFile((dir_ / "none" / mask).string(), state, true);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Unable to read directory (" + (dir_ / "none").string() + "): (2) ", 0),
                0u)
          << e.what();
    }
  }
  if (::geteuid() == 0) return;  // reads any folder
  // Only the read permission goes; search permission stays, so "php" could still be reached by its
  // path. The search must find nothing all the same.
  fs::permissions(dir_, fs::perms::owner_read, fs::perm_options::remove);
  for (const char* mask : {"php.*", "php"}) {
    FindState state;
    EXPECT_FALSE(findFirstFile((dir_ / mask).string(), state, false)) << mask;
  }
  // TearDown has to list the folder to remove it, so the permission comes back first.
  fs::permissions(dir_, fs::perms::owner_read, fs::perm_options::add);
}

}  // namespace
}  // namespace ignix
