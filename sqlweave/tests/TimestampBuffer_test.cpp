/*
 * Checks the conversion between seconds since 1970-01-01 and the ODBC timestamp structure a driver
 * reads and writes. Assigning seconds fills the fields, and a fetch turns the fields back into
 * seconds. Either direction can refuse its input, with the limits set by a calendar running from
 * 1400 to 9999, and a refusal leaves the earlier seconds in place. Nulls, comparison, cloning and
 * assignment between buffers are covered at the end.
 */
#include "rdbms/Buffer_t.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <stdexcept>

namespace {

using rdbms::TimestampBuffer;
using sqlweave_test::failureOf;

// The casts check nothing, so impossible dates can be built on purpose. In ODBC the fraction is in
// billionths of a second: 500000000 is half a second.
TIMESTAMP_STRUCT fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        unsigned fraction = 0) {
  TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(year);
  ts.month = static_cast<SQLUSMALLINT>(month);
  ts.day = static_cast<SQLUSMALLINT>(day);
  ts.hour = static_cast<SQLUSMALLINT>(hour);
  ts.minute = static_cast<SQLUSMALLINT>(minute);
  ts.second = static_cast<SQLUSMALLINT>(second);
  ts.fraction = fraction;
  return ts;
}

// What the seconds of a fetched structure come out as.
long long fetched(const TIMESTAMP_STRUCT& ts) {
  // A refused structure makes fetchInto throw, so no value is returned for it.
  TimestampBuffer buffer;
  sqlweave_test::fetchInto(buffer, &ts, sizeof ts);
  return buffer.value();
}

bool sameFields(const TIMESTAMP_STRUCT& a, const TIMESTAMP_STRUCT& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

TEST(TimestampBufferTest, SecondsAndFieldsRoundTrip) {
  // The rows include both sides of the 32-bit limit, 2147483647 and 2147483648, and the leap-year
  // rule: 2000 has a 29 February, while 2100 is not a leap year. Negative seconds lie before 1970,
  // so -1 is the last second of 1969.
  const struct {
    long long seconds;
    TIMESTAMP_STRUCT ts;
  } cases[] = {
      {0, fields(1970, 1, 1)},
      {86399, fields(1970, 1, 1, 23, 59, 59)},
      {2147483647LL, fields(2038, 1, 19, 3, 14, 7)},
      // Past 2038 nothing wraps.
      {2147483648LL, fields(2038, 1, 19, 3, 14, 8)},
      {2208988800LL, fields(2040, 1, 1)},
      {4102444800LL, fields(2100, 1, 1)},
      {4107542399LL, fields(2100, 2, 28, 23, 59, 59)},
      {951782400LL, fields(2000, 2, 29)},
      {-1, fields(1969, 12, 31, 23, 59, 59)},
      {-2208988800LL, fields(1900, 1, 1)},
      {253402300799LL, fields(9999, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const TimestampBuffer buffer(c.seconds);
    EXPECT_FALSE(buffer.IsNull());
    // A buffer with a value carries SQL_NO_TOTAL in its indicator, which is distinct from the
    // SQL_NULL_DATA of a null.
    EXPECT_EQ(SQL_NO_TOTAL, *buffer.getStrLen_or_IndPtr());
    EXPECT_TRUE(sameFields(c.ts, buffer.fields()));
    EXPECT_EQ(c.seconds, fetched(c.ts));
  }
}

TEST(TimestampBufferTest, ImpossibleDatesAreRefusedByTheCalendar) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, just like 2001.
  const struct {
    TIMESTAMP_STRUCT ts;
    const char* message;
  } cases[] = {
      {fields(2001, 2, 29), "Day of month is not valid for year"},
      {fields(1900, 2, 29), "Day of month is not valid for year"},
      {fields(2000, 4, 31), "Day of month is not valid for year"},
      // A zero date: the day is checked before the month.
      {fields(0, 0, 0), "Day of month value is out of range 1..31"},
      {fields(2000, 13, 1), "Month number is out of range 1..12"},
      {fields(1399, 1, 1), "Year is out of valid range: 1400..9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TimestampBuffer buffer(86400);
    // Catches std::out_of_range specifically, so an exception of another type fails the test even
    // if its text matches.
    try {
      sqlweave_test::fetchInto(buffer, &c.ts, sizeof c.ts);
      ADD_FAILURE() << "accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
    }
    // The seconds keep their previous value.
    EXPECT_EQ(86400, buffer.value());
  }
}

TEST(TimestampBufferTest, TimeOfDayIsAddedUncheckedAndFractionIgnored) {
  // Hour 24 of 31 December is added as 24 * 3600 seconds and lands on midnight of the next day.
  EXPECT_EQ(fetched(fields(2000, 1, 1)), fetched(fields(1999, 12, 31, 24, 0, 0)));
  EXPECT_EQ(fetched(fields(2000, 1, 1)), fetched(fields(2000, 1, 1, 0, 0, 0, 500000000)));
}

TEST(TimestampBufferTest, SecondsOutsideTheCalendarAreRefused) {
  TimestampBuffer buffer(5);
  // One second past 9999-12-31 23:59:59, which is 253402300799.
  EXPECT_EQ("Timestamp out of range: 253402300800", failureOf([&] { buffer = 253402300800LL; }));
  EXPECT_EQ(5, buffer.value());
  EXPECT_EQ("Timestamp out of range: -62135596801",
            failureOf([&] { TimestampBuffer early(-62135596801LL); }));
}

// What a buffer accepts as seconds must survive a copy and a fetch of its fields: the
// accepted range is the calendar's, 1400-01-01 to 9999-12-31.
TEST(TimestampBufferTest, EveryAcceptedValueCopiesAndReadsBack) {
  // Both ends of the range are included, together with the second just after the lower end.
  const long long accepted[] = {
      -17987443200LL,  // 1400-01-01 00:00:00
      -17987443199LL,
      -2208988800LL,  // 1900-01-01
      0,
      253402300799LL,  // 9999-12-31 23:59:59
  };
  for (long long seconds : accepted) {
    SCOPED_TRACE(seconds);
    TimestampBuffer buffer(seconds);
    TimestampBuffer target;
    target.assign(buffer);
    EXPECT_EQ(seconds, target.value());
    EXPECT_EQ(seconds, TimestampBuffer(buffer.clone()).value());
    const TIMESTAMP_STRUCT ts = buffer.fields();
    EXPECT_EQ(seconds, fetched(ts));
  }
  // The first value is one second before 1400-01-01. The second is the start of year 1, which a
  // timestamp structure could hold but the calendar does not cover.
  const long long refused[] = {-17987443201LL, -62135596800LL, 253402300800LL};
  for (long long seconds : refused) {
    SCOPED_TRACE(seconds);
    TimestampBuffer buffer(7);
    EXPECT_EQ("Timestamp out of range: " + std::to_string(seconds),
              failureOf([&] { buffer = seconds; }));
    EXPECT_EQ(7, buffer.value());
    // Copying after the refusal shows that the kept 7 is still backed by usable fields.
    TimestampBuffer copy;
    copy.assign(buffer);
    EXPECT_EQ(7, copy.value());
  }
}

TEST(TimestampBufferTest, NullCompareCloneAndAssign) {
  TimestampBuffer null;
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ("Error: null value fetch.", failureOf([&] { (void)null.value(); }));
  EXPECT_TRUE(TimestampBuffer(null.clone()).IsNull());

  TimestampBuffer late(4102444800LL);
  TimestampBuffer early(951782400LL);
  // A null sorts before a value, as with the string buffers.
  EXPECT_TRUE(null < early);
  EXPECT_TRUE(early < late);
  EXPECT_FALSE(late < early);
  EXPECT_TRUE(late == TimestampBuffer(4102444800LL));
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { (void)(late == rdbms::Buffer_t<int, int>(1)); }));
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { TimestampBuffer wrong{rdbms::Buffer_t<int, int>(1)}; }));

  TimestampBuffer copy(late.clone());
  // Writing to the clone must not reach the original, so the two cannot share a body.
  copy = 0;
  EXPECT_EQ(4102444800LL, late.value());

  // Two buffers that differ only in the fetched fraction are equal.
  TimestampBuffer withFraction;
  const TIMESTAMP_STRUCT ts = fields(2100, 1, 1, 0, 0, 0, 500000000);
  sqlweave_test::fetchInto(withFraction, &ts, sizeof ts);
  // The comparison goes by whole seconds, so the extra half second does not count.
  EXPECT_TRUE(withFraction == late);

  TimestampBuffer target;
  target.assign(late);
  EXPECT_EQ(4102444800LL, target.value());
  // The size of the structure: six 2-byte fields and a 4-byte fraction, 12 + 4.
  EXPECT_EQ(16, target.getDataLength());
}

}  // namespace
