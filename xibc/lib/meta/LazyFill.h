// A value read from the descriptor on first use and published only once it is complete.
//
// The fill function builds a fresh value; it is stored and marked ready only after the
// function returns, so readers never see a half-read list or map, a throwing fill leaves
// nothing behind (the next call reads again), and two threads asking at once get the one
// value the first of them built.
#pragma once

#include <atomic>
#include <mutex>

namespace Xib {
namespace Meta {

template <typename T>
class LazyFill {
 public:
  LazyFill() = default;
  explicit LazyFill(const T& initial) : value_(initial) {}
  LazyFill(const LazyFill&) = delete;
  LazyFill& operator=(const LazyFill&) = delete;

  template <typename Fill>
  const T& get(Fill&& fill) {
    if (ready_.load(std::memory_order_acquire)) return value_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      T fresh = fill();
      value_ = fresh;
      ready_.store(true, std::memory_order_release);
    }
    return value_;
  }

  bool ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;  // serialises fills
  std::atomic<bool> ready_{false};
  T value_;  // written once, under mutex_, before ready_
};

}  // namespace Meta
}  // namespace Xib
