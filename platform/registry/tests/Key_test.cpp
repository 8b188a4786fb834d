/*
 * Checks Key and the free registry functions against a real directory tree, where a key is a
 * folder and a value is a file inside it. Tests write through one side and look through the other:
 * values set by Key are read back as files, and files or folders made by hand are looked up as
 * keys. The typed getters and setters are compared with raw type and byte data, and failures are
 * matched to exact result codes. Later tests cover name matching, file name encoding, links,
 * concurrent access and file permissions. The fixture's path, readFile, writeFile and exists take
 * paths relative to the test root.
 */
#include "RegistryTestUtil.h"
#include "korvel/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvel {
namespace registry {
namespace {

using testutil::RegistryTest;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Copies by length, so NUL characters inside the string become bytes like the others.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The name is also part of the --gtest_filter string in RefusalsOfTheFileSystemGiveAccessDenied;
// renaming the class without that string would make the nested run match no test.
class KeyTest : public RegistryTest {};

// Each row goes through setValue, is compared with the exact file content, and comes back through
// queryValue with the same type and bytes. The file column therefore pins the on-disk format:
// changing it would change how existing files are read.
TEST_F(KeyTest, ValuesRoundTripAndKeepAReadableFileForm) {
  // Literals only: a table of vectors and strings would need a cleanup path for every
  // partly built row.
  struct Case {
    const char* what;
    std::uint32_t type;
    // A view made with the sv suffix keeps its length, so the NULs that matter here are counted; a
    // plain C string would end at the first one.
    std::string_view data;
    const char* file;
  };
  // The hex form appears where text would lose bytes. "x\r\0" becomes 78 0d 00, "true" without its
  // NUL becomes 74727565, and a DWORD of 2 bytes becomes 0100. Regular data stays readable: the
  // DWORD bytes 01 02 00 00 are little-endian, 1 + 2 * 256 = 513. A list puts each item on its own
  // line, and a list of one empty item uses hex, which keeps it apart from the empty list.
  static constexpr Case cases[] = {
      {"string", REG_SZ, "hello\0"sv, "REG_SZ\nhello\n"},
      {"utf-8 string", REG_SZ,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x9C\x93\0"sv,
       "REG_SZ\nGr\xC3\xBC\xC3\x9F"
       "e \xE2\x9C\x93\n"},
      {"empty string", REG_SZ, "\0"sv, "REG_SZ\n\n"},
      {"string with inner line feed", REG_SZ, "a\nb\0"sv, "REG_SZ\na\nb\n"},
      {"string ending in line feed", REG_SZ, "x\n\0"sv, "REG_SZ\nx\n\n"},
      {"string ending in CR", REG_SZ, "x\r\0"sv, "REG_SZ:hex\n780d00\n"},
      {"string without NUL", REG_SZ, "true"sv, "REG_SZ:hex\n74727565\n"},
      {"string with inner NUL", REG_SZ, "a\0b\0"sv, "REG_SZ:hex\n61006200\n"},
      {"expandable string", REG_EXPAND_SZ, "%SystemRoot%\\x\0"sv,
       "REG_EXPAND_SZ\n%SystemRoot%\\x\n"},
      {"list", REG_MULTI_SZ, "a\0b\0\0"sv, "REG_MULTI_SZ\na\nb\n"},
      {"empty list", REG_MULTI_SZ, "\0"sv, "REG_MULTI_SZ\n"},
      {"list with an empty item", REG_MULTI_SZ, "a\0\0c\0\0"sv, "REG_MULTI_SZ\na\n\nc\n"},
      {"list of one empty item", REG_MULTI_SZ, "\0\0"sv, "REG_MULTI_SZ:hex\n0000\n"},
      {"dword 0", REG_DWORD, "\0\0\0\0"sv, "REG_DWORD\n0\n"},
      {"dword max", REG_DWORD, "\xff\xff\xff\xff"sv, "REG_DWORD\n4294967295\n"},
      {"dword little-endian", REG_DWORD, "\x01\x02\0\0"sv, "REG_DWORD\n513\n"},
      {"dword of 2 bytes", REG_DWORD, "\x01\0"sv, "REG_DWORD:hex\n0100\n"},
      {"dword of 8 bytes", REG_DWORD, "\x01\0\0\0\0\0\0\0"sv, "REG_DWORD:hex\n0100000000000000\n"},
      {"qword max", REG_QWORD, "\xff\xff\xff\xff\xff\xff\xff\xff"sv,
       "REG_QWORD\n18446744073709551615\n"},
      {"binary", REG_BINARY, "\0\x01\xab\xff"sv, "REG_BINARY\n0001abff\n"},
      {"empty binary", REG_BINARY, ""sv, "REG_BINARY\n\n"},
      {"none", REG_NONE, "\x07"sv, "REG_NONE\n07\n"},
  };
  Key key = makeKey("SOFTWARE\\T");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawValue value{c.type, Bytes(c.data.begin(), c.data.end())};
    ASSERT_EQ(key.setValue("v", value), kSuccess);
    EXPECT_EQ(readFile("HKEY_LOCAL_MACHINE/SOFTWARE/T/v"), c.file);
    RawValue back;
    ASSERT_EQ(key.queryValue("v", back), kSuccess);
    EXPECT_EQ(back.type, value.type);
    EXPECT_EQ(back.data, value.data);
  }
}

// Covers the pairs of setter and getter with data of the matching type, plus two writes that have
// to be refused.
TEST_F(KeyTest, TypedSettersAndGettersAgree) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("s", "text"), kSuccess);
  // The third argument replaces the default type of setString; only string types are meant for it,
  // as the refusal of REG_DWORD below shows.
  ASSERT_EQ(key.setString("e", "%TEMP%\\x", REG_EXPAND_SZ), kSuccess);
  ASSERT_EQ(key.setMultiString("m", {"one", "two words", "3"}), kSuccess);
  ASSERT_EQ(key.setDword("d", 0xDEADBEEF), kSuccess);
  ASSERT_EQ(key.setQword("q", 0x0123456789ABCDEFull), kSuccess);
  const std::uint8_t bin[] = {9, 8, 7};
  ASSERT_EQ(key.setBinary("b", bin, sizeof bin), kSuccess);
  EXPECT_EQ(key.setString("x", "y", REG_DWORD), kInvalidParameter);
  // Type 6 has no name in the file format, so the value cannot be written, even with empty data.
  EXPECT_EQ(key.setValue("x", RawValue{6, Bytes{}}), kInvalidParameter);

  std::string s;
  EXPECT_EQ(key.getString("s", s), kSuccess);
  EXPECT_EQ(s, "text");
  // getString also accepts REG_EXPAND_SZ and returns the text as stored: "%TEMP%" is not replaced
  // by the variable's value.
  EXPECT_EQ(key.getString("e", s), kSuccess);
  EXPECT_EQ(s, "%TEMP%\\x");
  std::vector<std::string> m;
  EXPECT_EQ(key.getMultiString("m", m), kSuccess);
  EXPECT_EQ(m, (std::vector<std::string>{"one", "two words", "3"}));
  std::uint32_t d = 0;
  EXPECT_EQ(key.getDword("d", d), kSuccess);
  EXPECT_EQ(d, 0xDEADBEEFu);
  std::uint64_t q = 0;
  EXPECT_EQ(key.getQword("q", q), kSuccess);
  EXPECT_EQ(q, 0x0123456789ABCDEFull);
  RawValue b;
  EXPECT_EQ(key.queryValue("b", b), kSuccess);
  // The cast gives both sides the same unsigned type, so the comparison raises no sign warning.
  EXPECT_EQ(b.type, static_cast<std::uint32_t>(REG_BINARY));
  EXPECT_EQ(b.data, (Bytes{9, 8, 7}));
}

// A getter checks the type before the size. "bin4" holds the four bytes of a DWORD 1 but is
// REG_BINARY, so getDword gives kUnsupportedType; "dw2" and "dw8" have the right type and fail on
// size, with kInvalidData when too short and kMoreData when too long.
TEST_F(KeyTest, TypedGettersRefuseOtherTypesAndSizesAndLeaveTheOutputAlone) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("sz", "5"), kSuccess);
  // The length is passed explicitly because the literal holds NULs and its own closing NUL is not
  // part of the data.
  ASSERT_EQ(key.setBinary("bin4", "\1\0\0\0", 4), kSuccess);
  ASSERT_EQ(key.setValue("dw2", RawValue{REG_DWORD, Bytes{1, 0}}), kSuccess);
  ASSERT_EQ(key.setValue("dw8", RawValue{REG_DWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0}}), kSuccess);
  ASSERT_EQ(key.setDword("dw", 7), kSuccess);
  struct Case {
    const char* name;
    long dword;
    long string;
    long multi;
  };
  const Case cases[] = {
      {"sz", kUnsupportedType, kSuccess, kUnsupportedType},
      {"bin4", kUnsupportedType, kUnsupportedType, kUnsupportedType},
      {"dw2", kInvalidData, kUnsupportedType, kUnsupportedType},
      {"dw8", kMoreData, kUnsupportedType, kUnsupportedType},
      {"dw", kSuccess, kUnsupportedType, kUnsupportedType},
      {"missing", kFileNotFound, kFileNotFound, kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t d = 42;
    EXPECT_EQ(key.getDword(c.name, d), c.dword);
    // Only "dw" succeeds and gives 7; in the other rows the preset 42 must survive, so a caller
    // can keep a default in the variable.
    EXPECT_EQ(d, c.dword == kSuccess ? 7u : 42u);
    std::string s = "preset";
    EXPECT_EQ(key.getString(c.name, s), c.string);
    EXPECT_EQ(s, c.string == kSuccess ? "5" : "preset");
    std::vector<std::string> m{"preset"};
    EXPECT_EQ(key.getMultiString(c.name, m), c.multi);
    // No row holds a REG_MULTI_SZ value, so the preset list has to survive each time.
    EXPECT_EQ(m, std::vector<std::string>{"preset"});
    std::uint64_t q = 1;
    // No row holds a REG_QWORD. Even "dw8", with its eight bytes, is refused because its type is
    // REG_DWORD.
    EXPECT_NE(key.getQword(c.name, q), kSuccess);
    EXPECT_EQ(q, 1u);
  }
}

// The raw bytes are stored as given and the typed getters do the cutting: "ab\0cd\0" reads as
// "ab", and in the list the empty item after "b" ends the result, so "c" is not returned.
TEST_F(KeyTest, StringsEndAtTheirFirstNulAndListsAtTheirFirstEmptyItem) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setValue("nonul", RawValue{REG_SZ, bytes("true")}), kSuccess);
  // The length 6 is needed because a std::string built from the bare literal would stop after
  // "ab".
  ASSERT_EQ(key.setValue("inner", RawValue{REG_SZ, bytes(std::string("ab\0cd\0", 6))}), kSuccess);
  ASSERT_EQ(key.setValue("list", RawValue{REG_MULTI_SZ, bytes(std::string("a\0b\0\0c\0\0", 9))}),
            kSuccess);
  std::string s;
  EXPECT_EQ(key.getString("nonul", s), kSuccess);
  EXPECT_EQ(s, "true");
  EXPECT_EQ(key.getString("inner", s), kSuccess);
  EXPECT_EQ(s, "ab");
  std::vector<std::string> m;
  EXPECT_EQ(key.getMultiString("list", m), kSuccess);
  EXPECT_EQ(m, (std::vector<std::string>{"a", "b"}));
}

// A missing key or value is an ordinary result with its own code, the same for open, delete and
// query. Enumeration differs: on an empty key, index 0 is already past the end and gives
// kNoMoreItems.
TEST_F(KeyTest, MissingKeysAndValuesGiveFileNotFound) {
  Key key = makeKey("SOFTWARE\\T");
  Key other;
  EXPECT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\Nope", View::Wow64_64, other), kFileNotFound);
  EXPECT_FALSE(other.isOpen());
  EXPECT_EQ(Key::open(Hive::Users, "x", View::Wow64_64, other), kFileNotFound);
  EXPECT_EQ(key.openSubkey("a\\b", other), kFileNotFound);
  EXPECT_EQ(key.deleteSubkey("a"), kFileNotFound);
  EXPECT_EQ(key.deleteValue("v"), kFileNotFound);
  RawValue raw;
  EXPECT_EQ(key.queryValue("v", raw), kFileNotFound);
  std::uint32_t type = 0, size = 0;
  // Asking only for type and size, with no buffer, must report a missing value too rather than
  // succeed with size 0.
  EXPECT_EQ(key.queryValue("v", &type, nullptr, &size), kFileNotFound);
  std::string name;
  EXPECT_EQ(key.enumValue(0, name), kNoMoreItems);
  EXPECT_EQ(key.enumSubkey(0, name), kNoMoreItems);
}

// A default-constructed Key is not open, and each call that returns a code gives kInvalidHandle.
// subkeys has no code to return, so its caller sees an empty list, the same as for a key without
// subkeys.
TEST_F(KeyTest, AKeyThatIsNotOpenGivesInvalidHandle) {
  Key key;
  std::string s;
  Key sub;
  EXPECT_EQ(key.getString("v", s), kInvalidHandle);
  EXPECT_EQ(key.setString("v", "x"), kInvalidHandle);
  EXPECT_EQ(key.deleteValue("v"), kInvalidHandle);
  EXPECT_EQ(key.openSubkey("a", sub), kInvalidHandle);
  EXPECT_EQ(key.createSubkey("a", sub), kInvalidHandle);
  EXPECT_EQ(key.deleteSubkey("a"), kInvalidHandle);
  EXPECT_EQ(key.enumValue(0, s), kInvalidHandle);
  EXPECT_TRUE(key.subkeys().empty());
}

// The size parameter goes in as the capacity and comes out as the full length of the value. With 6
// going in, the 7 bytes do not fit: the call gives kMoreData, sets size to 7 and copies nothing.
// With 64 going in it succeeds and lowers size to 7. A null buffer is a pure size query and
// succeeds.
TEST_F(KeyTest, FixedBufferQueryReportsTheNeededSize) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("v", "abcdef"), kSuccess);  // 7 bytes with the NUL
  struct Case {
    bool withBuffer;
    std::uint32_t size;
    long rc;
    std::uint32_t sizeAfter;
  };
  const Case cases[] = {
      {false, 0, kSuccess, 7}, {true, 0, kMoreData, 7}, {true, 6, kMoreData, 7},
      {true, 7, kSuccess, 7},  {true, 64, kSuccess, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[64];
    // The filler shows whether a call touched the buffer: after kMoreData the first byte must
    // still be 'X', so no partial value was copied.
    std::memset(buf, 'X', sizeof buf);
    std::uint32_t type = 0;
    std::uint32_t size = c.size;
    EXPECT_EQ(key.queryValue("v", &type, c.withBuffer ? buf : nullptr, &size), c.rc);
    EXPECT_EQ(size, c.sizeAfter);
    // The type is reported in every row, including those where the data does not fit.
    EXPECT_EQ(type, static_cast<std::uint32_t>(REG_SZ));
    if (c.rc == kSuccess && c.withBuffer) {
      EXPECT_EQ(std::string(buf, 7), std::string("abcdef\0", 7));
    } else {
      EXPECT_EQ(buf[0], 'X');
    }
  }
  char buf[8];
  // Without a size pointer the capacity of the buffer is unknown, so the call is refused.
  EXPECT_EQ(key.queryValue("v", nullptr, buf, nullptr), kInvalidParameter);
}

// Lookup ignores case, while the spelling used first stays on disk and is what enumeration
// returns.
TEST_F(KeyTest, KeyAndValueNamesMatchWhateverTheirCase) {
  Key made = makeKey("SOFTWARE\\Korvel\\Zem Config\\Config");
  ASSERT_EQ(made.setString("LmMutex", "m1"), kSuccess);
  Key key;
  // This path differs in case from the one created and also mixes both separators, "/" and "\".
  ASSERT_EQ(
      Key::open(Hive::LocalMachine, "software/KORVEL\\zem config\\CONFIG", View::Wow64_64, key),
      kSuccess);
  EXPECT_EQ(key.directory(), made.directory());
  std::string s;
  EXPECT_EQ(key.getString("lmmutex", s), kSuccess);
  EXPECT_EQ(s, "m1");
  // Writing under another case replaces the value and keeps its first spelling.
  ASSERT_EQ(key.setString("LMMUTEX", "m2"), kSuccess);
  // A single entry shows that the second write did not add another file beside "LmMutex".
  EXPECT_EQ(key.valueNames(), std::vector<std::string>{"LmMutex"});
  EXPECT_EQ(key.getString("lmMUTEX", s), kSuccess);
  EXPECT_EQ(s, "m2");
  // Creating under another case reuses the key.
  Key again;
  ASSERT_EQ(Key::create(Hive::LocalMachine, "SOFTWARE\\korvel\\ZEM CONFIG", View::Wow64_64, again),
            kSuccess);
  // Finding "Config" below the key proves that create returned the existing folder; a newly made
  // one would be empty.
  EXPECT_EQ(again.subkeys(), std::vector<std::string>{"Config"});
  EXPECT_EQ(key.deleteValue("LMmutex"), kSuccess);
  EXPECT_TRUE(key.valueNames().empty());
  ASSERT_EQ(again.deleteSubkey("CONFIG"), kSuccess);
  EXPECT_TRUE(again.subkeys().empty());
}

// The folders are written directly, without Key, and even the hive folder is in lower case, so the
// match by case has to start at the hive and not just below it.
TEST_F(KeyTest, DirectoriesMadeByHandAreFoundCaseInsensitively) {
  writeFile("hkey_local_machine/Software/Korvel/lmmutex", "REG_SZ\nabc\n");
  std::string s;
  EXPECT_EQ(readString(Hive::LocalMachine, "SOFTWARE\\KORVEL", "LMMUTEX", s, View::Wow64_64),
            kSuccess);
  EXPECT_EQ(s, "abc");
}

// Each component of a key path is the folder of that exact spelling when there is one (also
// when another spelling is there too), else the first other spelling in byte order; a value
// file of the spelling asked for does not stand in for a folder.
TEST_F(KeyTest, TheSpellingAskedForWinsAtEachDepthAndTheFirstOtherOneElsewhere) {
  // "K" and "k" lie side by side, each with its own subfolders, so the folder chosen at one depth
  // decides what can be found at the next.
  for (const char* dir : {"HKEY_LOCAL_MACHINE/SOFTWARE/K/Sub", "HKEY_LOCAL_MACHINE/SOFTWARE/K/sub",
                          "HKEY_LOCAL_MACHINE/SOFTWARE/k/SUB", "HKEY_LOCAL_MACHINE/SOFTWARE/k/x/y",
                          "HKEY_LOCAL_MACHINE/SOFTWARE/File/deep"}) {
    std::filesystem::create_directories(path(dir));
  }
  // A value file named like a subkey, beside the folder of another spelling.
  writeFile("HKEY_LOCAL_MACHINE/SOFTWARE/k/file", "REG_SZ\nv\n");
  writeFile("HKEY_LOCAL_MACHINE/SOFTWARE/k/FILE/deep/.keep", "");
  // A folder reached through a link counts as the folder it names, and keeps the link's name.
  std::filesystem::create_directory_symlink(path("HKEY_LOCAL_MACHINE/SOFTWARE/k/x"),
                                            path("HKEY_LOCAL_MACHINE/SOFTWARE/Link"));
  // In "SOFTWARE\K\SUB" the folder K has no exact SUB, and "Sub" comes before "sub" because 'S'
  // (0x53) sorts below 's' (0x73). In "software\k\Sub" the exact "k" is taken first and holds only
  // "SUB"; the lookup does not go back to K, although K has an exact "Sub".
  const struct {
    const char* key;
    const char* directory;  // below the root; empty for no key
  } cases[] = {
      {"SOFTWARE\\K\\Sub", "HKEY_LOCAL_MACHINE/SOFTWARE/K/Sub"},
      {"SOFTWARE\\K\\sub", "HKEY_LOCAL_MACHINE/SOFTWARE/K/sub"},
      {"SOFTWARE\\K\\SUB", "HKEY_LOCAL_MACHINE/SOFTWARE/K/Sub"},
      {"software\\k\\Sub", "HKEY_LOCAL_MACHINE/SOFTWARE/k/SUB"},
      {"SOFTWARE\\k\\X\\Y", "HKEY_LOCAL_MACHINE/SOFTWARE/k/x/y"},
      {"SOFTWARE\\k\\file\\deep", "HKEY_LOCAL_MACHINE/SOFTWARE/k/FILE/deep"},
      {"SOFTWARE\\FILE\\deep", "HKEY_LOCAL_MACHINE/SOFTWARE/File/deep"},
      {"SOFTWARE\\Link\\y", "HKEY_LOCAL_MACHINE/SOFTWARE/Link/y"},
      {"SOFTWARE\\LINK\\Y", "HKEY_LOCAL_MACHINE/SOFTWARE/Link/y"},
      {"SOFTWARE\\K\\Sub\\none", ""},
  };
  for (const auto& c : cases) {
    Key key;
    const long rc = Key::open(Hive::LocalMachine, c.key, View::Wow64_64, key);
    // An empty directory marks a path without a key; it is only opened, since creating it would
    // add the folder.
    if (*c.directory == '\0') {
      EXPECT_EQ(rc, kFileNotFound) << c.key;
      continue;
    }
    ASSERT_EQ(rc, kSuccess) << c.key;
    EXPECT_EQ(key.directory(), path(c.directory)) << c.key;
    // Creating it finds the same folder and makes nothing.
    Key made = makeKey(c.key);
    EXPECT_EQ(made.directory(), path(c.directory)) << c.key;
  }
  // These are spellings that were asked for but exist only in another case; a folder here would
  // mean that open or create had made a duplicate.
  EXPECT_FALSE(exists("HKEY_LOCAL_MACHINE/SOFTWARE/k/Sub"));
  EXPECT_FALSE(exists("HKEY_LOCAL_MACHINE/SOFTWARE/k/X"));
}

// Names are ordered without regard to case: "a1" comes before "b" and "B2" after it, whereas byte
// order would put "B2" ahead of "a1". The empty name is a value like the others and sorts first.
TEST_F(KeyTest, EnumerationIsInCaseInsensitiveNameOrder) {
  Key key = makeKey("SOFTWARE\\T");
  for (const char* name : {"b", "A", "c", "", "B2", "a1"})
    ASSERT_EQ(key.setDword(name, 1), kSuccess);
  for (const char* name : {"Zeta", "alpha", "Beta"}) {
    Key sub;
    ASSERT_EQ(key.createSubkey(name, sub), kSuccess);
  }
  // Neither a temporary file nor a subkey is a value; neither a value nor a file is a subkey.
  writeFile("HKEY_LOCAL_MACHINE/SOFTWARE/T/.korvel-tmp-abcdef", "REG_SZ\nx\n");
  const std::vector<std::string> values = {"", "A", "a1", "b", "B2", "c"};
  const std::vector<std::string> subkeys = {"alpha", "Beta", "Zeta"};
  EXPECT_EQ(key.valueNames(), values);
  EXPECT_EQ(key.subkeys(), subkeys);
  std::vector<std::string> seen;
  std::string name;
  // The limit of 100 ends the loop if the enumeration never reports its end, so the test fails on
  // the comparison instead of hanging.
  for (std::uint32_t i = 0; key.enumValue(i, name) == kSuccess && i < 100; ++i)
    seen.push_back(name);
  EXPECT_EQ(seen, values);
  seen.clear();
  for (std::uint32_t i = 0; key.enumSubkey(i, name) == kSuccess && i < 100; ++i)
    seen.push_back(name);
  EXPECT_EQ(seen, subkeys);
  // There are six values, with indexes 0 to 5, so 6 is the first index past the end; for the three
  // subkeys it is 3.
  EXPECT_EQ(key.enumValue(6, name), kNoMoreItems);
  EXPECT_EQ(key.enumSubkey(3, name), kNoMoreItems);
}

// The encoding must be reversible and keep names apart. The empty name is stored as "@", so a
// value really named "@" becomes "%40", while "a@b" needs no change. "%" itself is escaped, so the
// name "%5C" becomes "%255C" and cannot be mistaken for an encoded backslash. Only a leading dot
// is escaped, as in "%2E.", because files beginning with "." are not taken for values.
TEST_F(KeyTest, ValueNamesAreStoredAsSafeFileNames) {
  struct Case {
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"lmmutex", "lmmutex"}, {"", "@"},
      {"@", "%40"},           {"a\\b", "a%5Cb"},
      {"..", "%2E."},         {".hidden", "%2Ehidden"},
      {"50%", "50%25"},       {"with space", "with space"},
      {"%5C", "%255C"},       {"a@b", "a@b"},
  };
  Key key = makeKey("SOFTWARE\\T");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(key.setString(c.name, "v:" + c.name), kSuccess);
    EXPECT_TRUE(exists("HKEY_LOCAL_MACHINE/SOFTWARE/T/" + c.file));
    std::string s;
    EXPECT_EQ(key.getString(c.name, s), kSuccess);
    EXPECT_EQ(s, "v:" + c.name);
  }
  std::vector<std::string> names = key.valueNames();
  // Two names that shared one file would make the list shorter than the table.
  EXPECT_EQ(names.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << c.name;
  }
  // Nothing was written beside the key.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("HKEY_LOCAL_MACHINE/SOFTWARE")),
                          std::filesystem::directory_iterator()),
            1);
}

// Key paths may not contain "." or ".." components, a leading separator or a NUL; the whole path
// is refused with kInvalidParameter, whether or not its result would still lie inside the root.
// The check holds for the calls that take a path from the hive as well as for those that start at
// an open key.
TEST_F(KeyTest, NamesThatWouldLeaveTheRootAreRefused) {
  Key key = makeKey("SOFTWARE\\T");
  const std::string badPaths[] = {"..",
                                  "a\\..\\..",
                                  "../../escaped",
                                  ".",
                                  "a/./b",
                                  "\\SOFTWARE\\T",
                                  "/tmp/escaped",
                                  std::string("a\0b", 3),
                                  "SOFTWARE\\..\\..\\..\\escaped"};
  for (const std::string& p : badPaths) {
    SCOPED_TRACE(p);
    Key out;
    EXPECT_EQ(Key::open(Hive::LocalMachine, p, View::Wow64_64, out), kInvalidParameter);
    EXPECT_EQ(Key::create(Hive::LocalMachine, p, View::Wow64_64, out), kInvalidParameter);
    EXPECT_EQ(key.openSubkey(p, out), kInvalidParameter);
    EXPECT_EQ(key.createSubkey(p, out), kInvalidParameter);
    EXPECT_EQ(key.deleteSubkey(p), kInvalidParameter);
    EXPECT_FALSE(keyExists(Hive::LocalMachine, p));
    // keyDirectory returns a path and no code, so an empty string stands for the refusal.
    EXPECT_EQ(keyDirectory(Hive::LocalMachine, p, View::Wow64_64), "");
  }
  // Value names follow other rules than key paths: "/" is refused, while a backslash is allowed
  // and gets encoded. The 300 characters are more than the 255 bytes that common Linux file
  // systems accept for a name.
  const std::string badValues[] = {"a/b", "../x", "/etc/passwd", std::string("a\0b", 3),
                                   std::string(300, 'n')};
  for (const std::string& v : badValues) {
    SCOPED_TRACE(v);
    EXPECT_EQ(key.setString(v, "x"), kInvalidParameter);
    std::string s;
    EXPECT_EQ(key.getString(v, s), kInvalidParameter);
    EXPECT_EQ(key.deleteValue(v), kInvalidParameter);
  }
  // For openSubkey the empty path means the key itself; deleting must not follow that reading, or
  // the call would remove the open key.
  EXPECT_EQ(key.deleteSubkey(""), kInvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path() / "escaped"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escaped"));
}

// Doubled and trailing separators, of either kind, drop out: "SOFTWARE\\A//B\" gives the
// components SOFTWARE, A and B. Only a leading separator is an error.
TEST_F(KeyTest, EmptyInnerComponentsAreIgnored) {
  Key made = makeKey("SOFTWARE\\A\\B");
  Key key;
  ASSERT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\\\A//B\\", View::Wow64_64, key), kSuccess);
  EXPECT_EQ(key.directory(), made.directory());
  Key same;
  ASSERT_EQ(key.openSubkey("", same), kSuccess);
  EXPECT_EQ(same.directory(), made.directory());
}

// Deletion is recursive but removes a link as an entry of its own. If it followed the link, the
// values of "Outside" would be lost with the tree.
TEST_F(KeyTest, DeletingASubkeyRemovesItsTreeButNotWhatALinkPointsTo) {
  Key key = makeKey("SOFTWARE\\T");
  Key deep;
  ASSERT_EQ(key.createSubkey("a\\b\\c", deep), kSuccess);
  ASSERT_EQ(deep.setString("v", "x"), kSuccess);
  Key outside = makeKey("SOFTWARE\\Outside");
  ASSERT_EQ(outside.setString("keep", "me"), kSuccess);
  std::filesystem::create_directory_symlink(outside.directory(),
                                            path("HKEY_LOCAL_MACHINE/SOFTWARE/T/a/link"));
  ASSERT_EQ(key.deleteSubkey("A"), kSuccess);
  EXPECT_TRUE(key.subkeys().empty());
  std::string s;
  EXPECT_EQ(outside.getString("keep", s), kSuccess);
  // The open key below the deleted one now refuses writes as a deleted key.
  EXPECT_EQ(deep.setString("v", "y"), kKeyDeleted);
  EXPECT_EQ(deep.getString("v", s), kFileNotFound);
}

// Subkeys and values are entries of the same folder, so one name can be a file or a directory but
// not both. Whichever comes first keeps the name, and the other call gives kCantWrite.
TEST_F(KeyTest, ASubkeyAndAValueCannotShareAName) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("name", "x"), kSuccess);
  Key sub;
  EXPECT_EQ(key.createSubkey("name", sub), kCantWrite);
  // The path already fails at its first component, which is a value file and cannot hold a folder.
  EXPECT_EQ(key.createSubkey("name\\deeper", sub), kCantWrite);
  ASSERT_EQ(key.createSubkey("sub", sub), kSuccess);
  EXPECT_EQ(key.setString("sub", "x"), kCantWrite);
  std::string s;
  // A folder under the asked name counts as no value, not as a read error.
  EXPECT_EQ(key.getString("sub", s), kFileNotFound);
  EXPECT_EQ(key.getString("name", s), kSuccess);
}

// Depends on the atomic replacement of the value file: a reader gets either the old or the new
// content. The two texts differ in both letter and length, so a cut or mixed read equals neither
// of them.
TEST_F(KeyTest, ReadersNeverSeeAHalfWrittenValue) {
  Key key = makeKey("SOFTWARE\\T");
  const std::string first(20000, 'a');
  const std::string second(30000, 'b');
  ASSERT_EQ(key.setString("big", first), kSuccess);
  // Written by the writer thread and read by the loop below, hence atomic.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) key.setString("big", i % 2 ? first : second);
    done = true;
  });
  int reads = 0, bad = 0;
  Key reader;
  // The reader opens its own Key, so the two threads share only the files and not an object.
  ASSERT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\T", View::Wow64_64, reader), kSuccess);
  // The loop ends when the writer has finished its 100 writes, or after 100000 reads at the
  // latest.
  for (; !done && reads < 100000; ++reads) {
    std::string s;
    if (reader.getString("big", s) != kSuccess || (s != first && s != second)) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.directory()),
                          std::filesystem::directory_iterator()),
            1);
}

// Replacing a value puts a new file in place of the old one, so the mode has to be carried over.
// Otherwise a value restricted to 0600 would become readable to others at its next write.
TEST_F(KeyTest, AnOverwrittenValueKeepsItsFileMode) {
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("secret", "a"), kSuccess);
  const std::string file = path("HKEY_LOCAL_MACHINE/SOFTWARE/T/secret");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(key.setString("secret", "b"), kSuccess);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeyTest, RefusalsOfTheFileSystemGiveAccessDenied) {
  // The nested run has the user ID 65534, so it passes over this branch and executes the real
  // checks below; the root run only judges its outcome.
  if (::geteuid() == 0) {
    // Root passes every permission check: run this case again as an unprivileged account.
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop privileges";
    // The link names the running test binary, which is started again for this one test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A report the unprivileged run can write, to tell a passed run from one that ran nothing.
    std::string reportDir = (std::filesystem::temp_directory_path() / "korvel-reg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&reportDir[0]), nullptr);
    // mkdtemp makes the folder accessible to its owner alone, here root, so it has to be opened up
    // before the other account can write its report.
    ASSERT_EQ(::chmod(reportDir.c_str(), 0777), 0);
    const std::string report = reportDir + "/report.json";
    EXPECT_EQ(
        testutil::runProgram({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                              "--gtest_filter=KeyTest.RefusalsOfTheFileSystemGiveAccessDenied",
                              "--gtest_output=json:" + report}),
        0);
    std::ifstream in(report);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(reportDir);
    // The exit code 0 is not enough, because a filter that matches nothing also ends with 0. The
    // report must show exactly one test, without failures and neither disabled nor skipped.
    EXPECT_NE(json.find("\"tests\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"failures\": 0,"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"disabled\": 1"), std::string::npos) << json;
    EXPECT_EQ(json.find("SKIPPED"), std::string::npos) << json;
    return;
  }
  Key key = makeKey("SOFTWARE\\T");
  ASSERT_EQ(key.setString("v", "x"), kSuccess);
  Key locked;
  ASSERT_EQ(key.createSubkey("locked", locked), kSuccess);
  ASSERT_EQ(::chmod(path("HKEY_LOCAL_MACHINE/SOFTWARE/T/v").c_str(), 0), 0);
  ASSERT_EQ(::chmod(locked.directory().c_str(), 0), 0);
  std::string s;
  EXPECT_EQ(key.getString("v", s), kAccessDenied);
  Key out;
  EXPECT_EQ(key.openSubkey("locked", out), kAccessDenied);
  // The existence checks return a plain bool, so a key or value that cannot be accessed looks the
  // same as one that is missing.
  EXPECT_FALSE(keyExists(Hive::LocalMachine, "SOFTWARE\\T\\locked", View::Wow64_64));
  EXPECT_FALSE(valueExists(Hive::LocalMachine, "SOFTWARE\\T", "v", View::Wow64_64));
  // Mode 0555 takes away the right to create entries, which a new value needs. The modes are set
  // back at the end, because entries cannot be removed from a folder without write permission.
  ASSERT_EQ(::chmod(key.directory().c_str(), 0555), 0);
  EXPECT_EQ(key.setString("w", "x"), kAccessDenied);
  ::chmod(key.directory().c_str(), 0755);
  ::chmod(locked.directory().c_str(), 0755);
}

}  // namespace
}  // namespace registry
}  // namespace korvel
