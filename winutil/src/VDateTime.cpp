/*
 * Converts between file times (100-nanosecond ticks since 1601), timespec values (since 1970) and
 * a record of date and time fields, and compares and formats such records. UTC values go through
 * fromUtcSeconds, which splits the seconds into days and a rest and has civilFromDays work out the
 * date. Local times come from localtime_r instead.
 */
#include "winutil/VDateTime.h"

#include "winutil/ErrorCodes.h"
#include "winutil/Text.h"
#include "winutil/vexception.h"

#include <time.h>

namespace winutil {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 0000-03-01. With years starting in March, the leap day is the last day of
  // a year and needs no special case in the month arithmetic.
  z += 719468;
  // 400 years have 146097 days. Subtracting 146096 first makes the division round down for
  // negative counts.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. For 1970-01-01, doe is 135080 and yoe 369 in
  // era 4, which gives the March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 306 of the year gives mp 10, so d becomes 1 and m becomes 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next calendar year: 1969
  // turns into 1970 here.
  if (m <= 2) ++y;
}

VDateTime fromUtcSeconds(std::int64_t seconds, unsigned milliseconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 leave a negative rest. Second -1 becomes day
  // -1 with rest 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  VDateTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(m);
  t.day = static_cast<std::uint16_t>(d);
  // 1970-01-01 was a Thursday.
  t.dayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 4) % 7);
  t.hour = static_cast<std::uint16_t>(rest / 3600);
  t.minute = static_cast<std::uint16_t>(rest / 60 % 60);
  t.second = static_cast<std::uint16_t>(rest % 60);
  t.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return t;
}

}  // namespace

VDateTime::VDateTime(std::uint64_t fileTime) {
  // Values with the top bit set are refused; 0 is accepted and means 1601-01-01.
  if (fileTime > 0x7FFFFFFFFFFFFFFFULL) {
    throwOSException("FileTimeToSystemTime", win32::ERROR_INVALID_PARAMETER,
                     WINUTIL_LOCATION("", "VDateTime::VDateTime"));
  }
  // 116444736000000000 ticks are 11644473600 seconds, which leaves 0, the start of 1970.
  const std::int64_t seconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - kEpochDelta;
  const unsigned ms = static_cast<unsigned>(fileTime % 10000000ULL / 10000ULL);
  *this = fromUtcSeconds(seconds, ms);
}

VDateTime VDateTime::fromTimespec(const timespec& when, bool local) {
  const unsigned ms = static_cast<unsigned>(when.tv_nsec / 1000000);
  if (!local) return fromUtcSeconds(when.tv_sec, ms);
  struct tm parts {};
  const time_t seconds = when.tv_sec;
  // If the system cannot convert to local time, the result is in UTC rather than an error.
  if (localtime_r(&seconds, &parts) == nullptr) return fromUtcSeconds(when.tv_sec, ms);
  VDateTime t;
  t.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  t.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  t.dayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  t.day = static_cast<std::uint16_t>(parts.tm_mday);
  t.hour = static_cast<std::uint16_t>(parts.tm_hour);
  t.minute = static_cast<std::uint16_t>(parts.tm_min);
  // A leap second reads as the 59th, as the system time record cannot hold 60.
  t.second = static_cast<std::uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

VDateTime VDateTime::now() {
  timespec when{};
  clock_gettime(CLOCK_REALTIME, &when);
  return fromTimespec(when, true);
}

// Anything below 100 nanoseconds is cut off. The time must not lie before 1601, or the sum is
// negative and wraps in the cast.
std::uint64_t VDateTime::fileTimeFromTimespec(const timespec& when) {
  return static_cast<std::uint64_t>(when.tv_sec + kEpochDelta) * 10000000ULL +
         static_cast<std::uint64_t>(when.tv_nsec / 100);
}

int VDateTime::compare(const VDateTime& o) const {
  // Ordered from the largest unit to the smallest, so the first difference decides. The day of the
  // week is left out because it follows from the date.
  const std::uint16_t a[] = {year, month, day, hour, minute, second, milliseconds};
  const std::uint16_t b[] = {o.year, o.month, o.day, o.hour, o.minute, o.second, o.milliseconds};
  for (int k = 0; k < 7; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

std::string VDateTime::toString(const std::string& separator) const {
  return formatString("%04d%s%02d%s%02d %02d:%02d:%02d.%03d", year, separator.c_str(), month,
                      separator.c_str(), day, hour, minute, second, milliseconds);
}

std::string VDateTime::toShortString(const std::string& separator) const {
  return formatString("%04d%s%02d%s%02d %02d:%02d:%02d", year, separator.c_str(), month,
                      separator.c_str(), day, hour, minute, second);
}

std::string VDateTime::toDateStamp() const {
  return formatString("%04d%02d%02d", year, month, day);
}

std::string logFilePrefix(const std::string& component) { return "korvellog_" + component; }

}  // namespace winutil
