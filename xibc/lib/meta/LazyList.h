// A list read from the descriptor on first use and shared from then on.
//
// The list is built apart and published whole under a lock, so no caller, on any thread, sees
// it half filled, and every caller gets the same list. A fill that throws publishes nothing:
// the next call reads again from the start.
#pragma once

#include "xib/Util/SharedList.h"

#include <atomic>
#include <mutex>

namespace Xib {
namespace Meta {

template <typename T>
class LazyList {
 public:
  // `fill(list)` appends every element to an empty list.
  template <typename Fill>
  Util::SharedList<T> get(Fill&& fill) {
    if (!filled_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!filled_.load(std::memory_order_relaxed)) {
        Util::SharedModifiableList<T> list;
        fill(list);
        list_ = list;
        filled_.store(true, std::memory_order_release);
      }
    }
    return list_;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> filled_{false};
  // Written once, under mutex_, before filled_ is set; read only after that.
  Util::SharedModifiableList<T> list_;
};

}  // namespace Meta
}  // namespace Xib
