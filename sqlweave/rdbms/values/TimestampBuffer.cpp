// The timestamp body and its handle Buffer_t<TIMESTAMP_STRUCT, long long>.
#include "rdbms/Buffer_t.h"
#include "rdbms/Errors.h"
#include "rdbms/values/DataBufferImp.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <string>

namespace rdbms {

namespace {

constexpr long long kSecondsPerDay = 86400;
// 1400-01-01 00:00:00 and 9999-12-31 23:59:59: the years the calendar check of fetched and
// copied fields accepts, so every value a buffer takes can be copied and read back.
constexpr long long kFirstSecond = -17987443200LL;
constexpr long long kLastSecond = 253402300799LL;

// Proleptic Gregorian date of a day count since 1970-01-01 (days-from-civil inverted).
void civilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
  // Counting from 1 March of year 0 puts the leap day at the end of a year. Day 0 becomes 719468:
  // era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shiftedMonth 10, which comes out as 1
  // January 1970.
  days += 719468;
  // Negative counts are lowered by 146096 so that the division rounds down; otherwise -1 would
  // land in era 0 and dayOfEra would wrap around as an unsigned number.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year: 369 + 1600 + 1 = 1970 for day 0.
  year = static_cast<int>(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
}

TIMESTAMP_STRUCT breakDown(long long seconds) {
  if (seconds < kFirstSecond || seconds > kLastSecond) {
    raiseError(kErrorGeneric, "Timestamp out of range: " + std::to_string(seconds));
  }
  long long days = seconds / kSecondsPerDay;
  long long rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 gives days 0 and rest
  // -1, corrected to day -1 and 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  TIMESTAMP_STRUCT fields{};
  fields.year = static_cast<SQLSMALLINT>(year);
  fields.month = static_cast<SQLUSMALLINT>(month);
  fields.day = static_cast<SQLUSMALLINT>(day);
  fields.hour = static_cast<SQLUSMALLINT>(rest / 3600);
  fields.minute = static_cast<SQLUSMALLINT>(rest % 3600 / 60);
  fields.second = static_cast<SQLUSMALLINT>(rest % 60);
  fields.fraction = 0;
  return fields;
}

// Raises boost's calendar exceptions for impossible dates. The checks run day, month, year,
// then the day within its month. Hours, minutes and seconds are not range-checked (24:00
// is the next day's midnight); the fraction is ignored.
long long secondsOf(const TIMESTAMP_STRUCT& fields) {
  const boost::gregorian::greg_day day(fields.day);
  const boost::gregorian::greg_month month(fields.month);
  // A negative year becomes a large unsigned number (-1 turns into 65535), which greg_year
  // refuses.
  const boost::gregorian::greg_year year(static_cast<unsigned short>(fields.year));
  const boost::gregorian::date date(year, month, day);
  const boost::gregorian::date epoch(1970, 1, 1);
  const long long days = (date - epoch).days();
  return days * kSecondsPerDay + fields.hour * 3600LL + fields.minute * 60LL + fields.second;
}

}  // namespace

using TimestampImp = DataBufferImp<TIMESTAMP_STRUCT, long long>;

TimestampImp::DataBufferImp()
    : buffer_base_imp(allocator_t<TIMESTAMP_STRUCT>::instance(), DBT_TIMESTAMP,
                      SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0) {}

void TimestampImp::assignSeconds(long long seconds) {
  // breakDown comes first because it can raise: an out-of-range count then leaves the old seconds,
  // fields and NULL state in place.
  const TIMESTAMP_STRUCT fields = breakDown(seconds);
  seconds_ = seconds;
  *static_cast<TIMESTAMP_STRUCT*>(data()) = fields;
  setNull(false);
}

void TimestampImp::syncValues(bool fromBound) {
  if (!fromBound) {
    assignSeconds(seconds_);
    return;
  }
  // A NULL has no date to read; leftover fields such as month 0 would make secondsOf raise.
  if (isNull()) return;
  seconds_ = secondsOf(fields());
}

base_buffer TimestampImp::clone() const {
  auto* body = new TimestampImp();
  // The handle takes the body before assignSeconds can raise, so a failure does not leak it. The
  // copy is rebuilt from whole seconds, so its fraction is 0 whatever the source held.
  base_buffer copy(*body);
  if (!isNull()) body->assignSeconds(seconds_);
  return copy;
}

bool TimestampImp::operator<(const base_buffer& other) const {
  bool result;
  if (nullLess(*this, other, result)) return result;
  // Both sides have values here. The conversion raises when the other buffer is not a timestamp;
  // with a NULL on either side its type is not checked.
  return seconds_ < TimestampBuffer(other).value();
}

bool TimestampImp::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return seconds_ == TimestampBuffer(other).value();
}

namespace {
TimestampImp& timestampBody(const base_buffer& buffer) {
  // The cast is unchecked: the handle's type must already be settled, by requireType or by having
  // created the body.
  return *static_cast<TimestampImp*>(buffer.body());
}
}  // namespace

TimestampBuffer::Buffer_t() : base_buffer(*new TimestampImp()) {}

TimestampBuffer::Buffer_t(const long long& seconds) : base_buffer(*new TimestampImp()) {
  timestampBody(*this).assignSeconds(seconds);
}

TimestampBuffer::Buffer_t(const base_buffer& other) : base_buffer(other) {
  requireType(*this, DBT_TIMESTAMP);
}

TimestampBuffer& TimestampBuffer::operator=(const long long& seconds) {
  timestampBody(*this).assignSeconds(seconds);
  return *this;
}

const long long& TimestampBuffer::value() const {
  const TimestampImp& body = timestampBody(*this);
  requireValue(body);
  return body.seconds();
}

// Unlike value(), this makes no NULL test of its own, so ask IsNull() first.
const TIMESTAMP_STRUCT& TimestampBuffer::fields() const { return timestampBody(*this).fields(); }

}  // namespace rdbms
