/*
 * Checks a calendar time value: its text forms, its construction from file times and timespecs,
 * its ordering and the current local time. File times count 100 ns steps from the start of 1601,
 * and the conversions are compared through toString, so they also rely on the formatting being
 * right.
 */
#include "winutil/VDateTime.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>

namespace winutil {
namespace {

// Takes plain ints to spare callers the casts. Nothing checks the ranges, and dayOfWeek keeps the
// value the constructor gave it.
VDateTime make(int y, int mo, int d, int h, int mi, int s, int ms) {
  VDateTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

TEST(VDateTime, Formats) {
  // Single-digit fields show the padding: 7 ms must print as 007.
  const VDateTime t = make(2016, 3, 7, 9, 5, 4, 7);
  EXPECT_EQ(t.toString("/"), "2016/03/07 09:05:04.007");
  EXPECT_EQ(t.toString("-"), "2016-03-07 09:05:04.007");
  EXPECT_EQ(t.toString(""), "20160307 09:05:04.007");
  EXPECT_EQ(t.toShortString("/"), "2016/03/07 09:05:04");
  EXPECT_EQ(t.toDateStamp(), "20160307");
  EXPECT_EQ(t.format("/"), t.toString("/"));
  EXPECT_EQ(t.formatDate(), "20160307");
  EXPECT_EQ(logFilePrefix("korvel_util"), "korvellog_korvel_util");
  EXPECT_EQ(logFileBaseName("xib"), "korvellog_xib");
}

TEST(VDateTime, FromFileTimeInUtc) {
  // In the third row, 12345678 steps are 1.2345678 s, which is cut to 01.234. Weekdays count from
  // Sunday as 0. The last row is the largest value accepted, and one more raises below.
  const struct {
    std::uint64_t fileTime;
    const char* text;
    int dayOfWeek;
  } cases[] = {
      {0, "1601/01/01 00:00:00.000", 1},
      {116444736000000000ULL, "1970/01/01 00:00:00.000", 4},
      {116444736000000000ULL + 17091648000000000ULL + 12345678ULL, "2024/02/29 00:00:01.234", 4},
      {116444736000000000ULL + 21474836470000000ULL, "2038/01/19 03:14:07.000", 2},
      {0x7FFFFFFFFFFFFFFFULL, "30828/09/14 02:48:05.477", 4},
  };
  for (const auto& c : cases) {
    const VDateTime t(c.fileTime);
    EXPECT_EQ(t.toString("/"), c.text) << c.fileTime;
    EXPECT_EQ(t.dayOfWeek, c.dayOfWeek) << c.fileTime;
  }
  try {
    VDateTime(0x8000000000000000ULL);
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), 87u);
    EXPECT_EQ(e.locations().at(0).function, "VDateTime::VDateTime");
    EXPECT_NE(e.message().find(" at FileTimeToSystemTime"), std::string::npos);
  }
}

TEST(VDateTime, FileTimeOfATimespecRoundTrips) {
  // The 7000000 ns are 7 ms, or 70000 steps of a file time. Passing false to fromTimespec gives
  // the same UTC result.
  const timespec when{1457341504, 7000000};
  EXPECT_EQ(VDateTime(VDateTime::fileTimeFromTimespec(when)).toString("/"),
            "2016/03/07 09:05:04.007");
  EXPECT_EQ(VDateTime::fromTimespec(when, false).toString("/"), "2016/03/07 09:05:04.007");
}

TEST(VDateTime, CompareIgnoresTheDayOfWeek) {
  VDateTime a = make(2016, 3, 7, 9, 5, 4, 7);
  VDateTime b = a;
  b.dayOfWeek = 6;
  EXPECT_EQ(a.compare(b), 0);
  EXPECT_TRUE(a == b);
  // Each row raises one field, from the year down to the milliseconds, and where lower fields
  // follow they are smaller than in a. So 2017/01/01 must beat 2016/03/07 on the year alone.
  const VDateTime later[] = {make(2017, 1, 1, 0, 0, 0, 0), make(2016, 4, 1, 0, 0, 0, 0),
                             make(2016, 3, 8, 0, 0, 0, 0), make(2016, 3, 7, 10, 0, 0, 0),
                             make(2016, 3, 7, 9, 6, 0, 0), make(2016, 3, 7, 9, 5, 5, 0),
                             make(2016, 3, 7, 9, 5, 4, 8)};
  for (const VDateTime& l : later) {
    EXPECT_EQ(a.compare(l), -1) << l.toString("/");
    EXPECT_EQ(l.compare(a), 1) << l.toString("/");
    EXPECT_TRUE(a < l);
  }
}

TEST(VDateTime, NowIsLocalTime) {
  // Only the year is compared with this earlier reading, as smaller fields can move on between the
  // two calls.
  const time_t before = time(nullptr);
  const VDateTime t = VDateTime::now();
  struct tm parts {};
  localtime_r(&before, &parts);
  EXPECT_EQ(t.year, parts.tm_year + 1900);
  EXPECT_LT(t.milliseconds, 1000);
  EXPECT_LT(t.dayOfWeek, 7);
}

}  // namespace
}  // namespace winutil
