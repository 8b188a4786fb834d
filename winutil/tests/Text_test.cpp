/*
 * Checks the text helpers: code page and UTF-16 conversion, printf-style formatting, splitting,
 * version comparison, Base64 reading and GUID text. Most tests compare literal input with the
 * exact expected bytes, often in tables. Malformed text is expected to be replaced or skipped, and
 * failed formatting to return a fixed message, whereas an unsupported code page raises an
 * exception.
 */
#include "winutil/Text.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace winutil {
namespace {

TEST(cstrWstr, EmptyStaysEmptyForEveryCodePage) {
  // Empty text returns before the code page matters: 1252 is accepted here, although cstr raises
  // for it below when there is text.
  for (std::uint32_t cp : {CP_ACP, CP_UTF8, CP_US_ASCII, 1252u}) {
    EXPECT_EQ(cstr("", cp), "");
    EXPECT_EQ(wstr("", cp), "");
  }
}

TEST(cstrWstr, Utf8RoundTripAndReplacement) {
  // Holds sequences of two, three and four bytes, so each multi-byte length makes the round trip.
  const std::string text = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(cstr(wstr(text, CP_UTF8), CP_UTF8), text);
  EXPECT_EQ(cstr(text, CP_ACP), text);
  // One U+FFFD stands for each broken sequence: E6 97 is a valid start cut short and gives one,
  // while A0 cannot follow ED, so ED A0 80 gives three. The literals are split because a hex
  // escape would swallow a following "b".
  const struct {
    const char* in;
    const char* out;
  } bad[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xE6\x97"
       "x",
       "\xEF\xBF\xBD"
       "x"},  // one U+FFFD per broken sequence
  };
  for (const auto& c : bad) {
    EXPECT_EQ(wstr(c.in, CP_UTF8), c.out) << c.in;
    EXPECT_FALSE(isValidUtf8(c.in));
  }
  // The explicit length keeps the embedded NUL, which a plain literal would turn into the end of
  // the string.
  EXPECT_EQ(std::string("a\0b", 3), wstr(std::string("a\0b", 3), CP_UTF8)) << "NUL kept";
}

TEST(cstrWstr, AsciiAndUnknownCodePages) {
  // On the way out the two bytes of one character become a single "?", while on the way in a byte
  // above 127 becomes U+FFFD.
  EXPECT_EQ(cstr("caf\xC3\xA9", CP_US_ASCII), "caf?");
  EXPECT_EQ(wstr("caf\xE9", CP_US_ASCII), "caf\xEF\xBF\xBD");
  try {
    cstr("x", 1252);
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), 87u);
    ASSERT_EQ(e.locations().size(), 1u);
    EXPECT_EQ(e.locations()[0].function, "cstr");
  }
  EXPECT_THROW(wstr("x", 866), vosexception);
}

TEST(Utf16, RoundTripSurrogatesAndLoneHalves) {
  const std::string text = "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::u16string wide = toUtf16(text);
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(wide, (std::u16string{u'A', 0xE9, 0x65E5, 0xD83D, 0xDE00}));
  EXPECT_EQ(fromUtf16(wide), text);
  EXPECT_EQ(fromUtf16(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(fromUtf16(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(vaformat, BufferBoundaries) {
  EXPECT_EQ(formatString("%s", std::string(99, 'x').c_str()), std::string(99, 'x'));
  EXPECT_EQ(formatString("%s", std::string(100, 'y').c_str()), std::string(100, 'y'));
  // The width comes from the argument, so 7 is padded with zeros to 6553599 characters. One
  // character more returns the error text instead of raising.
  EXPECT_EQ(formatString("%0*d", 6553599, 7).size(), 6553599u);
  EXPECT_EQ(formatString("%0*d", 6553600, 7), "Error on try call vaformat");
  // The zero character ends the result, so "cd" is lost.
  EXPECT_EQ(formatString("ab%ccd", 0), "ab");
  EXPECT_EQ(formatString("%d-%s-%lu", -3, "z", 12ul), "-3-z-12");
}

TEST(vaformat, FormatterFailureIsTheErrorText) {
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};  // not encodable
  EXPECT_EQ(formatString("%ls", bad), "Error on try call vaformat");
}

TEST(split, Pieces) {
  EXPECT_EQ(split("a;;b;", ";"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(split("", ";").empty());
  // The second argument is a set of characters, and either one separates.
  EXPECT_EQ(split("a\\b/c", "\\/"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split("abc", ";"), (std::vector<std::string>{"abc"}));
}

TEST(splitString, EmptyFieldCounts) {
  struct Case {
    const char* text;
    unsigned count;
    std::vector<std::string> pieces;
  };
  // With 0, empty fields vanish. With 1, the leading and middle ones are kept, but the final "$"
  // adds none. With 2, three leading "$" leave one empty piece.
  const Case cases[] = {
      {"$a$$b$", 0, {"a", "b"}}, {"$a$$b$", 1, {"", "a", "", "b"}},
      {"$$$a", 2, {"", "a"}},    {"", 1, {}},
      {"abc", 0, {"abc"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    EXPECT_EQ(splitString(out, c.text, "$", c.count), !c.pieces.empty()) << c.text;
    EXPECT_EQ(out, c.pieces) << c.text << " " << c.count;
  }
  // The result tells whether the vector holds anything after the call, so it is true here although
  // the empty text adds nothing.
  std::vector<std::string> kept{"x"};
  EXPECT_TRUE(splitString(kept, "", "$", 0)) << "appends to what is there";
}

TEST(compareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Parts compare as numbers, so 2 is below 10, and when all shared parts are equal the longer
  // version wins. Text without digits counts as 0, "5x.1" counts as 5, and a number too large for
  // an int is held at 2147483647.
  const Case cases[] = {
      {"10.2", "10.10", -1},  {"10.10", "10.2", 1}, {"1.0", "1.0", 0},
      {"1", "1.0", -1},       {"1.0", "1", 1},      {"", "0", 0},
      {"abc", "0", 0},        {" 2", "+2", 0},      {"-1", "0", -1},
      {"1.2.3", "1.2.4", -1}, {"5x.1", "5", 0},     {"99999999999", "2147483647", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace winutil

namespace winutil {
namespace {

TEST(decodeBase64Text, LenientReading) {
  auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
  EXPECT_EQ(text(decodeBase64Text("aGVsbG8=")), "hello");
  EXPECT_EQ(text(decodeBase64Text("aGVs\r\nbG8")), "hello");
  EXPECT_EQ(text(decodeBase64Text(" a G V s b G 8 = = ")), "hello");
  // Q and R are 010000 and 010001: the first eight bits make "A" and the last four are dropped. A
  // single Q has only six bits and yields no byte.
  EXPECT_EQ(text(decodeBase64Text("QR")), "A") << "left-over bits are dropped";
  EXPECT_EQ(text(decodeBase64Text("QUI")), "AB");
  EXPECT_TRUE(decodeBase64Text("Q").empty());
  EXPECT_TRUE(decodeBase64Text("").empty());
  EXPECT_TRUE(decodeBase64Text("!!==").empty());
}

TEST(createGuidString, LowerCaseWithoutBraces) {
  const std::string a = createGuidString(true), b = newGuidString(false);
  // 32 hex digits and four dashes; the assertion stops the test before the loop would index text
  // of another length.
  ASSERT_EQ(a.size(), 36u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
  }
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace winutil
