#include "WaitEvent.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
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

namespace {

// The state letter of one of this process's threads ('S' while it sleeps in the kernel).
char threadState(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

}  // namespace

// The releaser gives up its processor only when a signal woke somebody asleep: a signal that
// nobody sleeps through (no waiter, or one still looking at the word) makes no wake-up.
TEST(WaitEventTest, SignalSaysWhetherItWokeASleeper) {
  WaitEvent event;
  EXPECT_FALSE(event.signalAll()) << "nobody waits";
  const uint32_t seen = event.current();
  std::atomic<long> tid{0};
  bool woken = false;
  std::thread waiter([&] {
    tid = ::syscall(SYS_gettid);
    woken = event.waitUntil(seen, Clock::now() + 60s);
  });
  // Until the waiter is asleep in the kernel (it looks at the word for a while first).
  const auto giveUp = Clock::now() + 30s;
  while ((tid == 0 || threadState(tid) != 'S') && Clock::now() < giveUp)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(threadState(tid), 'S') << "the waiter never slept";
  EXPECT_TRUE(event.signalAll());
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(event.signalAll()) << "the waiter has gone";
}

}  // namespace latchd
