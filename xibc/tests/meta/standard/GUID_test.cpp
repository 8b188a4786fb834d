/*
 * Checks that generated identifiers are distinct, lower case and of the hyphenated 36-character
 * form, and that the validator accepts this form in either case and nothing around it. Generated
 * values feed the validator, so the two must agree.
 */
#include "xib/Controller/GUID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

TEST(GUID, CreatesDistinctLowerCaseIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = createGUID();
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t p = 0; p < id.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(id[p], '-') << id;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[p])) && !std::isupper(id[p])) << id;
      }
    }
    EXPECT_TRUE(isValidGUID(id)) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST(GUID, AcceptsOnlyTheBareThirtySixCharacterForm) {
  const std::string id = createGUID();
  std::string upper = id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::string noHyphen = id;
  // Swaps a hyphen for a valid hex digit, so only the position can give it away.
  noHyphen[8] = 'a';

  // The text with a NUL appended is 37 characters long, so the check has to go by the string's
  // size, not by its C string.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {id, true},
      {upper, true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"{" + id + "}", false},
      {id.substr(1), false},
      {id + "0", false},
      {id.substr(0, 35) + "g", false},
      {noHyphen, false},
      {std::string(id).replace(8, 1, " "), false},
      {"", false},
      {id + std::string(1, '\0'), false},
      {"0000000000000000000000000000000000000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidGUID(c.text), c.valid) << '"' << c.text << '"';
}

}  // namespace
