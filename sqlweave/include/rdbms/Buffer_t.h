// Fixed-size value buffers: Buffer_t<int, int> (code 3), Buffer_t<double, double> (code 4),
// Buffer_t<long long, long long> (code 16) and the timestamp buffer
// Buffer_t<TIMESTAMP_STRUCT, long long> (code 100). See base_buffer.h for the common model.
#pragma once

#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <sqltypes.h>

namespace rdbms {

// T: the bound form; V: the value the caller sees. Instantiated for (int, int),
// (double, double), (long long, long long) and (TIMESTAMP_STRUCT, long long).
template <typename T, typename V>
class SQLWEAVE_EXPORT Buffer_t;

// Numeric buffers hold one form only.
template <typename T>
class SQLWEAVE_EXPORT Buffer_t<T, T> : public base_buffer {
 public:
  // A new NULL buffer whose value is 0.
  Buffer_t();
  // A new buffer holding `value`, not NULL.
  Buffer_t(const T& value);
  // Shares the body of `other`; raises "Incompatible Buffer conversion." unless its type
  // code is this class's.
  explicit Buffer_t(const base_buffer& other);

  // Stores the value; the buffer is no longer NULL.
  Buffer_t& operator=(const T& value);
  // Raises "Error: null value fetch." when NULL.
  const T& value() const;
  operator T() const { return value(); }
};

// Date and time: the caller sees 64-bit seconds since 1970-01-01 00:00:00 UTC, the driver
// exchanges a TIMESTAMP_STRUCT. Both forms cover years 1 to 9999 (the bound form is the
// proleptic Gregorian UTC breakdown, fraction 0); nothing is cut at 2038.
// Fields fetched from the driver are checked by boost's gregorian date: an impossible date
// raises boost::gregorian::bad_day_of_month, bad_month or bad_year (std::out_of_range) from
// syncValues(true) and assign, and the seconds keep their previous value.
template <>
class SQLWEAVE_EXPORT Buffer_t<TIMESTAMP_STRUCT, long long> : public base_buffer {
 public:
  // A new NULL buffer; the structure is all zero.
  Buffer_t();
  // A new buffer holding `seconds`, not NULL. Seconds outside the years 1 to 9999 raise
  // code 1000 "Timestamp out of range: " and the seconds.
  Buffer_t(const long long& seconds);
  explicit Buffer_t(const base_buffer& other);

  Buffer_t& operator=(const long long& seconds);
  const long long& value() const;
  operator long long() const { return value(); }
  // The bound form; meaningful when the buffer is not NULL.
  const TIMESTAMP_STRUCT& fields() const;
};

using TimestampBuffer = Buffer_t<TIMESTAMP_STRUCT, long long>;

extern template class Buffer_t<int, int>;
extern template class Buffer_t<double, double>;
extern template class Buffer_t<long long, long long>;

}  // namespace rdbms
