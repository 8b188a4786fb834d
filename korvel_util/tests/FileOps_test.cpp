// The file-system pieces of the path and file-content functions that need no service.
#include "korvel_util/FileOps.h"

#include "winutil/RunTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace korvel_util {
namespace {

namespace fs = std::filesystem;

// A target below the start gives the rest of its path with a leading slash, and one outside it
// gives a "../" for each component of the start that is not shared. From "/a/b/c" to "/x/y"
// nothing is shared, so three steps up come before "x/y". Dot components are resolved before the
// two are compared: "/a/./b/../c" counts as "/a/c", which leaves "/d" of "/a/c/d".
TEST(FileOps, RelativePaths) {
  const struct {
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"/a/b", "/a/b/c/d.txt", "/c/d.txt"},
      {"/a/b/", "/a/b/c/d.txt", "/c/d.txt"},
      {"/a/b", "/a/x", "../x"},
      {"/a/b/c", "/x/y", "../../../x/y"},
      {"\\a\\b", "\\a\\b\\c", "/c"},
      {"/a", "/a/./b/../c", "/c"},
      {"/a/./b/../c", "/a/c/d", "/d"},
      // A long-path prefix on one side only: the two are not related.
      {"\\\\?\\a\\b", "/a/b/e", "/a/b/e"},
      // Nothing to relate a relative path to: the target as it is, canonical.
      {"/a", "x/../y", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativePathText(c.from, c.to, true, true), c.expected) << c.from << " -> " << c.to;
    // The start is a folder whatever its flag says.
    EXPECT_EQ(relativePathText(c.from, c.to, false, false), c.expected) << c.from << " -> " << c.to;
  }
}

// Code 0 drops the message and gives an empty element. Codes 1, 3 and 8 have a fixed Error text
// and carry the message in ErrorDetails only, while 9 and 42 put the message in both and get the
// code "unknown".
TEST(FileOps, XmlErrorReplies) {
  const struct {
    int code;
    std::string message;
    std::string expected;
  } cases[] = {
      {0, "ignored", "<XmlError/>"},
      {1, "bad",
       R"(<XmlError Error="Path is invalid." ErrorCode="path_is_invalid" ErrorDetails="bad"/>)"},
      {3, "Access is denied",
       R"(<XmlError Error="Access is denied." ErrorCode="access_is_denied" ErrorDetails="Access is denied"/>)"},
      {8, "x",
       R"(<XmlError Error="Directory not empty." ErrorCode="directory_not_empty" ErrorDetails="x"/>)"},
      {9, "a<b & \"c\"\n   at f(g line 1)",
       R"x(<XmlError Error="a&lt;b &amp; &quot;c&quot;&#10;   at f(g line 1)" ErrorCode="unknown" ErrorDetails="a&lt;b &amp; &quot;c&quot;&#10;   at f(g line 1)"/>)x"},
      {42, std::string("nul\x01", 4),
       "<XmlError Error=\"nul\xEF\xBF\xBD\" ErrorCode=\"unknown\" "
       "ErrorDetails=\"nul\xEF\xBF\xBD\"/>"},
  };
  // A line feed must come out as &#10;, because an XML parser turns a raw one inside an attribute
  // into a space. The byte 0x01 cannot be written in XML 1.0 at all, not even as a reference, so
  // U+FFFD stands in its place.
  for (const auto& c : cases) EXPECT_EQ(xmlErrorReply(c.code, c.message), c.expected) << c.code;
}

// The answer has three values: 1 for a file or folder that is there, 0 for one that is missing,
// and -1 for a failure, with the reason left in the reply. The process id in the folder's name
// keeps test runs at the same time apart.
TEST(FileOps, ExistenceAnswersAndReplies) {
  const fs::path dir = fs::temp_directory_path() / ("kutil-exists-" + std::to_string(getpid()));
  fs::create_directories(dir / "d");
  // The unnamed stream is destroyed at the end of the statement, so the byte is written and the
  // file closed before the first question.
  std::ofstream(dir / "f") << "x";
  std::string reply;
  EXPECT_EQ(internalFileExists((dir / "d").string(), reply), 1);
  EXPECT_EQ(internalFileExists((dir / "f").string(), reply), 1);
  EXPECT_EQ(internalFileExists((dir / "missing").string(), reply), 0);
  EXPECT_EQ(internalFileExists((dir / "missing/below").string(), reply), 0);
  // A file where a folder is expected is a missing path, not an error.
  EXPECT_EQ(internalFileExists((dir / "f/below").string(), reply), 0);
  // Root passes permission checks, so the refusal can be produced only as another user.
  if (geteuid() != 0) {
    fs::permissions(dir / "d", fs::perms::none);
    EXPECT_EQ(internalFileExists((dir / "d/x").string(), reply), -1);
    EXPECT_NE(reply.find("ErrorCode=\"access_is_denied\""), std::string::npos) << reply;
    // The rights must be back before remove_all, which has to open the folder to list it.
    fs::permissions(dir / "d", fs::perms::owner_all);
  }
  fs::remove_all(dir);
}

// A name is tried as it stands and with an extension added: "tool" is found as tool.exe and "old"
// as old.com. The script has execute permission and is still refused, so that permission alone is
// not enough. "folder" leads only to folder.exe, which is a directory.
TEST(FileOps, ExecutableFiles) {
  const fs::path dir = fs::temp_directory_path() / ("kutil-exec-" + std::to_string(getpid()));
  fs::create_directories(dir / "folder.exe");
  fs::copy_file("/bin/true", dir / "prog");
  fs::copy_file("/bin/true", dir / "tool.exe");
  fs::copy_file("/bin/true", dir / "old.com");
  std::ofstream(dir / "script") << "#!/bin/sh\nexit 0\n";
  fs::permissions(dir / "script", fs::perms::owner_all);
  fs::create_symlink(dir / "prog", dir / "link");
  const std::string d = dir.string();
  const struct {
    std::string name;
    bool expected;
  } cases[] = {
      {d + "/prog", true},    {d + "/tool", true},          {d + "/tool.exe", true},
      {d + "/old", true},     {"\"" + d + "/prog\"", true}, {d + "/link", true},
      {d + "/script", false}, {d + "/missing", false},      {d + "/folder", false},
      {"\"\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isExecutableFile(c.name), c.expected) << c.name;
  // An empty name and a quote that is never closed raise an error, whereas a closed pair of quotes
  // around nothing, in the table above, is just not executable.
  for (const std::string& bad : {std::string(), std::string("\""), "\"" + d + "/prog"}) {
    try {
      isExecutableFile(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Wrong file name") << bad;
    }
  }
  fs::remove_all(dir);
}

// The limit is the largest signed 32-bit integer, 2147483647. One more no longer fits, and the
// size is then handed over as decimal digits, up to the largest 64-bit value.
TEST(FileOps, SizesForPhp) {
  const struct {
    std::uint64_t size;
    bool integer;
    const char* digits;
  } cases[] = {{0, true, ""},
               {10, true, ""},
               {2147483647u, true, ""},
               {2147483648u, false, "2147483648"},
               {3221225472u, false, "3221225472"},
               {UINT64_MAX, false, "18446744073709551615"}};
  for (const auto& c : cases) {
    // A new string for each row, so that empty digits show that a size which fits leaves the text
    // alone.
    std::string text;
    EXPECT_EQ(sizeFitsInteger(c.size, text), c.integer) << c.size;
    EXPECT_EQ(text, c.digits) << c.size;
  }
}

}  // namespace
}  // namespace korvel_util
