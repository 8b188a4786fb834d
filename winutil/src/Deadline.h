#pragma once

#include <climits>
#include <cstdint>
#include <ctime>

namespace winutil {
namespace detail {

// The end of a bounded wait on the monotonic clock, kept to the nanosecond so
// that a wait of N milliseconds never ends before N milliseconds have passed.
class Deadline {
 public:
  // A negative span never ends, nor does one past any clock's reach (a thousand years).
  explicit Deadline(std::int64_t spanMs)
      : forever_(spanMs < 0 || spanMs > kLongestMs),
        end_(forever_ ? 0 : nowNs() + spanMs * 1000000) {}

  bool forever() const { return forever_; }

  // What is left in whole milliseconds, rounded up and clamped to what poll
  // takes: -1 for a wait without end, 0 once the end has passed.
  int leftMs() const {
    if (forever_) return -1;
    const std::int64_t leftNs = end_ - nowNs();
    if (leftNs <= 0) return 0;
    const std::int64_t ms = (leftNs + 999999) / 1000000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

  bool passed() const { return leftMs() == 0; }

 private:
  static std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }

  static constexpr std::int64_t kLongestMs = std::int64_t{1000} * 365 * 24 * 3600 * 1000;

  bool forever_;
  std::int64_t end_;
};

}  // namespace detail
}  // namespace winutil
