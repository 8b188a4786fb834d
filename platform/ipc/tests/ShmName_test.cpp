/*
 * Runs a table of names through posixObjectName, covering prefixes, dot names, the empty remainder
 * and escaped characters.
 */
#include "korvel/ipc/ShmName.h"

#include <gtest/gtest.h>

namespace {

TEST(ShmName, PrefixesGoAndEveryPathCharacterIsEscaped) {
  const struct {
    const char* name;
    const char* posix;
  } cases[] = {
      {"Global\\SharedLockManagerStorage_v2", "/SharedLockManagerStorage_v2"},
      {"Local\\x", "/x"},
      {"x", "/x"},
      {"a/b\\c%", "/a%2Fb%5Cc%25"},
      {"Global\\..", "/%2E%2E"},
      {"Global\\.", "/%2E"},
      {"Global\\", "/%"},
      {"Global\\Local\\x", "/Local%5Cx"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.posix, korvel::ipc::posixObjectName(c.name)) << c.name;
  // The explicit length of 3 keeps the NUL; built from the literal alone, the string would end
  // after "a".
  EXPECT_EQ("/a%00b", korvel::ipc::posixObjectName(std::string("a\0b", 3)));
}

}  // namespace
