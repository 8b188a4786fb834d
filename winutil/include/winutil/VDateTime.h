// A calendar date and time with millisecond precision (the fields of a system time record).
// Plain value; thread-safe to use from any thread on distinct objects.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace winutil {

class VDateTime {
 public:
  VDateTime() = default;
  // From a file time (100 ns units since 1601-01-01 UTC), in UTC, without conversion to local
  // time. A value above 0x7FFFFFFFFFFFFFFF throws vosexception "FileTimeToSystemTime" (87).
  explicit VDateTime(std::uint64_t fileTime);
  // From seconds and nanoseconds since the Unix epoch, in local time or UTC.
  static VDateTime fromTimespec(const timespec& when, bool local);
  // The current local time.
  static VDateTime now();
  // The file time (100 ns since 1601) of seconds and nanoseconds since the Unix epoch.
  static std::uint64_t fileTimeFromTimespec(const timespec& when);

  // By year, month, day, hour, minute, second and milliseconds; the day of week plays no part.
  int compare(const VDateTime& other) const;
  bool operator<(const VDateTime& other) const { return compare(other) < 0; }
  bool operator==(const VDateTime& other) const { return compare(other) == 0; }

  // "YYYY<sep>MM<sep>DD hh:mm:ss.mmm"
  std::string toString(const std::string& separator) const;
  std::string format(const std::string& separator) const { return toString(separator); }
  // "YYYY<sep>MM<sep>DD hh:mm:ss"
  std::string toShortString(const std::string& separator) const;
  // "YYYYMMDD"
  std::string toDateStamp() const;
  std::string formatDate() const { return toDateStamp(); }

  std::uint16_t year = 1601;
  std::uint16_t month = 1;
  std::uint16_t dayOfWeek = 1;  // 0 Sunday
  std::uint16_t day = 1;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// "korvellog_" + component name: the start of a component's log file name.
std::string logFilePrefix(const std::string& component);
inline std::string logFileBaseName(const std::string& component) {
  return logFilePrefix(component);
}

}  // namespace winutil
