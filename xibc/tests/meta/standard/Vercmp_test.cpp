/*
 * Runs one table of version pairs through vercmp in both directions and against themselves.
 */
#include "xib/Controller/Vercmp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Xib::Controller::vercmp;

struct Case {
  const char* a;
  const char* b;
  int expected;
};

// Numeric parts compare as numbers, so 1.2 is below 1.10 and 1.01 equals 1.1. The kind of
// separator does not matter, and an extra part makes a version greater.
const Case kCases[] = {
    {"1.0", "1.0", 0},
    {"1.2", "1.10", -1},
    {"1.01", "1.1", 0},
    {"1.0", "1", 1},
    {"1.0-1", "1.0", 1},
    {"1.0-1", "1.0_1", 0},
    {"2.0-beta", "2.0-alpha", 1},
    {"1.9", "1.a", -1},
    {"1.x10", "1.x9", -1},
    {"3000000000", "999", -1},
    {"1..2", "1.0.2", -1},
    {"1.0-0", "1.0", 1},
    {"", "0", -1},
    {"-5", "-3", 1},
    {"+5", "5", 0},
    {"2147483647", "2147483646", 1},
    {"2147483648", "3", -1},  // out of range: compared as texts
    {"1.2.10", "1.2.9", 1},
    {"5.0-3", "5.0-12", -1},
    {"2.1_beta", "2.1_beta2", -1},
    {"1.\xff", "1.a", 1},  // bytes compare unsigned
};

TEST(Vercmp, OrdersTheTable) {
  for (const Case& c : kCases) {
    EXPECT_EQ(vercmp(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// Negating the expected value covers the reverse order without a second table; equal pairs stay 0.
TEST(Vercmp, SwappingNegatesAndSelfIsEqual) {
  for (const Case& c : kCases) {
    EXPECT_EQ(vercmp(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    EXPECT_EQ(vercmp(c.a, c.a), 0) << c.a;
  }
}

}  // namespace
