/*
 * Checks how string buffers keep a text in two forms: the UTF-8 value the caller reads and the
 * bytes bound for an ODBC driver, either narrow UTF-8 or wide UTF-16. A handle made from another
 * handle shares its body, so a test can act through a DBVStr and inspect the result through a
 * base_buffer. Text enters by assignment, or by a fetch that fills the bound memory and is then
 * synchronised into the value; both paths check capacity. A refused operation raises an error and
 * leaves the earlier value in place. The last tests cover blank-insensitive comparison and the
 * choice of a buffer from a type code.
 */
#include "rdbms/Buffer_t.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "rdbms/getBufferByMeta.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using rdbms::base_buffer;
using rdbms::DBStr;
using rdbms::DBVStr;
using rdbms::STR_BINDING_NARROW;
using rdbms::STR_BINDING_WIDE;
using sqlweave_test::failureOf;

const char* const kCapacity = "CharArray error: requested size exceeds the array capacity.";
const char* const kToUnicode = "Failed to convert char to Unicode.";

// One character each of 1, 2, 3 and 4 UTF-8 bytes; the last takes two UTF-16 units.
const std::string kA = "a";
const std::string kE = "\xC3\xA9";              // U+00E9
const std::string kEuro = "\xE2\x82\xAC";       // U+20AC
const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600

// The data length is in bytes, so half of it is the number of UTF-16 units. The buffer must
// already be bound wide, since nothing here checks the binding before the cast.
std::u16string boundUtf16(const base_buffer& buffer) {
  const auto* units = static_cast<const char16_t*>(buffer.getDataPtr());
  return std::u16string(units, static_cast<std::size_t>(buffer.getDataLength() / 2));
}

// Takes the bytes by the reported length and not up to a NUL, so a wrong length shows up in the
// comparison.
std::string boundUtf8(const base_buffer& buffer) {
  return std::string(static_cast<const char*>(buffer.getDataPtr()),
                     static_cast<std::size_t>(buffer.getDataLength()));
}

// One store attempt. A non-null failure selects the refusal checks and leaves expected unused;
// otherwise expected is the UTF-8 value including any padding.
struct StoreCase {
  bool fixed;  // DBStr, else DBVStr
  rdbms::StrBinding_t binding;
  unsigned capacity;
  std::string input;
  std::string expected;  // empty with a failure
  const char* failure;   // nullptr when stored
};

TEST(StringBufferTest, PaddingTruncationAndCapacityByBinding) {
  const auto N = STR_BINDING_NARROW;
  const auto W = STR_BINDING_WIDE;
  // A narrow DBVStr(3) takes three U+1F600 (3 characters, 12 bytes) but refuses two of them plus
  // "aa" (4 characters, only 10 bytes). Bound wide, two U+1F600 already need 4 units. For a narrow
  // DBStr(3), "a" plus the euro sign is 4 bytes; a cut at 3 would split the euro sign, so only "a"
  // stays and two blanks fill the rest. A wide DBStr pads by UTF-8 bytes too: U+00E9 gets one
  // blank, not two.
  const StoreCase cases[] = {
      // Variable length, never padded or cut: narrow capacity in characters as the server
      // counts them (code points), wide capacity in UTF-16 units.
      {false, N, 3, "abc", "abc", nullptr},
      {false, N, 3, kE + kE + kEuro, kE + kE + kEuro, nullptr},
      {false, N, 3, kSmile + kA, kSmile + kA, nullptr},
      {false, N, 3, "abcd", "", kCapacity},
      {false, N, 3, kSmile + kSmile + kSmile, kSmile + kSmile + kSmile, nullptr},
      {false, N, 3, kSmile + kSmile + kA + kA, "", kCapacity},
      {false, N, 3, "", "", nullptr},
      {false, W, 3, "abc", "abc", nullptr},
      {false, W, 3, kE + kE + kEuro, kE + kE + kEuro, nullptr},
      {false, W, 3, kSmile + kA, kSmile + kA, nullptr},
      {false, W, 3, "abcd", "", kToUnicode},
      {false, W, 3, kSmile + kSmile, "", kToUnicode},
      {false, W, 3, "", "", nullptr},
      // Fixed length: padded with blanks or cut to the column size in bytes, never inside a
      // character.
      {true, N, 3, "ab", "ab ", nullptr},
      {true, N, 3, "abcd", "abc", nullptr},
      {true, N, 3, "", "   ", nullptr},
      {true, N, 3, kE, kE + " ", nullptr},
      {true, N, 3, kA + kE, kA + kE, nullptr},
      {true, N, 3, "ab" + kE, "ab ", nullptr},
      {true, N, 3, kEuro, kEuro, nullptr},
      {true, N, 3, kA + kEuro, kA + "  ", nullptr},
      {true, N, 3, kSmile, "   ", nullptr},
      {true, N, 4, kSmile + kA, kSmile, nullptr},
      {true, W, 3, "ab", "ab ", nullptr},
      {true, W, 3, "abcd", "abc", nullptr},
      {true, W, 3, kE, kE + " ", nullptr},
      {true, W, 3, "ab" + kE, "ab ", nullptr},
      {true, W, 3, kEuro, kEuro, nullptr},
      {true, W, 4, kSmile + kA, kSmile, nullptr},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE((c.fixed ? "DBStr(" : "DBVStr(") + std::to_string(c.capacity) +
                 (c.binding == W ? ") wide <- '" : ") narrow <- '") + c.input + "'");
    base_buffer buffer = c.fixed ? base_buffer(DBStr(c.capacity)) : base_buffer(DBVStr(c.capacity));
    // The view shares the body of buffer, so the binding set through it is visible through buffer
    // below. A DBVStr handle over a DBStr body does not change the body's rules: the fixed-length
    // rows still come out padded.
    DBVStr view(buffer);
    view.setBindingType(c.binding);
    EXPECT_EQ(c.binding == W ? SQL_C_WCHAR : SQL_C_CHAR, buffer.sqlValueType());
    EXPECT_EQ(c.binding == W ? SQL_WVARCHAR : SQL_VARCHAR, buffer.parameterType());
    // Wide room is 2 bytes a unit plus a 2-byte terminator, narrow room 4 bytes a character plus
    // 1: capacity 3 gives 8 and 13 bytes.
    EXPECT_EQ(c.binding == W ? 2 * c.capacity + 2 : 4 * c.capacity + 1,
              static_cast<unsigned>(buffer.bufferSize()));

    if (c.failure) {
      // Seeds a known value, because a null buffer could not show whether the refusal kept the old
      // content.
      view = "z";
      const SQLLEN before = *buffer.getStrLen_or_IndPtr();
      const std::string previous = view.value();
      EXPECT_EQ(c.failure, failureOf([&] { view = c.input; }));
      // A refused value leaves the previous one, in both forms.
      EXPECT_EQ(previous, view.value());
      EXPECT_EQ(before, *buffer.getStrLen_or_IndPtr());
      if (c.binding == W) {
        // Only the first unit is compared, so the check would also hold for a body that pads "z"
        // with blanks.
        EXPECT_EQ(u"z", boundUtf16(buffer).substr(0, 1));
      } else {
        EXPECT_EQ(previous, boundUtf8(buffer));
      }
      // A buffer that never held a value must stay null after a refusal, not turn into an empty
      // text.
      DBVStr fresh = c.fixed ? DBVStr(base_buffer(DBStr(c.capacity))) : DBVStr(c.capacity);
      fresh.setBindingType(c.binding);
      EXPECT_EQ(c.failure, failureOf([&] { fresh = c.input; }));
      EXPECT_TRUE(fresh.IsNull());
      continue;
    }
    view = c.input;
    EXPECT_FALSE(buffer.IsNull());
    EXPECT_EQ(c.expected, view.value());
    EXPECT_STREQ(c.expected.c_str(), view.str());
    if (c.binding == W) {
      const std::u16string wide = boundUtf16(buffer);
      EXPECT_EQ(static_cast<SQLLEN>(wide.size() * 2), buffer.getDataLength());
      // The bound units read back as the value.
      DBVStr echo(c.capacity);
      // echo is variable-length even for the fixed-length rows, so blanks in its value can only
      // come from the bound units.
      echo.setBindingType(W);
      sqlweave_test::fetchInto(echo, wide.data(), buffer.getDataLength());
      EXPECT_EQ(c.expected, echo.value());
    } else {
      EXPECT_EQ(c.expected, boundUtf8(buffer));
    }
  }
}

TEST(StringBufferTest, MadeFromATextOrACapacity) {
  // Capacity comes from the text: 5 for "hello" and 0 for the empty text, whose narrow room is
  // then 4 * 0 + 1 = 1 byte. An empty text is a value, not null.
  const DBVStr hello(std::string("hello"));
  EXPECT_FALSE(hello.IsNull());
  EXPECT_EQ(5u, hello.columnSize());
  EXPECT_STREQ("hello", hello.str());
  EXPECT_EQ(1, hello.getRDBMSType());

  const DBVStr empty(std::string(""));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(0u, empty.columnSize());
  EXPECT_EQ(0, empty.getDataLength());
  EXPECT_EQ(1, empty.bufferSize());

  const DBVStr unset(10);
  EXPECT_TRUE(unset.IsNull());
  // A buffer made from a capacity alone starts null, and reading it raises an error instead of
  // yielding an empty string.
  EXPECT_EQ("Error: null value fetch.", failureOf([&] { (void)unset.value(); }));
  EXPECT_EQ("Error: null value fetch.", failureOf([&] { (void)unset.str(); }));

  // A fixed-length buffer made from a text holds it unpadded.
  const DBStr fixed(std::string("ab"));
  EXPECT_EQ("ab", fixed.value());
  EXPECT_EQ(2u, fixed.columnSize());

  // The type of the body is checked when a string handle is built over an existing buffer, so an
  // integer body is rejected at construction and not on first use.
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { DBVStr wrong{rdbms::Buffer_t<int, int>(1)}; }));
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { DBStr wrong{rdbms::Buffer_t<int, int>(1)}; }));
}

TEST(StringBufferTest, ChangingTheBindingRebuildsTheBoundForm) {
  DBVStr buffer(4);
  buffer.setBindingType(STR_BINDING_WIDE);
  EXPECT_TRUE(buffer.IsNull());
  buffer.setBindingType(STR_BINDING_NARROW);
  EXPECT_TRUE(buffer.IsNull());

  buffer = kE + kSmile;
  // U+00E9 takes 2 bytes and U+1F600 takes 4, so 6 in UTF-8. As UTF-16 they take 1 and 2 units,
  // again 6 bytes, so the length alone does not tell the two forms apart.
  EXPECT_EQ(6, buffer.getDataLength());
  buffer.setBindingType(STR_BINDING_WIDE);
  EXPECT_EQ(6, buffer.getDataLength());
  EXPECT_EQ(u"\u00E9\U0001F600", boundUtf16(buffer));
  EXPECT_EQ(10, buffer.bufferSize());

  // Setting the binding that is already in force must not move the memory, or an address taken
  // earlier for binding would no longer be the buffer's.
  const void* bound = buffer.getDataPtr();
  buffer.setBindingType(STR_BINDING_WIDE);
  EXPECT_EQ(bound, buffer.getDataPtr());
  EXPECT_EQ(kE + kSmile, buffer.value());
}

TEST(StringBufferTest, DriverMemoryAndFetchedValues) {
  DBVStr narrow(3);
  // Any byte count up to the capacity, including the terminator's byte.
  EXPECT_NE(nullptr, narrow.getMemoryOfNBytes(5));
  EXPECT_NE(nullptr, narrow.getMemoryOfNBytes(static_cast<SQLULEN>(narrow.bufferSize())));
  // Capacity 3 gives a block of 13 bytes, so this asks for 17.
  EXPECT_EQ(kCapacity, failureOf([&] { narrow.getMemoryOfNBytes(narrow.bufferSize() + 4); }));

  const std::string text = kE + kEuro + kA;
  sqlweave_test::fetchInto(narrow, text.data(), static_cast<SQLLEN>(text.size()));
  EXPECT_EQ(text, narrow.value());
  // size() counts characters: the text is 2 + 3 + 1 = 6 bytes but 3 characters.
  EXPECT_EQ(3u, narrow.size());

  // A length the block cannot hold is refused before anything is read.
  *narrow.getStrLen_or_IndPtr() = narrow.bufferSize() + 100;
  // The indicator now says 113 for a 13-byte block. The error leaves the value readable, while
  // SQL_NULL_DATA below is a regular indicator that makes the buffer null.
  EXPECT_EQ(kCapacity, failureOf([&] { narrow.syncValues(true); }));
  EXPECT_EQ(text, narrow.value());
  *narrow.getStrLen_or_IndPtr() = SQL_NULL_DATA;
  narrow.syncValues(true);
  EXPECT_TRUE(narrow.IsNull());

  DBVStr wide(4);
  wide.setBindingType(STR_BINDING_WIDE);
  // 9 bytes would fit the 10-byte block; the request fails only because a UTF-16 unit takes 2
  // bytes.
  EXPECT_EQ(
      "Error: getMemoryOfNBytes cannot provide the required memory (odd amount of bytes "
      "has been requested for 16-bit data).",
      failureOf([&] { wide.getMemoryOfNBytes(9); }));
  const std::u16string units = u"h\u20AC\U0001F600";
  sqlweave_test::fetchInto(wide, units.data(), static_cast<SQLLEN>(units.size() * 2));
  EXPECT_EQ("h" + kEuro + kSmile, wide.value());
  *wide.getStrLen_or_IndPtr() = 2 * 5;
  // 10 bytes equal the whole block, yet they make 5 units for a capacity of 4: the last two bytes
  // belong to the terminator.
  EXPECT_EQ(kCapacity, failureOf([&] { wide.syncValues(true); }));
  EXPECT_EQ("h" + kEuro + kSmile, wide.value());

  // An unpaired surrogate from the driver is refused (IllFormedTextIsRefusedBothWays).
  const char16_t lone[] = {u'a', 0xD800};
  // The array has no terminator, so sizeof gives exactly its 4 data bytes.
  EXPECT_EQ("Failed to convert Unicode to char.",
            failureOf([&] { sqlweave_test::fetchInto(wide, lone, sizeof lone); }));
  EXPECT_EQ("h" + kEuro + kSmile, wide.value());
}

// Fetched narrow text is counted in characters whatever its length and wherever its multi-byte
// characters fall against the counter's eight-byte steps; more characters than the capacity
// are refused even when their bytes fit the block.
TEST(StringBufferTest, FetchedNarrowTextCountsItsCharacters) {
  // 100 euro signs are 300 bytes. With "abc" appended, the longest row has 303 bytes and 103
  // characters, within the 480 bytes a DBVStr(120) has for text.
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += kEuro;
  const struct {
    std::string text;
    std::size_t characters;
  } cases[] = {
      {"", 0},
      {"abcdefg", 7},
      {"abcdefgh", 8},
      {"abcdefghi", 9},
      {"abcdef" + kSmile, 7},
      {kE + kE + kE + kE, 4},
      {"abcdefg" + kE + "h", 9},
      {kEuro + kEuro + kEuro + kA + kSmile + "xyz" + kE, 9},
      {euros + "abc", 103},
      // Past the last eight-byte step: characters wholly or partly in the bytes counted before.
      {"abcdefghi" + kSmile, 10},
      {kSmile + kSmile + kSmile, 3},
      {kA + kEuro + kEuro + kEuro + kEuro, 5},
      {kE + kE + kE + kE + kE + kE + kE, 7},
      {"abcdefg" + kEuro + kSmile + "z", 10},
      {"abcdefghijklmno", 15},
  };
  for (const auto& c : cases) {
    DBVStr buffer(120);
    sqlweave_test::fetchInto(buffer, c.text.data(), static_cast<SQLLEN>(c.text.size()));
    EXPECT_EQ(c.text, buffer.value());
    EXPECT_EQ(c.characters, buffer.size()) << c.text;
    // One character fewer than the text, but at least 1. For "abcdefg" that is 6 characters or 24
    // bytes, so its 7 bytes fit and only the count can refuse it. Three U+1F600 need 12 bytes
    // where capacity 2 offers 8, so that row skips the check.
    DBVStr tight(static_cast<unsigned>(c.characters == 0 ? 1 : c.characters - 1));
    // (Only text that fits the tighter block's bytes: the driver would cut longer text.)
    if (c.characters > 1 && c.text.size() <= (c.characters - 1) * 4) {
      EXPECT_EQ(kCapacity, failureOf([&] {
                  sqlweave_test::fetchInto(tight, c.text.data(),
                                           static_cast<SQLLEN>(c.text.size()));
                }))
          << c.text;
    }
  }
}

// Text that is not well-formed would reach the driver as other text than the caller sees
// (replacement characters): it is refused, and the buffer keeps what it held.
TEST(StringBufferTest, IllFormedTextIsRefusedBothWays) {
  const std::string illFormed[] = {
      "\xFF",              // never a UTF-8 byte
      "ab\xC3",            // sequence cut short at the end
      "\xC3(",             // lead byte without its continuation
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
  };
  for (bool fixed : {false, true}) {
    for (const std::string& text : illFormed) {
      SCOPED_TRACE(std::string(fixed ? "DBStr" : "DBVStr") + " <- " +
                   ::testing::PrintToString(text));
      base_buffer buffer = fixed ? base_buffer(DBStr(8)) : base_buffer(DBVStr(8));
      DBVStr view(buffer);
      // Bound wide, an assignment has to convert to UTF-16, and that conversion rejects the
      // ill-formed bytes. A narrow buffer takes them as they are.
      view.setBindingType(STR_BINDING_WIDE);
      view = "kept";
      // Taken before the refusal so that the driver's form can be compared as well as the value.
      // For DBStr(8) it is "kept" followed by four blanks.
      const std::u16string bound = boundUtf16(buffer);
      EXPECT_EQ(kToUnicode, failureOf([&] { view = text; }));
      EXPECT_EQ(fixed ? "kept    " : "kept", view.value());
      EXPECT_EQ(bound, boundUtf16(buffer));
      EXPECT_EQ(static_cast<SQLLEN>(bound.size() * 2), buffer.getDataLength());

      // Stored narrow (bytes pass unchanged), the text cannot be bound wide later either;
      // the buffer stays narrow with its value.
      DBVStr narrow(8);
      narrow = text;
      // Rebinding converts the stored bytes, so it can fail after the assignment succeeded. Type,
      // value and bytes must then stay narrow together; a buffer that reported wide over narrow
      // bytes would hand the driver garbage.
      EXPECT_EQ(kToUnicode, failureOf([&] { narrow.setBindingType(STR_BINDING_WIDE); }));
      EXPECT_EQ(SQL_C_CHAR, narrow.sqlValueType());
      EXPECT_EQ(text, narrow.value());
      EXPECT_EQ(text, boundUtf8(narrow));
    }
  }

  const std::u16string unpaired[] = {
      std::u16string(1, char16_t(0xD800)),                // high surrogate alone
      u"x" + std::u16string(1, char16_t(0xDC00)) + u"y",  // low surrogate alone
      std::u16string(1, char16_t(0xDBFF)) + u"z",         // high followed by no low
      std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800)),  // reversed
  };
  for (const std::u16string& units : unpaired) {
    DBVStr wide(8);
    wide.setBindingType(STR_BINDING_WIDE);
    wide = "before";
    EXPECT_EQ("Failed to convert Unicode to char.", failureOf([&] {
                sqlweave_test::fetchInto(wide, units.data(), static_cast<SQLLEN>(units.size() * 2));
              }));
    EXPECT_EQ("before", wide.value());
  }
  // A proper pair still reads back.
  DBVStr wide(8);
  wide.setBindingType(STR_BINDING_WIDE);
  const std::u16string pair = u"\U0001F600";
  // The pair is two units, 4 bytes, and decodes to a single character.
  sqlweave_test::fetchInto(wide, pair.data(), static_cast<SQLLEN>(pair.size() * 2));
  EXPECT_EQ(kSmile, wide.value());
}

// After padding, fixed holds "ab ". With a fixed-length left side trailing blanks do not count, so
// it equals "ab". With a variable-length left side the texts are compared exactly, and "ab" sorts
// before the longer "ab ". Swapping the operands can therefore change the result.
TEST(StringBufferTest, ComparisonFollowsTheLeftBody) {
  DBStr fixed(3);
  fixed = "ab";
  const DBVStr varying(std::string("ab"));
  EXPECT_TRUE(fixed == varying);
  EXPECT_FALSE(varying == fixed);
  EXPECT_TRUE(varying < fixed);
  EXPECT_FALSE(fixed < varying);

  const DBVStr null1(2), null2(5);
  // Nulls are equal whatever their capacities, and a null sorts before a value.
  EXPECT_TRUE(null1 == null2);
  EXPECT_FALSE(null1 < null2);
  EXPECT_TRUE(null1 < varying);
  EXPECT_FALSE(varying < null1);
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { (void)(varying == rdbms::Buffer_t<int, int>(1)); }));
}

TEST(StringBufferTest, CloneKeepsClassBindingAndValue) {
  DBStr fixed(4);
  fixed.setBindingType(STR_BINDING_WIDE);
  fixed = kEuro;
  // The euro sign fills 3 of the 4 bytes, hence one blank. The padded "xy" shows that the copy is
  // still fixed-length, and the unchanged original shows that clone() makes a separate body, where
  // a handle built directly from another shares it.
  DBStr copy(fixed.clone());
  EXPECT_EQ(kEuro + " ", copy.value());
  EXPECT_EQ(SQL_C_WCHAR, copy.sqlValueType());
  copy = "xy";
  EXPECT_EQ("xy  ", copy.value());
  EXPECT_EQ(kEuro + " ", fixed.value());

  const DBVStr null(3);
  EXPECT_TRUE(null.clone().IsNull());
}

TEST(StringBufferTest, AssignmentAcrossBindingsCopiesTheText) {
  const DBVStr narrow(kE + kSmile);
  DBVStr wide(4);
  wide.setBindingType(STR_BINDING_WIDE);
  // assign() carries the text over and converts it to the target's own form; the target keeps its
  // binding. The text needs 3 units of the 4 available.
  wide.assign(narrow);
  EXPECT_EQ(kE + kSmile, wide.value());
  EXPECT_EQ(u"\u00E9\U0001F600", boundUtf16(wide));

  DBVStr back(4);
  back.assign(wide);
  EXPECT_EQ(kE + kSmile, back.value());
  EXPECT_EQ(kE + kSmile, boundUtf8(back));

  // Same binding: the bytes are copied.
  DBVStr same(10);
  same.assign(narrow);
  EXPECT_EQ(kE + kSmile, same.value());
  // Assigning a null makes the target null, even though it held a value.
  same.assign(DBVStr(2));
  EXPECT_TRUE(same.IsNull());
}

TEST(StringBufferTest, BuffersConvertOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // Each thread has its own buffers and a text of its own length, so a conversion that shared
      // state between threads could show up as a wrong value.
      const std::string text = std::string(static_cast<std::size_t>(t + 1), 'a') + kE + kSmile;
      DBVStr buffer(16);
      buffer.setBindingType(STR_BINDING_WIDE);
      DBVStr echo(16);
      echo.setBindingType(STR_BINDING_WIDE);
      for (int i = 0; i < kRounds; ++i) {
        buffer = text;
        echo.assign(buffer);
        // Mismatches are only counted here; the assertion runs on the main thread after the joins.
        if (echo.value() != text) wrong.fetch_add(1);
      }
    });
  }
  // Joining comes before the counter is read, and destroying a std::thread that is still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

// Stores the text reversed behind a '#', so the stored form is visible.
class ReversingEncrypter : public rdbms::Encrypter_t {
 public:
  // The length is set before the copy so that out covers the bytes written. "abc" becomes "#cba",
  // one byte longer than the text.
  void encrypt(const std::string& plain, rdbms::CharArray<unsigned char, 1>& out) const override {
    const std::string stored = "#" + std::string(plain.rbegin(), plain.rend());
    out.setLength(static_cast<std::uint32_t>(stored.size()));
    std::memcpy(out.data(), stored.data(), stored.size());
  }
  // Reading "#cba" backwards gives "abc#", and stopping one short of rend() drops the '#'. The
  // input must hold at least that one byte.
  void decrypt(const rdbms::CharArray<unsigned char, 1>& in, std::string& plain) const override {
    const std::string stored(reinterpret_cast<const char*>(in.data()), in.length());
    plain.assign(stored.rbegin(), stored.rend() - 1);
  }
};

TEST(StringBufferTest, EncryptedBufferBindsTheStoredForm) {
  // Declared before the buffers that are given its address, so it is destroyed after them.
  const ReversingEncrypter encrypter;
  DBVStr buffer(6, &encrypter);
  EXPECT_TRUE(buffer.IsNull());
  // With an encrypter the capacity counts stored bytes: 6 plus a terminator, not 4 bytes a
  // character.
  EXPECT_EQ(7, buffer.bufferSize());
  buffer = "abc";
  EXPECT_EQ("abc", buffer.value());
  EXPECT_EQ("#cba", boundUtf8(buffer));
  buffer.setBindingType(STR_BINDING_WIDE);  // ignored
  EXPECT_EQ(SQL_C_CHAR, buffer.sqlValueType());

  // A fetch delivers the stored form, and value() and the comparison below work on the decrypted
  // text.
  sqlweave_test::fetchInto(buffer, "#zyx", 4);
  EXPECT_EQ("xyz", buffer.value());
  EXPECT_TRUE(buffer == DBVStr(std::string("xyz")));

  EXPECT_EQ(kCapacity, failureOf([&] { buffer = "abcdefg"; }));
  EXPECT_EQ("xyz", buffer.value());

  // A clone of an empty column takes the same values as the column.
  DBVStr copy(DBVStr(6, &encrypter).clone());
  // "hello" becomes 6 stored bytes and fills the capacity exactly.
  copy = "hello";
  EXPECT_EQ("#olleh", boundUtf8(copy));

  // Plain and encrypted buffers exchange values, not bytes.
  DBVStr plain(6);
  plain.assign(buffer);
  EXPECT_EQ("xyz", plain.value());
  EXPECT_EQ("xyz", boundUtf8(plain));
}

TEST(CompareFixedStringsTest, TrailingBlanksDoNotCount) {
  // A blank inside the text still counts: "a b" sorts before "ab" because ' ' is less than 'b'. A
  // tab is not a blank, so "ab\t" stays greater than "ab". A null pointer with length 0 compares
  // here as an empty text would.
  const struct {
    const char* a;
    unsigned aLength;
    const char* b;
    unsigned bLength;
    int sign;
  } cases[] = {
      {"ab  ", 4, "ab", 2, 0},  {"ab", 2, "ab  ", 4, 0}, {nullptr, 0, nullptr, 0, 0},
      {nullptr, 0, "a", 1, -1}, {"a", 1, nullptr, 0, 1}, {"ab", 2, "abc", 3, -1},
      {"abc", 3, "ab", 2, 1},   {"a b", 3, "ab", 2, -1}, {"", 0, "   ", 3, 0},
      {"ab\t", 3, "ab", 2, 1},
  };
  for (const auto& c : cases) {
    // Building a std::string from a null pointer is undefined, so null operands are replaced in
    // the trace.
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + "|" + (c.b ? c.b : "(null)"));
    const int result = rdbms::compareFixedStrings(c.a, c.aLength, c.b, c.bLength);
    // Only the sign of the result is compared, so its magnitude is free to vary.
    EXPECT_EQ(c.sign, (result > 0) - (result < 0));
  }
}

TEST(GetBufferByMetaTest, ChoosesTheBufferOfTheTypeCode) {
  const struct {
    int code;
    rdbms::DBType reported;
  } cases[] = {
      {1, rdbms::DBT_VARCHAR},     {2, rdbms::DBT_DOUBLE},  {3, rdbms::DBT_INTEGER},
      {4, rdbms::DBT_DOUBLE},      {5, rdbms::DBT_VARCHAR}, {16, rdbms::DBT_BIGINT},
      {85, rdbms::DBT_BINARY},     {95, rdbms::DBT_BINARY}, {96, rdbms::DBT_VARCHAR},
      {100, rdbms::DBT_TIMESTAMP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The buffer reports the kind it stores, which can differ from the code asked for: 1, 5 and 96
    // report DBT_VARCHAR, 85 and 95 report DBT_BINARY.
    const base_buffer buffer = rdbms::getBufferByMeta(c.code, 8, false, "col", nullptr);
    EXPECT_EQ(c.reported, buffer.getRDBMSType());
    EXPECT_TRUE(buffer.IsNull());
    if (c.reported == rdbms::DBT_VARCHAR) {
      EXPECT_EQ(8u, buffer.columnSize());
      EXPECT_EQ(SQL_C_CHAR, buffer.sqlValueType());
    }
  }
  // The encryption flag without an encrypter is accepted for code 5, whereas code 1 with the same
  // flag fails below.
  DBStr fixed(rdbms::getBufferByMeta(5, 4, true, "col", nullptr));
  fixed = "a";
  EXPECT_EQ("a   ", fixed.value());

  EXPECT_EQ("Unsupported database type: 86",
            failureOf([] { rdbms::getBufferByMeta(86, 8, false, "col", nullptr); }));
  EXPECT_EQ(
      "The varchar attribute [secret] is declared as encrypted but no encrypter is "
      "provided.",
      failureOf([] { rdbms::getBufferByMeta(1, 8, true, "secret", nullptr); }));

  const ReversingEncrypter encrypter;
  DBVStr encrypted(rdbms::getBufferByMeta(1, 8, true, "secret", &encrypter));
  encrypted = "ab";
  EXPECT_EQ("#ba", boundUtf8(encrypted));
  // Passing an encrypter is not enough: with the flag false the text is stored plain.
  DBVStr notEncrypted(rdbms::getBufferByMeta(1, 8, false, "open", &encrypter));
  notEncrypted = "ab";
  EXPECT_EQ("ab", boundUtf8(notEncrypted));
}

}  // namespace
