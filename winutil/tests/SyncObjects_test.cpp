/*
 * Drives events, mutexes, waits and cancelation points with real threads and the real clock. Waits
 * go through the static VSyncObject functions or through lock, and each result is checked together
 * with the state the wait leaves behind, since a successful wait may consume a signal. Lower time
 * bounds are exact, while upper ones are loose enough for a busy machine. The cancelation tests
 * use the registry reached through ExecuteContext: the test that turns it on must turn it off
 * again, because the next one expects cancelThread to refuse.
 */
#include "winutil/SyncObjects.h"

#include "winutil/ExecuteContext.h"
#include "winutil/ThreadCancelation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <thread>

namespace winutil {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The cast truncates, so 59.9 ms reads as 59 and cannot satisfy a lower bound of 60.
long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(VEvent, ManualAndAutomaticReset) {
  // The first flag selects manual reset, the second the initial state.
  VEvent manual(true, true, nullptr);
  EXPECT_EQ(VSyncObject::waitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(VSyncObject::waitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays signalled";
  // For an event, unlock clears the signal, so the next wait times out.
  EXPECT_TRUE(manual.unlock());
  EXPECT_EQ(VSyncObject::waitForSingleObject(manual, 0), WAIT_TIMEOUT);

  VEvent automatic(false, false, nullptr);
  EXPECT_FALSE(automatic.lock(0));
  // The signal is a flag, not a counter: two sets without a waiter between them leave a single
  // signal.
  automatic.set();
  automatic.set();
  EXPECT_TRUE(automatic.lock(0));
  EXPECT_FALSE(automatic.lock(0)) << "one wait takes it, however often it was set";
  EXPECT_EQ(automatic.reset(), 0u);
  EXPECT_THROW(VEvent(true, false, "Global\\named"), vosexception);
}

TEST(VEvent, SetFromAnotherThreadWakesTheWaiter) {
  VEvent event(false, false, nullptr);
  // Taken before the thread exists, so the measured span includes the setter's 30 ms sleep.
  const auto start = Clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    event.set();
  });
  // A time-out just below INFINITE is a real limit, not a negative masked one.
  EXPECT_EQ(VSyncObject::waitForSingleObject(event, 0xFFFFFFFEu), WAIT_OBJECT_0);
  // The lambda holds the event by reference, so the thread has to end before the event goes out of
  // scope.
  setter.join();
  EXPECT_LT(msSince(start), 5000);
}

TEST(VSyncObject, TimeOutsAreMeasured) {
  VEvent event(true, false, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(VSyncObject::waitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_LT(msSince(start), 10000) << "a time-out of 0 does not wait";
  start = Clock::now();
  EXPECT_EQ(VSyncObject::waitForSingleObject(event, 60), WAIT_TIMEOUT);
  EXPECT_GE(msSince(start), 60);
}

TEST(VSyncObject, WaitForMultipleObjects) {
  VEvent a(true, false, nullptr), b(false, true, nullptr);
  VSyncObject* both[] = {&a, &b};
  // The result carries the array index of the object that ended the wait: b is at index 1. Taking
  // b also clears it, so the same call then times out.
  EXPECT_EQ(VSyncObject::waitForMultipleObjects(2, both, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(VSyncObject::waitForMultipleObjects(2, both, false, 0), WAIT_TIMEOUT);
  b.set();
  EXPECT_EQ(VSyncObject::waitForMultipleObjects(2, both, true, 20), WAIT_TIMEOUT)
      << "a is not set: nothing is taken";
  // This lock consumes b's signal again, which is why b is set once more before the wait for both.
  EXPECT_TRUE(b.lock(0)) << "the automatic event was given back";
  a.set();
  b.set();
  // A wait for all reports WAIT_OBJECT_0 without an index, and it consumes b while the manual
  // event a stays set.
  EXPECT_EQ(VSyncObject::waitForMultipleObjects(2, both, true, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(b.lock(0));
}

TEST(VMutex, ThreadOwnedAndRecursive) {
  VMutex mutex(false, nullptr);
  // The owner locks twice and so owes two unlocks: after the first one another thread is still
  // refused.
  EXPECT_TRUE(mutex.lock(INFINITE));
  EXPECT_TRUE(mutex.lock(0)) << "recursive";
  // launch::async forces a separate thread, and get() both waits for it and rethrows its exception
  // here, which lets the next line see a foreign unlock fail.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.lock(20); }).get());
  EXPECT_THROW(std::async(std::launch::async, [&] { mutex.unlock(); }).get(), vosexception);
  mutex.unlock();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.lock(0); }).get());
  mutex.unlock();
  // Ownership belongs to the thread, so the lambda has to unlock before its own thread ends.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                const bool taken = mutex.lock(0);
                if (taken) mutex.unlock();
                return taken;
              }).get());
  // Both locks are paid back by now, so one more unlock raises even on the thread that used to own
  // the mutex.
  try {
    mutex.unlock();
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), 288u);
    EXPECT_EQ(e.locations().at(0).function, "VMutex::unlock");
  }
}

// Runs `body` on a thread whose innermost point the test cancels through the registry.
TEST(ThreadCancelation, CancelRaisesInsideTheWait) {
  auto* context = ExecuteContext::get()->cancelationContext();
  context->enableRegistry(true);
  // Zero means the worker has not stored its id yet, and the loop below sends no request until it
  // has.
  std::atomic<pid_t> tid{0};
  std::promise<std::string> outcome;
  std::thread worker([&] {
    tid = static_cast<pid_t>(gettid());
    try {
      ThreadCancelation::CancelationPoint operation(1);
      VEvent never(true, false, nullptr);
      // The time-out bounds the test: if no request got through, the outcome would be "returned"
      // and the text checks would fail.
      VSyncObject::waitForSingleObject(never, 10000);
      outcome.set_value("returned");
    } catch (const ThreadCancelation::Canceled& e) {
      outcome.set_value(e.message());
    }
  });
  // The registry reaches the thread's innermost point: until the wait has pushed its own, a
  // request lands on the operation's point, which the wait does not see; so ask again.
  auto future = outcome.get_future();
  // 2500 rounds of 2 ms ask for about 5 s. The 10 s allowed afterwards outlast what is then left
  // of the worker's wait.
  for (int i = 0; i < 2500; ++i) {
    if (tid != 0) context->cancelThread(tid);
    if (future.wait_for(2ms) == std::future_status::ready) break;
  }
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  worker.join();
  context->enableRegistry(false);
  const std::string text = future.get();
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(text.rfind("Thread #", 0), 0u) << text;
  EXPECT_NE(text.find("(VSyncObject::waitForSingleObject line "), std::string::npos) << text;
}

TEST(ThreadCancelation, PointsStackAndModeTwoIsImposed) {
  auto* context = ExecuteContext::get()->cancelationContext();
  EXPECT_EQ(context->current(), nullptr);
  {
    // The outer mode 2 overrides the 0 asked for by the inner point. The braces matter, as leaving
    // them destroys the points and makes current() null again.
    ThreadCancelation::CancelationPoint outer(2);
    ThreadCancelation::CancelationPoint inner(0);
    EXPECT_EQ(inner.mode(), 2u);
    EXPECT_EQ(inner.wakeFd(), -1) << "no wake-up for an imposed deferred point";
    EXPECT_EQ(context->current(), &inner);
    // Asking twice is allowed and leaves one pending request, which the wait below ignores for its
    // full 20 ms.
    inner.cancel();
    inner.cancel();
    EXPECT_TRUE(inner.cancelRequested());
    VEvent never(true, false, nullptr);
    EXPECT_EQ(VSyncObject::waitForSingleObject(never, 20), WAIT_TIMEOUT) << "not interrupted";
  }
  EXPECT_EQ(context->current(), nullptr);
  {
    ThreadCancelation::CancelationPoint outer(1);
    {
      // Nothing raises the request inside this scope, so destroying the inner point hands it to
      // the outer one.
      ThreadCancelation::CancelationPoint inner(1);
      inner.cancel();
    }
    EXPECT_TRUE(outer.cancelRequested()) << "a deferred request goes on outwards";
  }
  EXPECT_FALSE(context->cancelThread(static_cast<pid_t>(gettid()))) << "registry is off";
}

// Spins until the monotonic clock is `beforeEndNs` short of its next whole millisecond.
void startNearMillisecondEnd(long beforeEndNs) {
  // With 100 the target is 999900 ns, and the window ends at the millisecond, 100 ns later. With
  // 350 it runs from 999650 to 999949. A missed window just means another round of the loop.
  const long target = 1000000 - beforeEndNs;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long within = now.tv_nsec % 1000000;
    if (within >= target && within < target + 300) return;
  }
}

// A wait of N milliseconds lasts at least N milliseconds, wherever in a millisecond of the clock
// it starts: the waits start ever further before a millisecond ends.
TEST(ThreadCancelation, WaitsNeverEndEarly) {
  // Neither event is ever set, so only the time-out can end these waits.
  VEvent never(true, false, nullptr);
  VEvent alsoNever(false, false, nullptr);
  VSyncObject* both[] = {&never, &alsoNever};
  const struct {
    const char* name;
    std::function<void()> wait;
  } cases[] = {
      {"cancelableSleep", [] { ThreadCancelation::cancelableSleep(1); }},
      {"waitForSingleObject", [&] { VSyncObject::waitForSingleObject(never, 1); }},
      {"waitForMultipleObjects, all",
       [&] { VSyncObject::waitForMultipleObjects(2, both, true, 1); }},
  };
  for (const auto& c : cases) {
    // Runs from 100 to 29850 ns in steps of 250, which gives 120 starts per case. A wait that cut
    // its start time down to whole milliseconds could end almost 1 ms early here.
    for (long beforeEndNs = 100; beforeEndNs < 30000; beforeEndNs += 250) {
      startNearMillisecondEnd(beforeEndNs);
      const auto start = Clock::now();
      c.wait();
      const auto waited =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      ASSERT_GE(waited.count(), 1000)
          << c.name << ", started " << beforeEndNs << " ns before a millisecond";
    }
  }
  const auto start = Clock::now();
  ThreadCancelation::cancelableSleep(30);
  // Compared in the clock's own units, so no rounding hides a small shortfall.
  EXPECT_GE(Clock::now() - start, 30ms) << "a longer sleep too";
}

}  // namespace
}  // namespace winutil
