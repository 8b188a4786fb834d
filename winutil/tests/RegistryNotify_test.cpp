// Registry change notification against changes made by another process (a shell writing a value
// file the way an administrator would), cancels from another thread and keys deleted meanwhile.
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/ExecuteContext.h"
#include "winutil/Registry.h"
#include "winutil/SyncObjects.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace winutil {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives each test a fresh environment holding the key under test and one subkey, Sub. key_ stays
// open for the whole test, since the notifications are asked for on that handle.
class RegistryNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-notify");
    registry::create(registry::HKEY_LOCAL_MACHINE, kKey, key_, 0);
    registry::key sub;
    registry::create(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Sub", sub, 0);
  }
  // The handle goes before the environment that holds its tree. A test may have closed key_
  // already, so closing twice has to be harmless.
  void TearDown() override {
    key_.close();
    panel_.reset();
  }
  // Another process writes the value file atomically, as two shell lines would; returns when
  // it is done.
  void writeFromAnotherProcess(const std::string& subPath, const std::string& name,
                               const std::string& text) {
    // subPath is appended as it stands, so it is either empty or starts with a slash, as in
    // "/Sub".
    const std::string dir = key_.handle().directory() + subPath;
    korvel::testing::ChildProcess writer(
        "/bin/sh", {"-c",
                    "printf 'REG_SZ\\n%s\\n' \"$1\" > \"$2/.tmp-$$\" && mv \"$2/.tmp-$$\" "
                    "\"$2/$3\"",
                    "sh", text, dir, name});
    ASSERT_EQ(writer.finish(), 0);
  }
  // The error a body raises.
  static vexception failure(const std::function<void()>& body) {
    // Only a vexception is caught; another exception type passes through to the caller. A body
    // that raises nothing is recorded as a test failure, yet an exception is still returned so
    // that the caller can go on.
    try {
      body();
    } catch (const vexception& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return vexception("");
  }

  static constexpr const char* kKey = "SOFTWARE\\Korvel\\Notify";
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  registry::key key_;
};

TEST_F(RegistryNotifyTest, AsynchronousNotificationFiresOncePerRequest) {
  VEvent event(true, false, nullptr);
  // With true as the last argument the call returns at once and the event reports the change
  // later; with false the call itself blocks and no event is passed.
  registry::notifyChange(key_, &event, registry::REG_NOTIFY_CHANGE_LAST_SET, true);
  EXPECT_FALSE(event.lock(100)) << "nothing changed yet";

  const auto written = Clock::now();
  writeFromAnotherProcess("", "Debug", "1");
  ASSERT_TRUE(event.lock(10000));
  const auto woke = Clock::now();
  // Within 100 ms on a quiet machine; loose here, where the writer's own start is timed too.
  EXPECT_LT(woke - written, 5s);

  // One change, one signal: a second change is not reported until asked again.
  event.reset();
  writeFromAnotherProcess("", "Debug", "2");
  EXPECT_FALSE(event.lock(300));
  // The second write came before this request, so it must not count: the event stays unset until
  // something changes after the asking.
  registry::notifyChange(key_, &event, registry::REG_NOTIFY_CHANGE_NAME, true);
  EXPECT_FALSE(event.lock(100));
  writeFromAnotherProcess("/Sub", "deep", "x");  // the whole subtree is watched
  EXPECT_TRUE(event.lock(10000));

  // Closing the key ends a pending notification.
  event.reset();
  registry::notifyChange(key_, &event, registry::REG_NOTIFY_CHANGE_LAST_SET, true);
  key_.close();
  registry::key other;
  // The change is made through a second handle to the same key, so a request that had outlived the
  // closed handle would still signal the event.
  registry::open(registry::HKEY_LOCAL_MACHINE, kKey, other, 0);
  registry::set(other, "after", "close");
  EXPECT_FALSE(event.lock(300));
}

TEST_F(RegistryNotifyTest, SynchronousWaitReturnsAfterAChange) {
  std::promise<void> started;
  auto waiting = std::async(std::launch::async, [&] {
    // This only shows that the thread is running. The 300 ms wait below gives it time to enter the
    // call and shows that it blocks there.
    started.set_value();
    registry::notifyChange(key_, nullptr, registry::REG_NOTIFY_CHANGE_LAST_SET, false);
    return Clock::now();
  });
  started.get_future().wait();
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  writeFromAnotherProcess("", "value", "v");
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // Rethrows whatever the waiting thread raised, so a wait that ended with an error fails the
  // test.
  waiting.get();
}

TEST_F(RegistryNotifyTest, ACancelEndsTheWait) {
  auto* context = ExecuteContext::get()->cancelationContext();
  context->enableRegistry(true);
  // Cancels are addressed by thread id, which the worker publishes here; 0 means it has not
  // started yet.
  std::atomic<pid_t> tid{0};
  std::promise<std::string> outcome;
  std::thread worker([&] {
    tid = static_cast<pid_t>(gettid());
    try {
      ThreadCancelation::CancelationPoint operation(1);
      registry::notifyChange(key_, nullptr, registry::REG_NOTIFY_CHANGE_LAST_SET, false);
      outcome.set_value("returned");
    } catch (const ThreadCancelation::Canceled& e) {
      outcome.set_value(e.message());
    }
  });
  // Until the wait has pushed its own point, a request lands on the operation's: ask again.
  auto future = outcome.get_future();
  // At most 2500 rounds of 2 ms, about five seconds, of repeated requests; the loop ends as soon
  // as the worker reports an outcome.
  for (int i = 0; i < 2500; ++i) {
    if (tid != 0) context->cancelThread(tid);
    if (future.wait_for(2ms) == std::future_status::ready) break;
  }
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  worker.join();
  context->enableRegistry(false);
  const std::string text = future.get();
  // The place named in the message shows that the cancel reached the wait's own point and not the
  // operation's around it. The line number is left open because it moves with edits.
  EXPECT_NE(text.find("(registry::notifyChange line "), std::string::npos) << text;
}

TEST_F(RegistryNotifyTest, ADeletedKeyEndsTheWaitWithAnError) {
  registry::key sub;
  registry::open(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Sub", sub, 0);
  auto waiting = std::async(std::launch::async, [&] {
    // The exception is caught in the waiting thread and handed over as a value, so its text and
    // locations can be checked here.
    return failure(
        [&] { registry::notifyChange(sub, nullptr, registry::REG_NOTIFY_CHANGE_NAME, false); });
  });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // The key is deleted by name through its parent while sub is still open and being waited on.
  ASSERT_EQ(key_.handle().deleteSubkey("Sub"), korvel::registry::kSuccess);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const vexception e = waiting.get();
  EXPECT_EQ(e.text(),
            "Illegal operation attempted on a registry key that has been marked for deletion. "
            "(Error code 1018) at RegNotifyChangeKeyValue");
  ASSERT_FALSE(e.locations().empty());
  EXPECT_EQ(e.locations()[0].function, "registry::notifyChange");

  // A key whose contents go first may wake as changed (or already see it gone): either way the
  // wait ends, and asking again raises at once.
  auto outer = std::async(std::launch::async, [&] {
    // Returning without an error is accepted too; only a raise with another code fails.
    try {
      registry::notifyChange(key_, nullptr, registry::REG_NOTIFY_CHANGE_NAME, false);
    } catch (const vexception& e) {
      EXPECT_NE(e.text().find("(Error code 1018)"), std::string::npos) << e.text();
    }
  });
  EXPECT_EQ(outer.wait_for(300ms), std::future_status::timeout);
  // Sub is already gone, so this gives the key some contents to lose before it goes itself.
  registry::set(key_, "value", "v");
  registry::key parent;
  registry::open(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvel", parent, 0);
  ASSERT_EQ(parent.handle().deleteSubkey("Notify"), korvel::registry::kSuccess);
  ASSERT_EQ(outer.wait_for(10s), std::future_status::ready);
  outer.get();
  // This request is synchronous and nothing will change any more, so it has to raise at once; if
  // it waited, the test would hang.
  EXPECT_NE(failure([&] {
              registry::notifyChange(key_, nullptr, registry::REG_NOTIFY_CHANGE_NAME, false);
            })
                .text()
                .find("(Error code 1018)"),
            std::string::npos);
}

TEST_F(RegistryNotifyTest, BadRequests) {
  VEvent event(true, false, nullptr);
  // A filter of 0 or 0x10, and an asynchronous request without an event, are refused with 87; a
  // key that was never opened gives 6.
  const struct {
    std::function<void()> body;
    const char* code;
  } cases[] = {
      {[&] { registry::notifyChange(key_, &event, 0, true); }, "(Error code 87)"},
      {[&] { registry::notifyChange(key_, &event, 0x10, true); }, "(Error code 87)"},
      {[&] { registry::notifyChange(key_, nullptr, registry::REG_NOTIFY_CHANGE_NAME, true); },
       "(Error code 87)"},
      {[&] {
         registry::key closed;
         registry::notifyChange(closed, &event, registry::REG_NOTIFY_CHANGE_NAME, true);
       },
       "(Error code 6)"},
  };
  for (const auto& c : cases) {
    const vexception e = failure(c.body);
    EXPECT_NE(e.text().find(c.code), std::string::npos) << e.text();
    EXPECT_NE(e.text().find("RegNotifyChangeKeyValue"), std::string::npos) << e.text();
  }
}

}  // namespace
}  // namespace winutil
