/*
 * Pins down how paths in Windows or POSIX spelling are turned into forward-slash paths, mostly
 * through tables of input and expected output. The text functions are checked on strings alone,
 * with no file needed. Environment expansion and fullPathName also depend on the process, so their
 * tests set a variable or read the current directory first. Failures of fullPathName are checked
 * by exception type or code and by the start of the message.
 */
#include "winutil/VFileName.h"

#include "winutil/RunTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace winutil {
namespace {

struct Pair {
  const char* in;
  const char* out;
};

// A ".." removes the component before it, even a drive, so "C:\.." becomes empty; with nothing
// left to remove it stays, as in "../x". The long-path prefix is exactly four characters:
// "//?//srv" keeps its root slash and "//?/srv" becomes relative. Runs of separators shrink to
// one, except that a path of just two stays "//".
TEST(VFileName, NormalizeTable) {
  const Pair cases[] = {
      {"C:/a/./b/../c", "C:/a/c"},
      {"a\\\\\\b\\", "a/b/"},
      {"..\\..\\x", "../../x"},
      {"a\\..\\..\\x", "../x"},
      {"C:\\..", ""},
      {"\\\\?\\C:\\a\\..\\b", "C:/b"},
      {"//?//srv/a/../b", "/srv/b"},
      {"//?/srv/a/../b", "srv/b"},
      {"\\??\\C:\\x", "C:/x"},
      {"\\\\server\\share\\x", "/server/share/x"},
      {"\\", "/"},
      {"\\\\", "//"},
      {"/", "/"},
      {"", ""},
      {".", ""},
      {"./", "/"},
      {"/srv/www/../../../etc", "/../etc"},
      {"/srv//www/./site/", "/srv/www/site/"},
      {"a/b/c/../../../../..", "../.."},
      {"a/../b/../c/./d/..", "c"},
  };
  for (const Pair& c : cases) EXPECT_EQ(VFileName::normalize(c.in), c.out) << c.in;
}

TEST(VFileName, NormalizeDeepPaths) {
  std::string deep, expected;
  for (int i = 0; i < 100; ++i) {
    deep += "/d" + std::to_string(i);
    if (i < 50) expected += "/d" + std::to_string(i);
  }
  // Fifty ".." undo d99 down to d50, which leaves the d0 to d49 collected in expected.
  for (int i = 0; i < 50; ++i) deep += "/..";
  EXPECT_EQ(VFileName::normalize(deep), expected);
  // Of these sixty, fifty remove the remaining names and ten have nothing to remove, so "/.." is
  // left ten times.
  for (int i = 0; i < 60; ++i) deep += "/..";
  std::string climbed;
  for (int i = 0; i < 10; ++i) climbed += "/..";
  EXPECT_EQ(VFileName::normalize(deep), climbed);
}

// Differs from normalize only in rooted paths here: "/srv/../../etc/x" loses the extra ".." and
// gives "/etc/x", while the relative "../a" keeps its own.
TEST(VFileName, CanonicalizeDropsDotDotAtTheRoot) {
  const Pair cases[] = {
      {"/../a", "/a"},
      {"/srv/../../etc/x", "/etc/x"},
      {"../a", "../a"},
      {"\\a\\.\\b", "/a/b"},
  };
  for (const Pair& c : cases) EXPECT_EQ(VFileName::canonicalize(c.in), c.out) << c.in;
}

TEST(VFileName, LongPathPrefixIsStrippedNeverAdded) {
  const Pair add[] = {
      {"C:", "C:"},
      {"C:\\a/b", "C:/a/b"},
      {"\\\\server\\share", "//server/share"},
      {"relative\\x", "relative/x"},
      {"\\\\?\\C:\\x", "C:/x"},
      {"/srv/a/../b", "/srv/a/../b"},
  };
  // Separators are converted and an existing prefix goes, but ".." is not resolved: "/srv/a/../b"
  // comes back unchanged.
  for (const Pair& c : add) EXPECT_EQ(VFileName::addLongPathPrefix(c.in), c.out) << c.in;
  const Pair strip[] = {
      {"\\\\?\\C:\\x", "C:\\x"}, {"\\??\\C:\\x", "C:\\x"},
      {"//?/srv", "srv"},        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {"\\\\?", "\\\\?"},        {"/srv", "/srv"},
  };
  // Stripping leaves the other separators alone. The device form "\\.\" is not a long-path prefix,
  // and "\\?" without its fourth character is too short to be one.
  for (const Pair& c : strip) EXPECT_EQ(VFileName::stripLongPathPrefix(c.in), c.out) << c.in;
}

// With a folder given, leading separators of the file part are dropped, so "\sub" lands below
// "C:\dir" instead of at the root. With an empty folder they stay, and "/etc/x" remains absolute.
TEST(VFileName, Combine) {
  const struct {
    const char* dir;
    const char* file;
    const char* out;
  } cases[] = {
      {"C:\\dir", "\\sub\\f.txt", "C:/dir/sub/f.txt"},
      {"/srv/dir///", "//sub/f.txt", "/srv/dir/sub/f.txt"},
      {"/srv/dir", "../x", "/srv/x"},
      {"/srv", "", "/srv"},
      {"", "a/./b", "a/b"},
      {"", "/etc/x", "/etc/x"},
      {"/opt/korvel", "admin\\logs", "/opt/korvel/admin/logs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VFileName::combine(c.dir, c.file), c.out) << c.dir << " + " << c.file;
}

// Cuts at the last separator but keeps the root, so "/a" gives "/". A trailing separator counts as
// that last one, hence "a/b/" gives "a/b", and a name without separators is returned whole.
TEST(VFileName, RemoveFileSpec) {
  const Pair cases[] = {
      {"C:\\a\\b.txt", "C:/a"},
      {"/a/b.txt", "/a"},
      {"/a", "/"},
      {"/", "/"},
      {"a", "a"},
      {"a/b/", "a/b"},
      {"//", "/"},
      {"", ""},
      {"\\\\?\\/srv/x/y", "/srv/x"},
  };
  for (const Pair& c : cases) EXPECT_EQ(VFileName::removeFileSpec(c.in), c.out) << c.in;
}

TEST(VFileName, SeparatorsAndComponents) {
  EXPECT_EQ(VFileName::trimTrailingSeparators("a/b\\/"), "a/b");
  EXPECT_EQ(VFileName::trimTrailingSeparators("\\/\\"), "");
  EXPECT_EQ(VFileName::trimLeadingSeparators("\\/a/"), "a/");
  EXPECT_EQ(VFileName::addTrailingBackslash(""), "/");
  EXPECT_EQ(VFileName::addTrailingBackslash("a"), "a/");
  EXPECT_EQ(VFileName::addTrailingBackslash("a/"), "a/");
  EXPECT_EQ(VFileName::addTrailingBackslash("a\\"), "a\\");
  // A trailing separator is skipped here, whereas fileName in the next test keeps it: "/a/b/"
  // gives "b/" there.
  EXPECT_EQ(VFileName::lastComponent("C:\\a\\b\\"), "b");
  EXPECT_EQ(VFileName::lastComponent("C:\\a\\b"), "b");
  EXPECT_EQ(VFileName::lastComponent("/srv/x/"), "x");
  EXPECT_EQ(VFileName::lastComponent("plain"), "plain");
  EXPECT_EQ(VFileName::lastComponent("/"), "");
  EXPECT_EQ(VFileName::toForwardSlashes("a\\b\\c"), "a/b/c");
}

// The last dot counts only after the last separator, so "C:\x.d\file" has no extension. A name
// that starts with its only dot is all extension, and removing it from "/srv/.bashrc" leaves
// "/srv/".
TEST(VFileName, ExtensionAndFileName) {
  const struct {
    const char* path;
    const char* ext;
    const char* name;
    const char* noExt;
  } cases[] = {
      {"/srv/a.tar.gz", ".gz", "a.tar.gz", "/srv/a.tar"},
      {"C:\\x.d\\file", "", "file", "C:\\x.d\\file"},
      {"/srv/.bashrc", ".bashrc", ".bashrc", "/srv/"},
      {"dump.DMP", ".DMP", "dump.DMP", "dump"},
      {"/a/b/", "", "b/", "/a/b/"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VFileName::extension(c.path), c.ext) << c.path;
    EXPECT_EQ(VFileName::fileName(c.path), c.name) << c.path;
    EXPECT_EQ(VFileName::removeExtension(c.path), c.noExt) << c.path;
  }
}

TEST(VFileName, RelativePath) {
  const struct {
    const char* from;
    bool fromDir;
    const char* to;
    const char* out;
  } cases[] = {
      {"/srv/a", true, "/srv/a/b/c.txt", "./b/c.txt"},
      {"/srv/a/x.txt", false, "/srv/b/c.txt", "../b/c.txt"},
      {"/srv/a/b", true, "/srv/c", "../../c"},
      {"/srv/a", true, "/srv/a", "."},
      {"/srv/a", true, "rel/x", "rel/x"},
      {"a/b", true, "a/c", "../c"},
      {"../a", true, "b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VFileName::relativePath(c.from, c.to, c.fromDir, false), c.out)
        << c.from << " -> " << c.to;
  }
}

TEST(VFileName, ExpandEnvironmentStrings) {
  const std::string name = "WINUTIL_EXPAND_" + std::to_string(getpid());
  ASSERT_EQ(setenv(name.c_str(), "/opt/k", 1), 0);
  const std::string ref = "%" + name + "%";
  EXPECT_EQ(VFileName::expandEnvironmentStrings(ref + "/bin"), "/opt/k/bin");
  // The unknown name is copied with both its percent signs, and the scan goes on after the closing
  // one; reusing that sign as an opener would break the reference that follows.
  EXPECT_EQ(VFileName::expandEnvironmentStrings("%WINUTIL_UNDEFINED_XYZ%" + ref),
            "%WINUTIL_UNDEFINED_XYZ%/opt/k");
  EXPECT_EQ(VFileName::expandEnvironmentStrings("50% of " + ref), "50% of %" + name + "%")
      << "a lone % pairs with the next one";
  EXPECT_EQ(VFileName::expandEnvironmentStrings("100%"), "100%");
  EXPECT_EQ(VFileName::expandEnvironmentStrings("%%"), "%%");
  std::string lower = ref;
  // tolower is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(VFileName::expandEnvironmentStrings(lower), lower) << "names are case-sensitive";
  unsetenv(name.c_str());
}

TEST(fullPathName, AbsoluteForms) {
  EXPECT_EQ(fullPathName("/srv/a", "b/../c"), "/srv/a/c");
  // An absolute second path replaces the first, unlike in combine, and the trailing separator is
  // dropped.
  EXPECT_EQ(fullPathName("/srv/a", "/etc/x/"), "/etc/x");
  EXPECT_EQ(fullPathName("\\\\?\\/srv", "x\\y"), "/srv/x/y");
}

TEST(fullPathName, RelativeToTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The expected text is normalized too, because a current directory of "/" would otherwise give
  // "//x".
  EXPECT_EQ(fullPathName("", "x"), VFileName::normalize(std::string(cwd) + "/x"));
  EXPECT_EQ(fullPathName("sub", "x"), VFileName::normalize(std::string(cwd) + "/sub/x"));
}

TEST(fullPathName, Errors) {
  try {
    fullPathName("", "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 87u);
    // rfind with position 0 matches only at the start, so the system's wording after the code is
    // left open.
    EXPECT_EQ(std::string(e.what()).rfind("Empty input path: (87) ", 0), 0u) << e.what();
  }
  try {
    // One ".." uses up /srv and the second would climb above the root, which raises here instead
    // of being dropped as canonicalize does.
    fullPathName("/srv", "../../x");
    FAIL();
  } catch (const RunTime::InvalidPathException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid input path (/srv) + (../../x): (161) ", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace winutil
