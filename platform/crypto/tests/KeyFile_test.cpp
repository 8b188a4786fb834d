// Key files on a real file system: made once and never replaced, and anything at the path that
// is not a private key file of the right size refused.
#include "korvel/crypto/KeyFile.h"

#include "korvel/crypto/Error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using korvel::crypto::createKeyFile;
using korvel::crypto::kKeyFileBytes;
using korvel::crypto::readKeyFile;

// Gives each test a new directory of its own under /tmp, so the fixed file names used inside
// cannot meet leftovers of another test or run.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvel_keyfile_XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // array and is copied to dir only afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir = pattern;
  }
  void TearDown() override {
    const int removed = std::system(("rm -rf '" + dir + "'").c_str());
    (void)removed;
  }
  std::string dir;
};

TEST_F(KeyFileTest, MadeOnceAndNeverReplaced) {
  const std::string path = dir + "/registry.key";
  std::uint8_t key[kKeyFileBytes] = {};
  // A missing file is an ordinary false, unlike the unsuitable files of the next test, which
  // throw.
  EXPECT_FALSE(readKeyFile(path, key));

  ASSERT_TRUE(createKeyFile(path));
  struct stat status;
  // lstat does not follow links, so a symbolic link at the path would fail the regular-file check
  // below.
  ASSERT_EQ(0, ::lstat(path.c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
  // The mask keeps the set-id and sticky bits beside the permissions, so one of those set fails
  // the comparison too.
  EXPECT_EQ(0600u, status.st_mode & 07777);
  EXPECT_EQ(static_cast<off_t>(kKeyFileBytes), status.st_size);
  EXPECT_EQ(::geteuid(), status.st_uid);
  ASSERT_TRUE(readKeyFile(path, key));

  // A second run keeps the first key; nothing staged is left beside it.
  EXPECT_FALSE(createKeyFile(path));
  std::uint8_t again[kKeyFileBytes] = {};
  ASSERT_TRUE(readKeyFile(path, again));
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + kKeyFileBytes),
            std::vector<std::uint8_t>(again, again + kKeyFileBytes));
  // ls -A also lists dot files, so a hidden temporary file left behind would make the count 2 and
  // the exit status nonzero.
  EXPECT_EQ(0, std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()));

  // Two keys made in two folders differ.
  ASSERT_TRUE(createKeyFile(dir + "/other.key"));
  ASSERT_TRUE(readKeyFile(dir + "/other.key", again));
  EXPECT_NE(std::vector<std::uint8_t>(key, key + kKeyFileBytes),
            std::vector<std::uint8_t>(again, again + kKeyFileBytes));
}

TEST_F(KeyFileTest, WhatIsNotAPrivateKeyFileIsRefused) {
  // The target of the link case: a proper key file, so only the link itself can be the reason for
  // refusal.
  const std::string good = dir + "/good.key";
  ASSERT_TRUE(createKeyFile(good));
  // The temporary stream is closed at the end of its statement, before chmod sets the exact mode
  // whatever the umask.
  const auto file = [&](const std::string& name, const std::string& bytes, mode_t mode) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
  };
  // make runs only inside the loop, under the case's trace, so a failed expectation while making
  // the file names its case.
  struct Case {
    const char* name;
    std::function<std::string()> make;
    const char* why;
  };
  // Each plain file breaks one rule: the two with open modes hold 16 bytes, and those of 15 and 17
  // bytes have mode 0600.
  const std::vector<Case> cases = {
      {"readable by others", [&] { return file("a", std::string(16, 'k'), 0644); },
       "may be read or written by group or others"},
      {"writable by the group", [&] { return file("b", std::string(16, 'k'), 0620); },
       "may be read or written by group or others"},
      {"too short", [&] { return file("c", std::string(15, 'k'), 0600); },
       "does not hold exactly 16 bytes"},
      {"too long", [&] { return file("d", std::string(17, 'k'), 0600); },
       "does not hold exactly 16 bytes"},
      {"a link to a key file",
       [&] {
         const std::string path = dir + "/link";
         EXPECT_EQ(0, ::symlink(good.c_str(), path.c_str()));
         return path;
       },
       "is a symbolic link"},
      {"a folder",
       [&] {
         const std::string path = dir + "/folder";
         EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
         return path;
       },
       "is not a regular file"},
      {"a pipe",
       [&] {
         const std::string path = dir + "/pipe";
         // Nobody writes to this pipe, so a plain blocking open for reading would hang the test
         // instead of failing it.
         EXPECT_EQ(0, ::mkfifo(path.c_str(), 0600));
         return path;
       },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    std::uint8_t key[kKeyFileBytes] = {};
    try {
      readKeyFile(path, key);
      FAIL() << "read";
    } catch (const korvel::crypto::Error& e) {
      // The whole message is compared, so a refusal for another reason fails as well.
      EXPECT_EQ("key file " + path + ": " + c.why, std::string(e.what()));
    }
    // Never replaced by a new key either.
    EXPECT_THROW(createKeyFile(path), korvel::crypto::Error);
  }
  // Giving a file away needs privilege, so this runs as root only. Root can read the file
  // regardless of its mode, and size and mode are right, so the owner alone must cause the
  // refusal.
  if (::geteuid() == 0) {
    const std::string theirs = file("theirs", std::string(16, 'k'), 0600);
    ASSERT_EQ(0, ::chown(theirs.c_str(), 65534, 65534));
    std::uint8_t key[kKeyFileBytes];
    EXPECT_THROW(readKeyFile(theirs, key), korvel::crypto::Error);
  }
  // A folder that does not exist: a clear error, nothing made.
  EXPECT_THROW(createKeyFile(dir + "/missing/registry.key"), korvel::crypto::Error);
}

}  // namespace
