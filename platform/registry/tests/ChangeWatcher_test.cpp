/*
 * Checks which changes to a key wake a ChangeWatcher and how wait consumes them. The fixture
 * supplies key_, with one value and one subkey, and a test builds its watcher before making the
 * change it expects to see. Changes come from Key calls, another thread, a shell command and the
 * deletion of the watched key. The long timeouts are upper bounds that a reported change cuts
 * short, while a timeout of 0 asks whether anything is pending.
 */
#include "RegistryTestUtil.h"
#include "korvel/registry/Registry.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace korvel {
namespace registry {
namespace {

using testutil::RegistryTest;
using testutil::runShell;
using Clock = std::chrono::steady_clock;

class ChangeWatcherTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    key_ = makeKey("SOFTWARE\\Korvel\\Zem Config\\Config");
    ASSERT_EQ(key_.setString("existing", "a"), kSuccess);
    ASSERT_EQ(key_.createSubkey("sym_key", sub_), kSuccess);
  }

 public:
  // The table's changes act on the fixture from outside it.
  using RegistryTest::writeFile;
  // sub_ is the subkey "sym_key" of key_, so a change through it reaches a watcher of key_ only
  // when the subtree is watched.
  Key key_;
  Key sub_;
};

TEST_F(ChangeWatcherTest, NoChangeTimesOut) {
  ChangeWatcher w(key_, true);
  ASSERT_EQ(w.status(), kSuccess);
  const auto start = Clock::now();
  EXPECT_FALSE(w.wait(150));
  // The bound is 10 ms below the requested 150 ms, to tolerate timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  EXPECT_FALSE(w.wait(0));
}

TEST_F(ChangeWatcherTest, EachKindOfChangeIsSeenOnce) {
  struct Case {
    const char* what;
    bool subtree;
    std::function<void(ChangeWatcherTest&)> change;
    bool seen;
  };
  const Case cases[] = {
      {"value set", false, [](ChangeWatcherTest& t) { t.key_.setDword("d", 1); }, true},
      {"value replaced", false, [](ChangeWatcherTest& t) { t.key_.setString("existing", "b"); },
       true},
      {"value deleted", false, [](ChangeWatcherTest& t) { t.key_.deleteValue("existing"); }, true},
      {"subkey created", false,
       [](ChangeWatcherTest& t) {
         Key k;
         t.key_.createSubkey("new", k);
       },
       true},
      {"subkey deleted", false, [](ChangeWatcherTest& t) { t.key_.deleteSubkey("sym_key"); }, true},
      {"value of a subkey, subtree", true, [](ChangeWatcherTest& t) { t.sub_.setDword("x", 1); },
       true},
      {"value of a subkey, key only", false, [](ChangeWatcherTest& t) { t.sub_.setDword("x", 1); },
       false},
      {"read only", true,
       [](ChangeWatcherTest& t) {
         std::string s;
         t.key_.getString("existing", s);
         t.key_.valueNames();
       },
       false},
      {"temporary file", true,
       [](ChangeWatcherTest& t) {
         t.writeFile("HKEY_LOCAL_MACHINE/SOFTWARE/Korvel/Zem Config/Config/.korvel-tmp-123456",
                     "x");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each row first tears that state down and then
    // builds a new one. The framework's own TearDown pairs with the SetUp of the last row.
    TearDown();
    SetUp();
    ChangeWatcher w(key_, c.subtree);
    ASSERT_EQ(w.status(), kSuccess);
    c.change(*this);
    // An expected change may take up to 5 s to arrive; a row that expects none costs just 100 ms.
    EXPECT_EQ(w.wait(c.seen ? 5000 : 100), c.seen);
    // The change is consumed: the next wait waits for a new one.
    EXPECT_FALSE(w.wait(0));
  }
}

TEST_F(ChangeWatcherTest, AChangeFromAnotherThreadWakesTheWaiter) {
  ChangeWatcher w(key_, true);
  ASSERT_EQ(w.status(), kSuccess);
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sub_.setString("value", "from thread");
  });
  const auto start = Clock::now();
  const bool changed = w.wait(10000);
  writer.join();
  // The wait could last 10 s, so returning within 5 s shows that the write ended it and not the
  // timeout.
  EXPECT_TRUE(changed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  std::string s;
  EXPECT_EQ(sub_.getString("value", s), kSuccess);
  EXPECT_EQ(s, "from thread");
}

TEST_F(ChangeWatcherTest, AnAdministratorsShellWriteWakesTheWaiterWithTheWholeValue) {
  ChangeWatcher w(key_, false);
  ASSERT_EQ(w.status(), kSuccess);
  // The directory goes in as an argument and "$1" is quoted, because the path contains the space
  // of "Zem Config".
  ASSERT_EQ(runShell("printf 'REG_SZ\\nnewmutex\\n' > \"$1/lmmutex\"", {key_.directory()}), 0);
  ASSERT_TRUE(w.wait(5000));
  std::string s;
  EXPECT_EQ(key_.getString("lmmutex", s), kSuccess);
  EXPECT_EQ(s, "newmutex");
}

TEST_F(ChangeWatcherTest, SubkeysCreatedAfterTheStartAreWatchedToo) {
  ChangeWatcher w(key_, true);
  ASSERT_EQ(w.status(), kSuccess);
  Key late;
  ASSERT_EQ(key_.createSubkey("late\\deeper", late), kSuccess);
  // One wait takes in the creation of both "late" and "deeper"; the write after it is seen only if
  // the new folders were added to the watch.
  ASSERT_TRUE(w.wait(5000));
  EXPECT_FALSE(w.wait(0));
  ASSERT_EQ(late.setDword("x", 1), kSuccess);
  EXPECT_TRUE(w.wait(5000));
}

TEST_F(ChangeWatcherTest, TheDescriptorBecomesReadableForPollLoops) {
  ChangeWatcher w(key_, false);
  ASSERT_GE(w.fd(), 0);
  struct pollfd p = {w.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  ASSERT_EQ(key_.setDword("d", 2), kSuccess);
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  // Polling the descriptor does not consume the change, so wait still reports it.
  EXPECT_TRUE(w.wait(0));
}

TEST_F(ChangeWatcherTest, DeletingTheWatchedKeyIsAChange) {
  Key parent;
  ASSERT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\Korvel\\Zem Config", View::Wow64_64, parent),
            kSuccess);
  ChangeWatcher w(key_, false);
  ASSERT_EQ(parent.deleteSubkey("Config"), kSuccess);
  EXPECT_TRUE(w.wait(5000));
}

TEST_F(ChangeWatcherTest, AKeyThatIsNotOpenCannotBeWatched) {
  Key closed;
  ChangeWatcher w(closed, true);
  EXPECT_EQ(w.status(), kInvalidHandle);
  EXPECT_EQ(w.fd(), -1);
  // Even with a negative timeout the wait has to return, since no change can ever arrive here.
  EXPECT_FALSE(w.wait(-1));
}

}  // namespace
}  // namespace registry
}  // namespace korvel
