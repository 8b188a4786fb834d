// Values and lists read from the descriptor on first use and published only once complete.
//
// The fill function builds a fresh value; it is stored and marked ready only after the
// function returns, so readers never see a half-read list or map, a throwing fill leaves
// nothing behind (the next call reads again from the start), and two threads asking at once
// get the one value the first of them built.
#pragma once

#include "xib/Util/SharedList.h"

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

  // `fill()` returns the whole value.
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

// A LazyFill of a shared list whose fill appends to an empty list; every caller gets the same
// list.
template <typename T>
class LazyList {
 public:
  // `fill(list)` appends every element to an empty list.
  template <typename Fill>
  Util::SharedList<T> get(Fill&& fill) {
    return value_.get([&fill] {
      Util::SharedModifiableList<T> list;
      fill(list);
      return Util::SharedList<T>(list);
    });
  }

 private:
  LazyFill<Util::SharedList<T>> value_;
};

}  // namespace Meta
}  // namespace Xib
