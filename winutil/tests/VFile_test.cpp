/*
 * Exercises file access with Windows-style flags on a POSIX system: opening, reading, writing and
 * seeking, symbolic links, C streams over a descriptor, and wildcard search. Each fixture test
 * works on real files in a folder of its own that is removed afterwards. Errors are checked by
 * exception type and text, and often by what is left behind, such as the descriptor still held or
 * a link that must not exist. One test changes process-wide limits and must restore them before it
 * reports.
 */
#include "winutil/VFile.h"

#include "winutil/VFileFinder.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace winutil {
namespace {

namespace fs = std::filesystem;

class VFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("winutil-vfile-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(VFileTest, WritesReadsAndSeeksPastFourGigabytes) {
  VFile file(path("a.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, 0);
  EXPECT_EQ(file.write("hello world", 11, true), 11u);
  EXPECT_EQ(file.seek(0, nullptr, FILE_BEGIN), 0u);
  char buffer[16] = {};
  EXPECT_EQ(file.read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  std::string rest;
  // readAll starts at the current position, so after the five bytes read above it returns the
  // remaining six.
  file.readAll(rest);
  EXPECT_EQ(rest, " world");
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u) << "end of file is not an error";

  // A sparse write at 5 GiB: the high part travels through the pointer.
  std::int32_t high = 1;
  // The offset is high * 2^32 + low: 0x1_40000000, or 5 GiB. The call returns the low half and
  // writes the high half back through the pointer.
  EXPECT_EQ(file.seek(0x40000000, &high, FILE_BEGIN), 0x40000000u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(file.write("x", 1, true), 1u);
  // Cleared because the pointer is input as well: a leftover 1 would add 4 GiB to the distance
  // from the end.
  high = 0;
  EXPECT_EQ(file.seek(0, &high, FILE_END), 0x40000001u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(fileSize(path("a.bin")), 0x140000001ull);
  // The position was 0x140000001, so one byte back is 0x140000000, of which only the low half is
  // returned.
  EXPECT_EQ(file.seek(-1, nullptr, FILE_CURRENT), 0x40000000u) << "a null high part: signed low";

  // A position before the start of the file is refused. FAIL() returns from the test rather than
  // throwing, so the handler cannot swallow it.
  try {
    file.seek(-1, nullptr, FILE_BEGIN);
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_NE(e.text().find("Unable seek in file '" + path("a.bin") + "'"), std::string::npos);
    EXPECT_EQ(e.locations().at(0).function, "VFile::seek");
  }
}

TEST_F(VFileTest, OpenDispositionsAndFailures) {
  const std::string name = path("b.txt");
  struct Case {
    std::uint32_t disposition;
    bool existsBefore;
    bool opens;
  };
  const Case cases[] = {
      {CREATE_NEW, false, true},         {CREATE_NEW, true, false},
      {OPEN_EXISTING, false, false},     {OPEN_EXISTING, true, true},
      {OPEN_ALWAYS, false, true},        {CREATE_ALWAYS, true, true},
      {TRUNCATE_EXISTING, false, false}, {TRUNCATE_EXISTING, true, true},
  };
  for (const Case& c : cases) {
    // Every case starts from a known state: the file is removed, then created again only if the
    // case needs it.
    fs::remove(name);
    if (c.existsBefore) std::ofstream(name) << "old";
    VFile file;
    if (c.opens) {
      EXPECT_NO_THROW(file.open(name, GENERIC_WRITE, 0, c.disposition, 0)) << c.disposition;
      EXPECT_TRUE(file.isOpen());
    } else {
      EXPECT_THROW(file.open(name, GENERIC_WRITE, 0, c.disposition, 0), vosexception)
          << c.disposition;
      EXPECT_FALSE(file.isOpen());
    }
  }
  // A failed re-open keeps what was held.
  VFile file(name, GENERIC_READ, 0, OPEN_EXISTING, 0);
  // The last case above left the file in place, so this open succeeds, and its descriptor and name
  // are the ones that must survive the failed open below.
  const int fd = file.handle();
  try {
    file.open(path("missing"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    FAIL();
  } catch (const VFileNotFoundException& e) {
    EXPECT_NE(e.text().find("Open file '" + path("missing") + "'"), std::string::npos);
    EXPECT_EQ(e.code(), 2u);
    EXPECT_EQ(e.locations().at(0).function, "VFile::open");
  }
  EXPECT_EQ(file.handle(), fd);
  EXPECT_EQ(file.name(), name);
  // A folder opens only with backup semantics; a final link is refused when asked.
  EXPECT_THROW(VFile(dir_.string(), GENERIC_READ, 0, OPEN_EXISTING, 0), VAccessDeniedException);
  EXPECT_NO_THROW(VFile(dir_.string(), GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  fs::create_symlink(name, path("link"));
  EXPECT_THROW(VFile(path("link"), GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT),
               vosexception);
  // Truncation without write access is refused rather than done.
  EXPECT_THROW(VFile(name, GENERIC_READ, 0, CREATE_ALWAYS, 0), vosexception);
  EXPECT_THROW(VFile(name, GENERIC_READ, 0, 99, 0), vosexception);
}

TEST_F(VFileTest, ShortWriteRaisesOnlyWhenCompletionIsAsked) {
  // A file-size limit makes the kernel stop a write short.
  struct sigaction ignore {
  }, old{};
  // By default SIGXFSZ ends the process; when it is ignored, a write beyond the limit fails with
  // an error that the test can see.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again.
  limit.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string shortText, completeText;
  std::uint32_t shortCount = 99;
  {
    VFile file(path("short"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    // Four of the eight bytes fit below the limit, and without the completion flag that count is
    // simply returned.
    shortCount = file.write("abcdefgh", 8, false);
    file.seek(0, nullptr, FILE_BEGIN);
    try {
      file.write("abcdefgh", 8, true);
    } catch (const vexception& e) {
      completeText = e.text();
    }
    // At offset 4 no byte fits, so even a write that accepts a short count raises.
    file.seek(4, nullptr, FILE_BEGIN);
    try {
      file.write("z", 1, false);
    } catch (const vexception& e) {
      shortText = e.text();
    }
  }
  // The limit covers the whole process, including test output sent to a file, so the results are
  // stored first and compared only after it is lifted.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(shortCount, 4u);
  EXPECT_EQ(completeText, "Unable to write 8 bytes into file '" + path("short") + "'");
  EXPECT_NE(shortText.find("Write to file '" + path("short") + "'"), std::string::npos)
      << "nothing written at all raises";
}

TEST_F(VFileTest, SymbolicLinksAndSizes) {
  std::ofstream(path("target")) << "12345";
  fs::create_directory(path("folder"));
  VFile::createSymLink(path("l1"), path("target"));
  VFile::createSymLink(path("l2"), path("folder"));
  EXPECT_TRUE(fs::is_symlink(path("l1")));
  EXPECT_EQ(fs::read_symlink(path("l2")), path("folder"));
  EXPECT_EQ(fileSize(path("l1")), 5u);
  // The more specific vosexception is caught first; after the vexception handler it would never be
  // reached and the distinction would be lost.
  try {
    VFile::createSymLink(path("l3"), path("nothing"));
    FAIL();
  } catch (const vosexception&) {
    FAIL() << "a missing target is a plain vexception";
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "Target path '" + path("nothing") + "' does not exist");
    // symlink_status looks at the link itself. Plain exists(path) follows it and would report a
    // dangling link as absent, hiding the very leftover this checks for.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("l3"))));
  }
  try {
    VFile::createSymLink(path("l1"), path("target"));
    FAIL();
  } catch (const VAlreadyExistsException& e) {
    EXPECT_NE(e.text().find("CreateSymbolicLink(" + path("l1") + ", " + path("target") + ")"),
              std::string::npos);
  }
  EXPECT_THROW(fileSize(path("nothing")), VFileNotFoundException);
}

// first gives the first match and next the following ones until false. Collecting them in a set
// makes the comparison independent of the order in which the folder lists its entries.
std::set<std::string> listAll(VFileFinder& finder, const std::string& pattern) {
  std::set<std::string> names;
  for (bool more = finder.first(pattern); more; more = finder.next()) names.insert(finder.name());
  return names;
}

// A C stream over a descriptor: the stream reads and writes the descriptor's file and owns it;
// a descriptor whose access does not allow the flags, a closed one or a mode fdopen refuses
// raise, and a module that is not loaded is refused before anything is opened.
TEST_F(VFileTest, StdModuleFileStreamsOverADescriptor) {
  {
    VFile file(path("s.txt"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    VStdModuleFile stream(file.release(), O_RDWR, "w+", false, "");
    ASSERT_NE(stream.stream(), nullptr);
    EXPECT_GE(std::fputs("through the stream", stream.stream()), 0);
    stream.close();
    EXPECT_EQ(stream.stream(), nullptr);
  }
  std::string content;
  VFile(path("s.txt"), GENERIC_READ, 0, OPEN_EXISTING, 0).readAll(content);
  EXPECT_EQ(content, "through the stream");
  // The C library is loaded under its own name: the module check passes.
  EXPECT_NO_THROW(VStdModuleFile().init("libc.so.6"));

  struct Case {
    const char* what;
    std::uint32_t access;
    int flags;
    const char* mode;
    bool closeOnError;
    const char* message;
    bool descriptorClosed;
  };
  // closeOnError decides the descriptor's fate when the access check fails. In the last row that
  // check passes and fdopen refuses the mode; there the descriptor is closed although the flag is
  // false.
  const Case cases[] = {
      {"read-only descriptor, write flags", GENERIC_READ, O_WRONLY, "w", false,
       "Unable to open fd from handle", false},
      {"the same, closed on error", GENERIC_READ, O_WRONLY, "w", true,
       "Unable to open fd from handle", true},
      {"a mode fdopen refuses", GENERIC_READ, O_RDONLY, "q", false,
       "Unable to open file stream from fd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VFile file(path("s.txt"), c.access, 0, OPEN_EXISTING, 0);
    // After release the VFile no longer owns the descriptor, so whether it is open below depends
    // on VStdModuleFile alone.
    const int fd = file.release();
    try {
      VStdModuleFile(fd, c.flags, c.mode, c.closeOnError, "");
      ADD_FAILURE() << "no exception";
    } catch (const vexception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // F_GETFD fails on a closed descriptor, which makes it a test for being open with no side
    // effects.
    EXPECT_EQ(::fcntl(fd, F_GETFD) < 0, c.descriptorClosed);
    if (!c.descriptorClosed) ::close(fd);
  }
  // Opening and closing a pipe yields a number that was valid a moment ago and is now closed.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_THROW(VStdModuleFile(pipeFds[0], O_RDONLY, "r", true, ""), vexception);
  try {
    VStdModuleFile().init("php5");
    ADD_FAILURE() << "no exception";
  } catch (const vexception& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid module 'php5'"), std::string::npos) << e.what();
  }
}

TEST_F(VFileTest, FinderMatchesLikeTheOriginalPlatform) {
  for (const char* name : {"a.dmp", "B.DMP", "c.dmp.zip", "noext", "x[1].dmp", ".hidden.dmp"}) {
    std::ofstream(path(name)) << "x";
  }
  fs::create_directory(path("sub.dmp"));
  VFileFinder finder;
  // Matching ignores case, takes names with a leading dot and covers the whole name, so c.dmp.zip
  // is left out. Brackets are literal: x[1].dmp is matched by its own name in the next check.
  EXPECT_EQ(listAll(finder, path("*.dmp")),
            (std::set<std::string>{"a.dmp", "B.DMP", "x[1].dmp", ".hidden.dmp", "sub.dmp"}));
  EXPECT_EQ(listAll(finder, path("x[1].dmp")), (std::set<std::string>{"x[1].dmp"}));
  EXPECT_EQ(listAll(finder, path("?.dmp")), (std::set<std::string>{"a.dmp", "B.DMP"}));
  // "*.*" matches names without a dot as well, such as noext, and the two dot entries are listed.
  std::set<std::string> all = listAll(finder, path("*.*"));
  EXPECT_TRUE(all.count("noext") && all.count(".") && all.count(".."));

  ASSERT_TRUE(finder.first(path("sub.dmp")));
  EXPECT_TRUE(finder.isDirectory());
  EXPECT_FALSE(finder.isDotEntry());
  // Times count 100 ns steps from 1601; 1970 is 11644473600 seconds later, times 10^7.
  EXPECT_GT(finder.lastWriteTime(), 116444736000000000ull) << "after 1970";
  EXPECT_FALSE(finder.next());
  EXPECT_EQ(finder.name(), "") << "a finished enumeration leaves no entry";
  EXPECT_TRUE(finder.isDotEntry());
  EXPECT_FALSE(finder.next());

  ASSERT_TRUE(finder.first(path(".")));
  EXPECT_TRUE(finder.isDotEntry());
  EXPECT_FALSE(finder.first(path("none*")));
  EXPECT_FALSE(finder.first(path("missing/*")));
  EXPECT_FALSE(finder.first(path("a.dmp/*"))) << "a file as folder is a missing path";
  VFileFinder idle;
  EXPECT_FALSE(idle.next());
  // Root passes permission checks, so the refusal can be seen only by other users. Access is given
  // back afterwards so that TearDown can remove the folder.
  if (geteuid() != 0) {
    fs::create_directory(path("closed"));
    fs::permissions(path("closed"), fs::perms::none);
    EXPECT_THROW(finder.first(path("closed/*")), VAccessDeniedException);
    fs::permissions(path("closed"), fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace winutil
