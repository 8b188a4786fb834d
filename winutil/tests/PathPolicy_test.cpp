// Normal forms of paths, the small path tests, and the allowed-path policy on real trees: links
// on the way and at the end, refused folders, shared folders with other accounts' entries, a
// link swapped in by another thread during the checks, and the panel's lists from the stand-in
// management service.
#include "winutil/PathPolicy.h"

#include "korvel/testing/PanelEnvironment.h"
#include "winutil/FileUtils.h"
#include "winutil/RunTime.h"
#include "winutil/VFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace winutil {
namespace RunTime {
namespace {

namespace fs = std::filesystem;

std::string cwd() { return fs::current_path().string(); }

// The text and class of what body raises ("" when nothing).
struct Raised {
  // The defaults describe a body that raised nothing: both strings empty and the code 0.
  std::string text;
  std::string kind;
  std::uint32_t code = 0;
};
// The first matching handler wins, so the two specific classes stand before Error; otherwise a
// refusal could be reported as a plain "error". Exceptions of other types pass through and fail
// the calling test.
Raised raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const PathNotAllowedException& e) {
    return {e.what(), "not allowed", e.code()};
  } catch (const InvalidPathException& e) {
    return {e.what(), "invalid", e.code()};
  } catch (const Error& e) {
    return {e.what(), "error", e.code()};
  }
  return {};
}

// In the first case empty and "." components vanish and ".." removes the "c" before it, so
// "/a//b/./c/../d/" gives "/a/b/d". A relative base such as "sub" is itself resolved against the
// current directory. The console names stay as they are only with an empty base; under "/x" they
// are ordinary file names.
TEST(NormalizePath, Forms) {
  const struct {
    const char* base;
    const char* path;
    std::string want;
  } cases[] = {
      {"", "/a//b/./c/../d/", "/a/b/d"},
      {"", "\\a\\b\\", "/a/b"},
      {"", "\\\\?\\/srv/a\\.", "/srv/a"},
      {"/x", "y\\z", "/x/y/z"},
      {"/x/", "/y", "/y"},  // a leading separator is absolute here
      {"/x", "", "/x"},
      {"/x/y", "../z", "/x/z"},
      {"/x", "a./b", "/x/a./b"},  // "a." and "a.." are names, not dot components
      {"/x", "a../b", "/x/a../b"},
      {"/x", "...", "/x/..."},
      {"", "/", "/"},
      {"", "//", "/"},
      {"", "/.", "/"},
      {"", "conin$", "conin$"},
      {"", "CONOUT$", "CONOUT$"},
      {"/x", "conin$", "/x/conin$"},
      {"", "rel/x", cwd() + "/rel/x"},
      {"sub", "x", cwd() + "/sub/x"},
      {"", ".", cwd()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizePath(c.base, c.path), c.want) << c.base << " + " << c.path;
  }
  EXPECT_EQ(normalizePath("/p/q/"), "/p/q");
}

// Climbing above the root is an error, not a stop at "/": in "/x" + "../../y" the first ".." uses
// up "x" and the second finds nothing to remove. The message shows the base without its "\\?\"
// prefix.
TEST(NormalizePath, Errors) {
  const struct {
    const char* base;
    const char* path;
    std::string text;
    std::uint32_t code;
  } cases[] = {
      {"", "", "Empty input path", 87},
      {"", "/..", "Invalid input path () + (/..)", 0},
      {"/x", "../../y", "Invalid input path (/x) + (../../y)", 0},
      {"\\\\?\\/x", "../..", "Invalid input path (/x) + (../..)", 0},
  };
  for (const auto& c : cases) {
    const Raised r = raised([&] { normalizePath(c.base, c.path); });
    // rfind with position 0 is a starts-with test. The message with code 87 may carry more text
    // after the expected start; those with code 0 are compared whole below.
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << r.text;
    EXPECT_EQ(r.code, c.code) << r.text;
    if (c.code == 0) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

TEST(PathText, TrimDisplayParentAndSeparators) {
  const struct {
    std::string path;
    std::size_t significant;
  } lengths[] = {{"/a/.", 2}, {"/a//", 2}, {"/", 1}, {"a", 1}, {"", 0}, {"/a/b.", 5}, {"/./", 1}};
  // The significant length leaves out trailing separators and a final "." component: "/a/." counts
  // 2 characters, "/a". The dot in "/a/b." belongs to a name, so all 5 stay, and the root keeps
  // its single "/".
  for (const auto& c : lengths) {
    EXPECT_EQ(significantLength(c.path), c.significant) << c.path;
    EXPECT_EQ(trimPath(c.path), c.path.substr(0, c.significant));
    std::string inPlace = c.path;
    trimPathInPlace(inPlace);
    EXPECT_EQ(inPlace, trimPath(c.path));
  }
  EXPECT_EQ(displayPath("\\\\?\\/a/b"), "/a/b");
  EXPECT_EQ(displayPath("/a"), "/a");
  EXPECT_EQ(parentPath("", "/a/b"), "/a");
  EXPECT_EQ(parentPath("", "/a"), "/");
  // The root has no parent, and an empty string says so; code that walks upwards can stop on it.
  EXPECT_EQ(parentPath("", "/"), "");
  EXPECT_EQ(parentPath("/a", "b/c/"), "/a/b");
  EXPECT_FALSE(endsWithBackslash(""));
  EXPECT_TRUE(endsWithBackslash("a\\"));
  EXPECT_TRUE(endsWithBackslash("a/"));
  EXPECT_EQ(withTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(withTrailingBackslash("/a/"), "/a/");
  // Empty text becomes the root here, not a relative folder, so a caller must not pass "" to mean
  // the current directory.
  EXPECT_EQ(withTrailingBackslash(""), "/");
  EXPECT_EQ(currentDirectory(), cwd());
}

TEST(PathText, ContainmentAndSamenessAreCaseSensitiveAndComponentWise) {
  const struct {
    const char* root;
    const char* path;
    bool under;
  } cases[] = {
      {"/k", "/k", true},       {"/k", "/k/x", true},  {"/k/", "/k/x/.", true},
      {"/k", "/k2", false},     {"/k", "/", false},    {"/", "/x", true},
      {"/K", "/k/x", false},    {"/k/a", "/k", false}, {"/k", "/k/../k2", false},
      {"\\k", "/k/x\\y", true},
  };
  // Both sides are normalized before the comparison, so "/k/../k2" is judged as "/k2". Whole
  // components must match: "/k2" begins with the text "/k" but does not lie under it.
  for (const auto& c : cases) {
    EXPECT_EQ(isPathUnder(c.root, c.path), c.under) << c.root << " / " << c.path;
  }
  EXPECT_TRUE(isSamePath("/a/b", "/a/./b/"));
  EXPECT_TRUE(isSamePath("\\a\\b", "/a//b"));
  EXPECT_FALSE(isSamePath("/A", "/a"));
}

TEST(PathText, EqualsNoCaseFoldsWellFormedTextOnly) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"abc", "ABC", true},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true},  // été / ÉTÉ
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"\xff", "\xfe", false},  // both malformed: not the same replacement character
      {"\xff", "\xff", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << c.a << "|" << c.b;
}

// A component is cut at its first dot and compared without regard to case: "aux.a.b" is judged as
// "aux" and refused. "COM10" and "lpt0" pass, since a longer number or the digit 0 makes no
// reserved name.
TEST(ReservedNames, ComponentsBeforeTheirFirstDot) {
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"con.txt", true}, {"LPT1", true},    {"Com3.log", true},   {"/x/NUL/y", true},
      {"clock$", true},  {"aux.a.b", true}, {"console", false},   {"COM10", false},
      {"xcon", false},   {"con_x", false},  {"/srv/lpt0", false}, {"prn.", true},
  };
  for (const auto& c : cases) {
    const Raised r = raised([&] { checkReservedNames("/base", c.path); });
    EXPECT_EQ(r.kind, c.refused ? "invalid" : "") << c.path << ": " << r.text;
  }
  // The message shows the base joined with the path, and the relative part is searched beyond its
  // first component.
  EXPECT_EQ(raised([] { checkReservedNames("/base", "sub/con.txt"); }).text,
            "/base/sub/con.txt: contains reserved device names that cannot be used as the name of "
            "a file.");
}

// A private tree under the temporary folder, removed afterwards.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/winutil-path-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The real form: /tmp may itself be a link.
    top_ = fs::canonical(pattern).string();
  }
  void TearDown() override {
    // With an error code argument remove_all reports failure without throwing, so a failed cleanup
    // cannot end the test with an exception.
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  // The parts are joined as plain text. Dots in rel survive, which lets the cases pass paths such
  // as "k/tmp/../../outside/victim" unresolved.
  std::string at(const std::string& rel) const { return top_ + "/" + rel; }
  void dir(const std::string& rel) { fs::create_directories(at(rel)); }
  // Missing parent folders are created first; link() below does not do this, so its parent folder
  // must already exist.
  void file(const std::string& rel) {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel)) << "x";
  }
  // The target is stored as given and need not exist, which makes a link to itself possible.
  void link(const std::string& rel, const std::string& target) {
    fs::create_symlink(target, at(rel));
  }

  std::string top_;
};

TEST_F(TreeTest, AttributesExistenceAndVolumeRoots) {
  file("d/f");
  link("d/l", at("d"));
  EXPECT_TRUE(isDirectory(at("d")));
  EXPECT_FALSE(isDirectory(at("d/f")));
  EXPECT_TRUE(isDirectory(at("d/l")));  // a link to a folder
  EXPECT_TRUE(pathExists(at("d/f")));
  // The attributes describe the link itself, whereas isDirectory above answered for the folder it
  // points to.
  EXPECT_NE(pathAttributes("", at("d/l")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // A missing last name, a missing parent and a file used as a folder all have to give the same
  // "not there" answer, although the system reports the last one with a different error.
  for (const char* missing : {"d/none", "none/x", "d/f/under-a-file"}) {
    EXPECT_EQ(pathAttributes(top_, missing), INVALID_FILE_ATTRIBUTES) << missing;
    EXPECT_FALSE(pathExists(at(missing)));
  }
  EXPECT_TRUE(isVolumeRoot("/"));
  // /proc is a mount point of its own on Linux, so a volume root is more than just "/".
  EXPECT_TRUE(isVolumeRoot("/proc"));
  EXPECT_FALSE(isVolumeRoot(at("d")));
  EXPECT_FALSE(isVolumeRoot(at("none")));
}

TEST_F(TreeTest, LongPathIsTheRealPathOfTheNearestExistingEntry) {
  dir("real/sub");
  link("alias", at("real"));
  EXPECT_EQ(longPathForCheck("", at("alias/sub")), at("real/sub"));
  // The two missing components are dropped, and the nearest existing entry, alias/sub, resolves to
  // real/sub. The result can therefore be shorter than the input.
  EXPECT_EQ(longPathForCheck(top_, "alias/sub/missing/deeper"), at("real/sub"));
  EXPECT_EQ(longPathForCheck("", at("real/../alias")), at("real"));
  // A link to itself can never be resolved. This has to raise an error instead of falling back to
  // the parent folder, as a merely missing entry does.
  link("loop", at("loop"));
  const Raised r = raised([&] { longPathForCheck("", at("loop/x")); });
  EXPECT_EQ(r.text.rfind("Unable to get a long path for allow path checking for the path (" +
                             at("loop/x") + ")",
                         0),
            0u)
      << r.text;
}

// The panel's layout: a product root with tmp and admin/bin(64), a data folder, and a folder
// outside every allowed one.
class PolicyTest : public TreeTest {
 protected:
  // The base SetUp must run first, because at() builds on top_. The folder k2 shares its first
  // letters with the allowed k, and the refused folders lie inside k, so the cases can show that
  // refusal outranks allowance.
  void SetUp() override {
    TreeTest::SetUp();
    file("k/tmp/x.log");
    file("k/admin/bin/tool");
    dir("k/admin/bin64");
    dir("k2");
    dir("data/var");
    file("outside/victim");
    link("k/tmp/link", at("outside"));
    link("k/tmp/filelink", at("outside/victim"));
    allowed_ = {at("k"), at("k/tmp"), at("data/var")};
    refused_ = {at("k/admin/bin"), at("k/admin/bin64")};
  }
  // The lists are read at the time of the call, so a test can replace allowed_ or refused_ between
  // two checks. An empty kind means the path passed.
  Raised check(const std::string& path) {
    return raised([&] { checkPathAllowed(allowed_, refused_, path); });
  }
  PathList allowed_;
  PathList refused_;
};

// The path shown in a refusal is the real path of the nearest existing entry, not the text that
// was asked for. For example, k/admin/bin/new.exe does not exist, so the message names
// k/admin/bin; k/tmp/link/missing passes through the link and is reported as outside.
TEST_F(PolicyTest, Table) {
  const struct {
    std::string path;
    std::string shown;  // "" when allowed
  } cases[] = {
      {at("k/tmp/x.log"), ""},
      {at("k"), ""},
      {at("k/tmp/new/deeper.log"), ""},
      {at("data/var/x"), ""},
      {at("k/admin/bin64x"), ""},  // a sibling of a refused folder
      {at("k/tmp/filelink"), ""},  // the link itself, never its target
      {at("k/admin/bin"), at("k/admin/bin")},
      {at("k/admin/bin/new.exe"), at("k/admin/bin")},
      {at("k/admin/bin/tool"), at("k/admin/bin/tool")},  // below a refused folder
      {at("k/admin/bin64/sub/x"), at("k/admin/bin64")},
      {at("k/tmp/link/victim"), at("outside/victim")},  // a link on the way
      {at("k/tmp/link/missing"), at("outside")},
      {at("k/tmp/../../outside/victim"), at("outside/victim")},
      {at("k2"), at("k2")},
      {at("k2/x"), at("k2")},
      {at("data/VAR/x"), at("data")},  // case-sensitive
      {at("outside/none/x"), at("outside")},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    const Raised r = check(c.path);
    if (c.shown.empty()) {
      EXPECT_EQ(r.text, "") << c.path;
    } else {
      EXPECT_EQ(r.kind, "not allowed") << c.path;
      EXPECT_EQ(r.text, c.shown + ": Path is not allowed") << c.path;
    }
  }
  // A reserved name is rejected even inside an allowed folder, and as an invalid path, not as a
  // refused one.
  EXPECT_EQ(check(at("k/tmp/con.txt")).kind, "invalid");
  EXPECT_EQ(check("").text.rfind("Empty input path", 0), 0u);
}

TEST_F(PolicyTest, ListEntriesNeitherWidenNorCountWhenRelative) {
  dir("wide");
  file("wide/x");
  // A missing allowed folder allows what would lie below it, not its existing ancestor.
  allowed_ = {at("wide/not-yet/deeper")};
  // The nearest existing ancestor of the allowed entry is wide. If list entries were shortened to
  // it as checked paths are, wide/x would pass.
  EXPECT_EQ(check(at("wide/x")).kind, "not allowed");
  EXPECT_EQ(check(at("wide/not-yet/deeper/y")).text, "");
  // Empty and relative entries name nothing (never the current directory).
  ASSERT_EQ(::chdir(top_.c_str()), 0);
  // The process now stands in top_, so "wide" and "." would cover wide/x if they were resolved
  // against the current directory.
  allowed_ = {"", "wide", "."};
  EXPECT_EQ(check(at("wide/x")).kind, "not allowed");
  EXPECT_EQ(check("wide/x").kind, "not allowed");
  // An allowed folder reached through a link counts by its real path.
  link("alias", at("wide"));
  // The entry is resolved through the link to wide before the comparison, so it matches the real
  // path of wide/x.
  allowed_ = {at("alias")};
  EXPECT_EQ(check(at("wide/x")).text, "");
}

TEST_F(PolicyTest, OpenedParentActsOnTheCheckedEntryOnly) {
  // The result holds an open descriptor of the parent folder and the last name. Later work should
  // go through this pair: opening the full path again would resolve its folders anew, and they may
  // have changed since the check.
  PolicyPath p = openPathAllowed(allowed_, refused_, at("k/tmp/filelink"));
  ASSERT_GE(p.parentFd(), 0);
  EXPECT_TRUE(p.exists());
  EXPECT_EQ(p.name(), "filelink");
  EXPECT_EQ(p.path(), at("k/tmp/filelink"));
  struct stat st {};
  ASSERT_TRUE(p.statEntry(st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // unlinkat removes the entry by its name inside the held folder and does not follow a link, so
  // filelink goes while its target stays.
  ASSERT_EQ(::unlinkat(p.parentFd(), p.name().c_str(), 0), 0);
  EXPECT_TRUE(fs::exists(at("outside/victim")));
  EXPECT_FALSE(fs::is_symlink(at("k/tmp/filelink")));

  PolicyPath missing = openPathAllowed(allowed_, refused_, at("k/tmp/none/x"));
  // The path is allowed, so nothing is raised, but its parent k/tmp/none does not exist and there
  // is no folder to hold. Callers must test exists() before they use the descriptor.
  EXPECT_EQ(missing.parentFd(), -1);
  EXPECT_FALSE(missing.exists());
  EXPECT_FALSE(missing.statEntry(st));

  // Moved: the descriptor goes with it and is closed once.
  PolicyPath moved = openPathAllowed(allowed_, refused_, at("k/tmp/x.log"));
  PolicyPath other(std::move(moved));
  // Reading the moved-from object is intended: it must hold -1 so that its destructor leaves the
  // descriptor now owned by other alone.
  EXPECT_EQ(moved.parentFd(), -1);
  ASSERT_TRUE(other.statEntry(st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A second thread swaps k/tmp/sub between a real folder and a link to the outside folder
// while the main thread checks and removes k/tmp/sub/victim again and again.
TEST_F(PolicyTest, LinkSwappedInDuringTheCheckNeverEscapes) {
  file("k/tmp/sub/victim");
  // The link lies beside sub in the same folder, so that the two names can be exchanged.
  link("k/tmp/swap", at("outside"));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = at("k/tmp/sub");
    const std::string b = at("k/tmp/swap");
    // RENAME_EXCHANGE swaps both names in one atomic step. At no moment is k/tmp/sub missing: it
    // is either the real folder or the link.
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  });
  int removed = 0;
  int refused = 0;
  // The loop ends after 3000 rounds or 3 seconds, whichever comes first, which bounds the test on
  // a slow machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < deadline; ++i) {
    try {
      PolicyPath p = openPathAllowed(allowed_, refused_, at("k/tmp/sub/victim"));
      if (!p.exists()) continue;
      // The held folder is the real one inside the product root, wherever its name is now.
      char real[PATH_MAX];
      // The entry in /proc/self/fd is a link to the place where the open folder is now, even after
      // a rename.
      const std::string proc = "/proc/self/fd/" + std::to_string(p.parentFd());
      // readlink writes no terminating zero, so one byte is kept free for the one set below.
      const ssize_t n = ::readlink(proc.c_str(), real, sizeof real - 1);
      ASSERT_GT(n, 0);
      real[n] = 0;
      // The swapper may have moved the real folder to k/tmp/swap since it was opened, so the test
      // asks for a place under k/tmp and not for the exact name.
      ASSERT_TRUE(isPathUnder(at("k/tmp"), real)) << real;
      ASSERT_EQ(::unlinkat(p.parentFd(), p.name().c_str(), 0), 0);
      ++removed;
      // The file is put back through the same descriptor, so that a later round finds it again.
      // O_EXCL would fail if the removal had left the entry in place.
      const int fd = ::openat(p.parentFd(), p.name().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    } catch (const PathNotAllowedException& e) {
      // A refusal must name the real target, which shows that the link was seen and resolved.
      ASSERT_EQ(std::string(e.what()), at("outside/victim") + ": Path is not allowed");
      ++refused;
    }
  }
  // The flag has to be set before the join, since the swapper runs until it sees it.
  stop = true;
  swapper.join();
  EXPECT_TRUE(fs::exists(at("outside/victim")));
  // Without a single removal or refusal the loop would have proved nothing.
  EXPECT_GT(removed + refused, 0);
}

// Shared folders: only the caller's own entries pass. Needs root to make another account's.
TEST_F(PolicyTest, SharedFolderAllowsTheCallersEntriesOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give entries to uid 65534";
  dir("shared");
  ASSERT_EQ(::chmod(at("shared").c_str(), 01777), 0);
  file("shared/mine");
  file("shared/theirs");
  file("shared/theirdir/f");
  file("shared/mydir/f");
  // lchown changes the entry itself. This matters for theirlink below, where chown would follow
  // the link and give away shared/mine instead.
  ASSERT_EQ(::lchown(at("shared/theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::lchown(at("shared/theirdir").c_str(), 65534, 65534), 0);
  link("shared/theirlink", at("shared/mine"));
  ASSERT_EQ(::lchown(at("shared/theirlink").c_str(), 65534, 65534), 0);
  allowed_ = {at("shared")};
  const struct {
    const char* rel;
    bool allowed;
  } cases[] = {
      {"shared/mine", true},       {"shared/mydir/f", true},   {"shared/missing", true},
      {"shared/theirs", false},    {"shared/theirdir", false}, {"shared/theirdir/f", false},
      {"shared/theirlink", false},
  };
  // The owner is checked along the way, not just at the end: theirdir/f still belongs to the
  // caller but lies in another account's folder, so it is refused. theirlink is refused for its
  // own owner, although it points to the caller's file. A missing entry has no foreign owner and
  // passes.
  for (const auto& c : cases) {
    EXPECT_EQ(check(at(c.rel)).kind, c.allowed ? "" : "not allowed") << c.rel;
  }
  // Without the sticky bit but writable by everyone: shared too.
  ASSERT_EQ(::chmod(at("shared").c_str(), 0777), 0);
  EXPECT_EQ(check(at("shared/theirs")).kind, "not allowed");
  // A folder only its owner writes is not shared.
  ASSERT_EQ(::chmod(at("shared").c_str(), 0755), 0);
  // With mode 0755 other accounts cannot add entries, so ownership is not examined and the same
  // file now passes.
  EXPECT_EQ(check(at("shared/theirs")).kind, "");
}

TEST_F(TreeTest, FileHandleCreatesReadsAndReportsFailures) {
  FileHandle h;
  h.createForWrite(at("out.txt"));
  ASSERT_TRUE(h.isOpen());
  ASSERT_EQ(::write(h.get(), "abc", 3), 3);
  h.createForWrite(at("out.txt"));  // emptied again; the first descriptor closed
  h.close();
  EXPECT_EQ(fs::file_size(at("out.txt")), 0u);
  std::ofstream(at("out.txt")) << "hello";
  h.openForRead(at("out.txt"));
  char buffer[8] = {};
  // The buffer has room for 8 bytes, but the file holds the 5 of "hello".
  EXPECT_EQ(::read(h.get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(::fcntl(h.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // Code 2 stands for not found and 5 for access denied, the Windows numbers. A missing parent
  // folder gives 2 as well, just like a missing file.
  const struct {
    std::string path;
    std::string start;
    std::uint32_t code;
  } failures[] = {
      {at("none/x"), "Unable to create file '" + at("none/x") + "'", 2},
      {at("missing"), "Unable to create file '" + at("missing") + "'", 2},
      {top_, "Unable to create file '" + top_ + "'", 5},  // a folder
  };
  // At the first failure h still holds out.txt from the read above, so a failed open must also let
  // go of the earlier file.
  for (const auto& f : failures) {
    const Raised r = raised([&] { h.openForRead(f.path); });
    EXPECT_EQ(r.text.rfind(f.start, 0), 0u) << r.text;
    EXPECT_EQ(r.code, f.code) << r.text;
    EXPECT_FALSE(h.isOpen()) << "a failed open leaves nothing held";
  }
  h.create(top_, "rel.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL_FLAG);
  EXPECT_TRUE(fs::exists(at("rel.txt")));
  // CREATE_NEW demands that the file be absent; the second attempt gives 183, the Windows code for
  // "already exists".
  EXPECT_EQ(raised([&] {
              h.create(top_, "rel.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL_FLAG);
            }).code,
            183u);
}

// The panel's lists from the stand-in management service.
class PanelListTest : public PolicyTest {
 protected:
  // TMP and TEMP are cleared because they add entries to the allowed list; values from the
  // surrounding system would change the expected result.
  void SetUp() override {
    PolicyTest::SetUp();
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-paths");
    dir("vhosts");
    unsetenv("TMP");
    unsetenv("TEMP");
    // The temporary folder is allowed: keep it apart from the rest of the tree.
    dir("temp");
    setenv("TMPDIR", at("temp").c_str(), 1);
  }
  void TearDown() override {
    panel_.reset();
    unsetenv("TMPDIR");
    PolicyTest::TearDown();
  }
  // The settings must be written before the service starts.
  void start(const std::string& settings) {
    panel_->writeServiceConfig(settings);
    ASSERT_TRUE(panel_->startService());
  }
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
};

TEST_F(PanelListTest, ListsFromTheSettings) {
  // The values end in extra slashes on purpose: the product root and vhosts entries come out
  // without them. The data folder itself is not listed, just its var and ModSecurity subfolders,
  // and the empty DUMP_D adds nothing.
  start("setting PRODUCT_ROOT_D=" + at("k") + "//\n" + "setting PRODUCT_DATA_D=" + at("data") +
        "\n" + "setting HTTPD_VHOSTS_D=" + at("vhosts") + "/\n" + "setting DUMP_D=\n");
  // TMP is set around this one call, so /var/tmp joins the list next to the folder from TMPDIR.
  setenv("TMP", "/var/tmp", 1);
  PathList allowed;
  PathList refused;
  getAllowedPaths(allowed, refused);
  unsetenv("TMP");
  const PathList wantAllowed = {at("k"),      at("k/tmp"), at("data/var"), at("data/ModSecurity"),
                                at("vhosts"), at("temp/"), "/var/tmp"};
  // The comparison covers order and exact text, including the slash that the temporary folder
  // keeps.
  EXPECT_EQ(allowed, wantAllowed);
  EXPECT_EQ(refused, (PathList{at("k/admin/bin"), at("k/admin/bin64")}));

  // This line is itself a check: an exception here would fail the test.
  checkPanelPathAllowed(at("k/tmp/x.log"));
  EXPECT_EQ(raised([&] { checkPanelPathAllowed(at("k/admin/bin/x")); }).text,
            at("k/admin/bin") + ": Path is not allowed");
  EXPECT_EQ(raised([&] { checkPanelPathAllowed(at("k/tmp/link/victim")); }).text,
            at("outside/victim") + ": Path is not allowed");
  PolicyPath p = openPanelPathAllowed(at("k/tmp/x.log"));
  ASSERT_EQ(::unlinkat(p.parentFd(), p.name().c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(at("k/tmp/x.log")));
}

TEST_F(PanelListTest, RequiredSettingsMustBeReadable) {
  // No service at all: the failure reaches the caller.
  Raised r = raised([&] { checkPanelPathAllowed(at("k/tmp/x.log")); });
  // A setting that cannot be read raises a plain error, distinct from a refusal. The path is not
  // let through on an incomplete list.
  EXPECT_EQ(r.kind, "error");
  EXPECT_NE(r.text.find("KorvelSrvClient"), std::string::npos) << r.text;
  // A service without the data folder setting: the same for it.
  start("setting PRODUCT_ROOT_D=" + at("k") + "\n");
  r = raised([&] { checkPanelPathAllowed(at("k/tmp/x.log")); });
  EXPECT_EQ(r.kind, "error");
  // The root was readable this time, so the message has to name the one setting that was absent.
  EXPECT_NE(r.text.find("getString(PRODUCT_DATA_D)"), std::string::npos) << r.text;
}

}  // namespace
}  // namespace RunTime
}  // namespace winutil
