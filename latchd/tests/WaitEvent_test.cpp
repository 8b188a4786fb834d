#include "WaitEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace latchd {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(WaitEventTest, SignalAfterTheReadIsNeverMissed) {
  WaitEvent event;
  const uint32_t seen = event.current();
  event.signalAll();
  const auto start = Clock::now();
  EXPECT_TRUE(event.waitUntil(seen, Clock::now() + 60s));
  EXPECT_LT(Clock::now() - start, 30s) << "a signal already given does not wait for the deadline";
}

TEST(WaitEventTest, TimesOutAtItsDeadlineWithoutASignal) {
  WaitEvent event;
  const auto start = Clock::now();
  EXPECT_FALSE(event.waitUntil(event.current(), start + 50ms));
  EXPECT_GE(Clock::now() - start, 50ms);
  // A deadline already past only looks.
  EXPECT_FALSE(event.waitUntil(event.current(), start));
}

TEST(WaitEventTest, SignalWakesEveryWaiterAtOnce) {
  WaitEvent event;
  const uint32_t seen = event.current();
  bool woken[3] = {false, false, false};
  std::thread waiters[3];
  for (int i = 0; i < 3; ++i)
    waiters[i] = std::thread([&, i] { woken[i] = event.waitUntil(seen, Clock::now() + 10s); });
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  event.signalAll();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_LT(Clock::now() - start, 5s);
  for (bool w : woken) EXPECT_TRUE(w);
}

}  // namespace latchd
