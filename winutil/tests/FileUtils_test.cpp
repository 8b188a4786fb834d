/*
 * Checks the file helpers against real files, links and folders, mostly by comparing what a helper
 * reports or leaves behind with what the file system itself says. The fixture gives each of its
 * tests a fresh directory and removes it afterwards, so those tests share no files. The recycler
 * test stands outside the fixture because a recycler belongs to a volume's root and needs its own
 * clean-up. Failures are checked by exception type and by the text that names the operation and
 * path.
 */
#include "winutil/FileUtils.h"

#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace winutil {
namespace {

namespace fs = std::filesystem;

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep the directories of parallel runs and of successive
    // tests apart.
    dir_ = fs::temp_directory_path() / ("winutil-files-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner permissions come back first, since a folder without them could not be emptied. The
    // error_code overloads keep clean-up from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(FileUtilsTest, ExistenceAndAttributes) {
  std::ofstream(path("file")) << "x";
  fs::create_directory(path("folder"));
  fs::create_symlink(path("file"), path("link"));
  fs::create_symlink(path("folder"), path("dirlink"));
  fs::create_symlink(path("nothing"), path("dangling"));
  // One variable serves both calls on purpose: after the folder sets it to true, the call on a
  // plain file has to write false.
  bool isDirectory = false;
  EXPECT_TRUE(fileExist(path("folder"), &isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_TRUE(fileExist(path("file"), &isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_FALSE(fileExist(path("missing")));
  EXPECT_FALSE(fileExist(path("missing/below")));
  EXPECT_FALSE(fileExist(path("file/below")));

  struct Case {
    const char* name;
    std::uint32_t attributes;
  };
  const Case cases[] = {
      {"file", FILE_ATTRIBUTE_ARCHIVE},
      {"folder", FILE_ATTRIBUTE_DIRECTORY},
      {"link", FILE_ATTRIBUTE_REPARSE_POINT},
      {"dirlink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
  };
  // Links are described by themselves: the dangling one still has attributes, and only the link to
  // a folder also carries the directory bit.
  for (const Case& c : cases) EXPECT_EQ(getFileAttributes(path(c.name)), c.attributes) << c.name;
  std::ofstream(path(".hidden")) << "x";
  EXPECT_EQ(getFileAttributes(path(".hidden")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  setFileAttributes(path("file"), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(getFileAttributes(path("file")), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  // Both sides are equal only if no write bit is left for owner, group or others; with mode 0644
  // the left side would be 0444 and the right 0644.
  EXPECT_EQ(fs::status(path("file")).permissions() & fs::perms::all & ~fs::perms::owner_write &
                ~fs::perms::group_write & ~fs::perms::others_write,
            fs::status(path("file")).permissions() & fs::perms::all);
  // Through a link nothing changes on the target.
  setFileAttributes(path("link"), 0);
  EXPECT_EQ(getFileAttributes(path("file")) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  // FILE_ATTRIBUTE_NORMAL lacks the read-only bit, so setting it makes the file writable again.
  setFileAttributes(path("file"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(getFileAttributes(path("file")), FILE_ATTRIBUTE_ARCHIVE);

  try {
    getFileAttributes(path("missing"));
    FAIL();
  } catch (const VFileNotFoundException& e) {
    EXPECT_NE(e.text().find("GetFileAttributes(" + path("missing") + ")"), std::string::npos);
  }
  try {
    setFileAttributes(path("missing"), 0);
    FAIL();
  } catch (const VFileNotFoundException& e) {
    EXPECT_NE(e.text().find("SetFileAttributes(" + path("missing") + ")"), std::string::npos);
  }
}

TEST_F(FileUtilsTest, RemoveFileDirectly) {
  // Missing paths succeed silently (through the recycler too: see the Recycler test, whose
  // volume is its own).
  EXPECT_NO_THROW(removeFile(path("missing"), false, false, 0, 0));
  EXPECT_NO_THROW(removeFile(path("missing/below"), true, false, 0, 0));

  std::ofstream(path("ro")) << "x";
  fs::permissions(path("ro"), fs::perms::owner_read);
  removeFile(path("ro"), true, false, 0, 0);
  EXPECT_FALSE(fs::exists(path("ro")));

  // A link goes, its target stays untouched.
  std::ofstream(path("target")) << "x";
  fs::permissions(path("target"), fs::perms::owner_read);
  fs::create_symlink(path("target"), path("link"));
  removeFile(path("link"), true, false, 0, 0);
  // symlink_status looks at the link itself; a plain exists on the path would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
  EXPECT_EQ(fs::status(path("target")).permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST_F(FileUtilsTest, RemoveFileRetriesThenReportsTheLastError) {
  // A folder cannot be deleted as a file, whoever runs the test.
  fs::create_directory(path("stuck"));
  struct Case {
    bool force;
    int retries;
    int delayMs;
    long minMs, maxMs;
  };
  // Without retries there is no pause at all: a long one would show well above any load.
  const Case cases[] = {{true, 3, 100, 290, 1500}, {false, 0, 2000, 0, 1500}};
  // Three retries of 100 ms give about 300 ms, with 10 ms of slack below. In the second case a
  // single 2000 ms pause would already break the 1500 ms limit.
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    try {
      removeFile(path("stuck"), c.force, false, c.retries, c.delayMs);
      FAIL();
    } catch (const VAccessDeniedException& e) {
      EXPECT_NE(e.text().find("DeleteFile '" + path("stuck") + "'"), std::string::npos);
      EXPECT_EQ(e.locations().at(0).function, "removeFile");
    }
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
  }
}

// The recycler sits at the root of a volume: the test uses /dev/shm (its own mount here), so
// that it leaves nothing at the root of the system's volume.
TEST(Recycler, IsStickyAndOnTheSameVolume) {
  struct stat shm {
  }, root{};
  // Equal device numbers mean that /dev/shm is just a folder on the volume of /dev, so the
  // recycler would not sit where the test expects it.
  if (stat("/dev/shm", &shm) != 0 || stat("/dev", &root) != 0 || shm.st_dev == root.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm mount";
  }
  const fs::path dir = "/dev/shm/winutil-recycler-" + std::to_string(getpid()) + "-" +
                       std::to_string(std::random_device{}());
  fs::create_directories(dir);
  std::ofstream(dir / "doomed") << "x";
  const std::string recycler = recyclerPath((dir / "doomed").string());
  EXPECT_EQ(recycler, std::string("/dev/shm/Recycler/") + kRecyclerFolder);
  for (const std::string& level : {recycler, std::string("/dev/shm/Recycler")}) {
    struct stat st {};
    ASSERT_EQ(stat(level.c_str(), &st), 0);
    // Both levels are checked, because each folder needs the sticky bit to stop users from
    // removing each other's entries.
    EXPECT_EQ(st.st_mode & S_ISVTX, static_cast<mode_t>(S_ISVTX)) << level;
  }
  removeFile((dir / "doomed").string(), true, true, 0, 0);
  EXPECT_FALSE(fs::exists(dir / "doomed"));
  EXPECT_NO_THROW(removeFile((dir / "missing").string(), true, true, 0, 0));
  // A folder moves into the recycler and stays there under a GUID name.
  fs::create_directory(dir / "folder");
  removeFile((dir / "folder").string(), false, true, 0, 0);
  EXPECT_FALSE(fs::exists(dir / "folder"));
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(recycler)) {
    // A GUID without braces has 36 characters: 32 hex digits and 4 hyphens. The matching folder is
    // removed here so that the recycler can be emptied.
    if (entry.is_directory() && entry.path().filename().string().size() == 36) {
      ++left;
      fs::remove(entry.path());
    }
  }
  // At least one rather than exactly one, since the recycler is shared by the whole volume and may
  // hold folders from other runs.
  EXPECT_GE(left, 1u);
  fs::remove_all(dir);
  // rmdir fails on a folder that still has entries, so a recycler in use by others stays; the
  // result is ignored for that reason.
  rmdir(recycler.c_str());
  rmdir("/dev/shm/Recycler");
}

TEST_F(FileUtilsTest, TempPathIsCreatedStickyWithATrailingSeparator) {
  const char* saved = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer getenv returned. The variable is
  // restored before the first check, so a failed one cannot leak the changed TMPDIR into later
  // tests.
  const std::string before = saved ? saved : "";
  const std::string wanted = path("tmp/inner");
  setenv("TMPDIR", wanted.c_str(), 1);
  const std::string temp = tempPath();
  if (saved) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(temp, wanted + "/");
  for (const std::string& level : {wanted, path("tmp")}) {
    struct stat st {};
    ASSERT_EQ(stat(level.c_str(), &st), 0);
    // 01777 is the sticky bit plus full access for everyone, whatever the umask; the parent folder
    // made on the way needs it too.
    EXPECT_EQ(st.st_mode & 07777, 01777u) << level;
  }
}

TEST_F(FileUtilsTest, VersionsPathsAndBuffers) {
  std::ofstream(path("libx.so.6.1.7601.17514")) << "x";
  fs::create_symlink(path("libx.so.6.1.7601.17514"), path("libx.so"));
  // The file holds only "x", so the version can come only from the name behind the link. 6.1 fills
  // the high 32 bits as 6 * 65536 + 1 = 393217, and 7601.17514 the low 32.
  const std::uint64_t version = getDllVersion(path("libx.so"));
  EXPECT_EQ(version >> 32, 6u * 65536 + 1);
  EXPECT_EQ(version & 0xFFFFFFFFu, 7601u * 65536 + 17514);
  std::ofstream(path("plain")) << "x";
  try {
    getDllVersion(path("plain"));
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_NE(e.text().find("GetFileVersionInfoSize for file '" + path("plain") + "'"),
              std::string::npos);
    EXPECT_EQ(e.locations().at(0).function, "getDllVersion");
  }
  EXPECT_THROW(getDllVersion(path("missing")), VFileNotFoundException);

  EXPECT_EQ(getWellKnownPath(CSIDL_SYSTEM, false), "/usr/bin");
  try {
    getWellKnownPath(12345, false);
    FAIL();
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "SHGetSpecialFolderPath failed for index 12345");
  }
  {
    Wow64FsRedirection guard;
    (void)guard;
  }

  HeapBuffer buffer;
  buffer.allocate(16);
  EXPECT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 16);
  // Zero is a valid size that leaves a null pointer, while a negative size raises an error quoting
  // the number.
  buffer.allocate(0);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0);
  try {
    buffer.allocate(-5);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unable to allocate (-5) bytes");
    EXPECT_EQ(e.code(), 0u);
  }

  // The parts compare as numbers, so 10.0 is above 9.9. A version that runs out of parts first is
  // the lower one, and a suffix such as "-log" does not count.
  const struct {
    const char* a;
    const char* b;
    int result;
  } versions[] = {{"5.5.40", "4.1", 1},
                  {"4.1", "4.1.0", -1},
                  {"4.1", "4.1", 0},
                  {"10.0", "9.9", 1},
                  {"5.5.40-log", "5.5.40", 0}};
  for (const auto& v : versions)
    EXPECT_EQ(compareVersions(v.a, v.b), v.result) << v.a << " " << v.b;
}

}  // namespace
}  // namespace winutil
