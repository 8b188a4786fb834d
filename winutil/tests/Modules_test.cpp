/*
 * Exercises loading a shared library and looking up its exports, then creating directories,
 * testing paths and duplicating descriptors. The library test loads two probe modules whose paths
 * come from the macros WINUTIL_PROBE_A and WINUTIL_PROBE_B. The directory tests share a fixture
 * that makes a fresh folder before a test and removes it with its contents afterwards. Failures
 * are told apart by exception type, and for the library also by code and message text.
 */
#include "winutil/Modules.h"

#include "winutil/vexception.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace winutil {
namespace {

namespace fs = std::filesystem;

TEST(VLibrary, LoadLookUpReleaseAndFailures) {
  {
    VLibrary library(WINUTIL_PROBE_A);
    EXPECT_NE(library.getProcAddress("winutil_probe_get"), nullptr);
    EXPECT_EQ(fs::path(library.fileName()), fs::path(WINUTIL_PROBE_A));
    try {
      library.getProcAddress("no_such_export");
      FAIL();
    } catch (const vosexception& e) {
      // 127 is the Windows code for a missing procedure; a library that cannot be loaded gives 126
      // further down.
      EXPECT_EQ(e.code(), 127u);
      EXPECT_NE(e.message().find(
                    " at GetProcAddress(no_such_export)\n   at (VModule::getProcAddress line "),
                std::string::npos)
          << e.message();
    }
  }

  void* kept = nullptr;
  {
    VLibrary library(WINUTIL_PROBE_B);
    kept = library.release();
    EXPECT_TRUE(library.name().empty());
  }
  // RTLD_NOLOAD returns a handle only if the library is still resident, so a null here would mean
  // the destructor had unloaded it. The call also adds a reference, which is why two dlclose calls
  // follow.
  void* again = dlopen(WINUTIL_PROBE_B, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(again, kept) << "a released library stays loaded";
  dlclose(again);
  dlclose(kept);

  try {
    VLibrary missing("/nowhere/libmissing.so");
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), 126u);
    EXPECT_NE(e.message().find(" at LoadLibrary(/nowhere/libmissing.so)"), std::string::npos);
  }
}

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep runs that share the temporary folder apart.
    dir_ = fs::temp_directory_path() / ("winutil-dir-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DirectoryTest, CreateDirectoryMakesEveryMissingParent) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  EXPECT_EQ(VDirectory::createDirectory(deep.string() + "/"), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(VDirectory::createDirectory(deep.string()), 0) << "an existing directory is left alone";
  EXPECT_THROW(VDirectory::createDirectory(""), ArgumentException);
  EXPECT_THROW(VDirectory::createDirectory("winutil-relative-" + std::to_string(getpid())),
               ArgumentException);
  // Unlike createDirectory, which returned 0 for this same folder, makeDir treats an existing one
  // as an error.
  EXPECT_THROW(makeDir(deep.string(), 0755), VAlreadyExistsException);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_THROW(VDirectory::createDirectory((dir_ / "file" / "sub").string()), vosexception);
}

TEST_F(DirectoryTest, ExistenceAndDescriptors) {
  std::ofstream(dir_ / "file") << "x";
  bool notDirectory = false;
  // The flag is an extra result: a plain file exists, so the answer is true, and the flag tells
  // that it is no folder.
  EXPECT_TRUE(VDirectory::exists((dir_ / "file").string(), &notDirectory));
  EXPECT_TRUE(notDirectory);
  EXPECT_TRUE(pathExists(dir_.string(), &notDirectory));
  EXPECT_FALSE(notDirectory);
  EXPECT_FALSE(pathExists(""));
  EXPECT_FALSE(fileExist((dir_ / "missing").string()));
  EXPECT_FALSE(fileExist((dir_ / "file" / "below").string()));
  EXPECT_FALSE(VDirectory::exists(""));
  EXPECT_FALSE(VDirectory::current().empty());

  EXPECT_EQ(VHandle::duplicate(-1), -1);
  const int fd = ::open((dir_ / "file").c_str(), O_RDONLY | O_CLOEXEC);
  const int copy = VHandle::duplicate(fd);
  EXPECT_GE(copy, 0);
  EXPECT_NE(copy, fd);
  // A plain dup() would clear close-on-exec, so the copy must get the flag explicitly.
  EXPECT_NE(::fcntl(copy, F_GETFD) & FD_CLOEXEC, 0);
  ::close(copy);
  ::close(fd);
  EXPECT_THROW(VHandle::duplicate(100000), vosexception);
}

}  // namespace
}  // namespace winutil
