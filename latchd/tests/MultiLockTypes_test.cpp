/*
 * Pins the texts of lock types and lock results, and the dump keys of the types, to their numeric
 * values, so that reordering either enum fails here. Numbers outside an enum must give a fixed
 * text, and no dump key.
 */
#include "latchd/MultiLockTypes.h"

#include "latchd/LockManagerResult.h"

#include <gtest/gtest.h>

#include <string>

namespace latchd {

namespace {

TEST(MultiLockTypesText, LogTextAndDumpKey) {
  const struct {
    int32_t value;
    const char* text;
    // Null where the value has no dump key. PR and EX are dumped as "read" and "write", not by
    // their short names.
    const char* key;
  } cases[] = {
      {0, "concurrent read", "CR"}, {1, "concurrent write", "CW"}, {2, "protected read", "read"},
      {3, "exclusive", "write"},    {4, "undefined", nullptr},     {-1, "undefined", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.text, multiLockTypeToString(MultiLockTypes(c.value))) << c.value;
    if (c.key)
      EXPECT_STREQ(c.key, multiLockTypeDumpKey(MultiLockTypes(c.value)));
    else
      EXPECT_EQ(nullptr, multiLockTypeDumpKey(MultiLockTypes(c.value)));
  }
}

TEST(LockManagerResultText, EveryValue) {
  const char* texts[] = {"Available",      "Locked on read", "Locked on write", "Locked",
                         "Already locked", "Cannot lock",    "Unlocked",        "Not locked",
                         "Deadlock",       "Invalid query"};
  // The array index is the enum value, so the order of the texts is part of the check.
  for (int32_t v = 0; v < 10; ++v)
    EXPECT_STREQ(texts[v], resultToString(LockManagerResult(v))) << v;
  for (int32_t v : {10, -1, 1000, INT32_MIN})
    EXPECT_STREQ("Undefined", resultToString(LockManagerResult(v))) << v;
}

}  // namespace

}  // namespace latchd
