/*
 * Checks that Binary acts as a plain value whose resizing, ordering and copying depend on its
 * bytes alone.
 */
#include "platform/Binary.h"

#include <gtest/gtest.h>

namespace {

using Platform::Types::Binary;

TEST(Binary, ResizeKeepsPrefixAndZeroesGrowth) {
  const char bytes[] = {'a', 'b', 'c'};
  Binary b(bytes, 3);
  b.resize(5);
  EXPECT_EQ(b.size(), 5u);
  EXPECT_EQ(b.writablePtr()[2], 'c');
  EXPECT_EQ(b.writablePtr()[4], 0);
  b.resize(1);
  EXPECT_EQ(b, Binary("a", 1));
}

TEST(Binary, ComparesByContent) {
  EXPECT_EQ(Binary(), Binary(0));
  EXPECT_NE(Binary("a", 1), Binary("b", 1));
  EXPECT_LT(Binary("a", 1), Binary("ab", 2));
  // A prefix sorts first, so no bytes come before a single zero byte.
  EXPECT_LT(Binary(), Binary("\0", 1));
  EXPECT_FALSE(Binary("b", 1) < Binary("ab", 2));
  // An empty buffer returns the address of its spare member.
  EXPECT_NE(Binary().writablePtr(), nullptr);
}

TEST(Binary, CopyIsIndependent) {
  Binary a("xy", 2);
  Binary b = a;
  b.writablePtr()[0] = 'z';
  EXPECT_EQ(a, Binary("xy", 2));
}

}  // namespace
