/*
 * Checks the textual form of UUIDs in both directions: generated texts must have the version 4
 * layout and survive parsing and formatting, and hand-written texts must be accepted or refused as
 * listed.
 */
#include "korvel/crypto/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using korvel::crypto::Uuid;

TEST(UuidTest, RandomUuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = korvel::crypto::randomUuidText();
    ASSERT_EQ(36u, text.size());
    // Position 14 opens the third group and holds the version; position 19 opens the fourth, where
    // the variant bits 10xx allow only 8, 9, a or b.
    EXPECT_EQ('4', text[14]) << text;
    EXPECT_NE(std::string::npos, std::string("89ab").find(text[19])) << text;
    for (char c : text) EXPECT_TRUE(c == '-' || (std::isxdigit(c) && !std::isupper(c))) << text;
    Uuid parsed;
    ASSERT_TRUE(korvel::crypto::parseUuid(text.data(), text.size(), parsed));
    EXPECT_EQ(text, korvel::crypto::uuidText(parsed));
    seen.insert(text);
  }
  EXPECT_EQ(1000u, seen.size());
}

TEST(UuidTest, Parse) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"00000000-0000-0000-0000-000000000000", true},
      {"0123ABCD-ef01-4567-89AB-cdef01234567", true},
      {"{0123abcd-ef01-4567-89ab-cdef01234567}", false},
      {"0123abcd-ef01-4567-89ab-cdef0123456", false},
      {"0123abcd-ef01-4567-89ab-cdef012345678", false},
      {"0123abcdef01-4567-89ab-cdef012345678", false},
      {"0123abcd-ef01-4567-89ab-cdef0123456g", false},
      {std::string("0123abcd-ef01-4567-89ab-cdef0123456\0", 36), false},
      {" 123abcd-ef01-4567-89ab-cdef01234567", false},
  };
  for (const auto& c : cases) {
    Uuid uuid{};
    // A marker in the first byte shows that a refused text leaves that byte of the output
    // untouched.
    uuid[0] = 0x5a;
    EXPECT_EQ(c.valid, korvel::crypto::parseUuid(c.text.data(), c.text.size(), uuid)) << c.text;
    if (c.valid) {
      // Parsing takes either case but formatting writes lower case, so the input is lowered before
      // comparing.
      std::string lower = c.text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
      EXPECT_EQ(lower, korvel::crypto::uuidText(uuid));
    } else {
      EXPECT_EQ(0x5a, uuid[0]);
    }
  }
}

}  // namespace
