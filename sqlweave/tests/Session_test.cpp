// Databases, sessions, cursors and statement builders over the recording driver plug-in.
#include "PluginDriver.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/Errors.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using rdbms::ASDatabase;
using rdbms::ASDomain;
using rdbms::ASSession;
using sqlweave_test::failureOf;
using sqlweave_test::takeDriverEvents;

// Matches whole event texts. Tests that cannot know the session number at the end of an event
// compare prefixes instead. The cast avoids comparing signed with unsigned values.
std::size_t countOf(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

class SessionTest : public ::testing::Test {
 protected:
  // The event log belongs to the loaded plug-in, not to this database, so whatever has been
  // recorded up to here is discarded before the test body starts.
  SessionTest() : database_(sqlweave_test::recordingDriverParameters(), nullptr) {
    takeDriverEvents();
  }
  ASDatabase database_;
};

TEST_F(SessionTest, TableMetadataIsReadOnceEvenFromManyThreads) {
  ASDomain first = database_.domain("t_once");
  ASDomain second = database_.domain("t_once");
  // The two lookups give separate table instances; what they share is the metadata, described
  // once.
  EXPECT_NE(first.body(), second.body());
  std::vector<std::string> events = takeDriverEvents();
  EXPECT_EQ(1u, countOf(events, "describe t_once in session 1"));
  // Each lookup opens its own session, cached or not.
  EXPECT_EQ(1u, countOf(events, "open session 1"));
  EXPECT_EQ(1u, countOf(events, "open session 2"));

  // Eight threads with ten lookups each make 80 concurrent requests for a table not seen before,
  // and a single description must serve them all. Whichever thread comes first decides the session
  // number, so the check below looks at the start of the event.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int k = 0; k < 10; ++k) database_.domain("t_shared");
    });
  }
  for (std::thread& t : threads) t.join();
  events = takeDriverEvents();
  EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [](const std::string& e) {
              return e.rfind("describe t_shared", 0) == 0;
            }));
  // A name differing in case is another table, described apart.
  EXPECT_EQ("No column metadata for table \"T_once\".",
            failureOf([&] { database_.domain("T_once"); }));
}

// A failed lookup must leave nothing in the metadata cache: two attempts give two descriptions, so
// a table created in the meantime could be found.
TEST_F(SessionTest, FailedDescriptionIsTriedAgain) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ("No column metadata for table \"x\".", failureOf([&] { database_.domain("x"); }));
  }
  const std::vector<std::string> events = takeDriverEvents();
  EXPECT_EQ(2, std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("describe x", 0) == 0; }));
}

TEST_F(SessionTest, ReseedNeedsAnIdentityColumnBeforeTheDriverIsAsked) {
  ASSession session = database_.session();
  // Drops the events of opening the session.
  takeDriverEvents();
  try {
    database_.reseedTableIdentity(session, "t_plain", 5);
    ADD_FAILURE() << "reseeded";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorGeneric, e.code());
    EXPECT_STREQ("Cannot reseed table 't_plain' because it does not have identity field.",
                 e.what());
  }
  std::vector<std::string> events = takeDriverEvents();
  // Counts reseed events alone, since finding out whether the table has an identity column may log
  // events of its own.
  EXPECT_EQ(0, std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("reseed", 0) == 0; }));
  database_.reseedTableIdentity(session, "t_serial", 5);
  events = takeDriverEvents();
  EXPECT_EQ(1u, countOf(events, "reseed t_serial 5"));
}

// Writes its name to a log owned by the test, which has to outlive it. The name is written before
// onNotice runs, so an observer that drops another one is itself on record.
class RecordingObserver : public rdbms::SessionStateObserver {
 public:
  // The base constructor does the registering; no further call is needed before notices arrive.
  RecordingObserver(ASSession* session, std::vector<std::string>& log, std::string name)
      : SessionStateObserver(session), log_(log), name_(std::move(name)) {}
  void sessionReinitialised() override {
    log_.push_back(name_);
    if (onNotice) onNotice();
  }
  std::function<void()> onNotice;

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST_F(SessionTest, CommitRollbackAndObserversInOrder) {
  ASSession session = database_.session();
  takeDriverEvents();
  session.Commit();
  session.Rollback();
  // The plain form acts on the same session, hence "commit 1" again and not a new number.
  session.toPlain().Commit();
  session.setAutoCommit(true);
  EXPECT_EQ((std::vector<std::string>{"commit 1", "rollback 1", "commit 1", "autocommit on"}),
            takeDriverEvents());

  std::vector<std::string> told;
  auto a = std::make_unique<RecordingObserver>(&session, told, "a");
  auto b = std::make_unique<RecordingObserver>(&session, told, "b");
  session.reinit();
  EXPECT_EQ(1u, countOf(takeDriverEvents(), "reinit 1"));
  // Sorted because this check is about who is told, not in which order.
  std::sort(told.begin(), told.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), told);

  // An observer that drops another while it is told: the dropped one is not told.
  told.clear();
  // The observer at the lower address is taken to be told first, so the other is still waiting
  // when it is dropped. If the notices ran the other way round, both names would be logged and the
  // count would be 2.
  RecordingObserver* first = a.get() < b.get() ? a.get() : b.get();
  // A reference to the owning pointer itself, so that the callback leaves a or b empty and the
  // later reset() of that pointer does nothing.
  std::unique_ptr<RecordingObserver>& other = first == a.get() ? b : a;
  first->onNotice = [&] { other.reset(); };
  session.reinit();
  EXPECT_EQ(1u, told.size());
  // The callback refers to local variables and has done its work, so it is removed before the
  // observers are reused.
  first->onNotice = nullptr;

  // Unregistered observers hear nothing more.
  a.reset();
  b.reset();
  told.clear();
  session.reinit();
  EXPECT_TRUE(told.empty());
}

// Covers both orders of destruction. A dying session must mark its observers as unregistered, or
// their destructors would reach into a deleted body. An observer must also hold on to the session
// body and not to the handle object whose address it was given, since that object may go first.
TEST_F(SessionTest, ObserverOutlivingItsSessionOrItsHandleIsSafe) {
  std::vector<std::string> told;
  std::unique_ptr<RecordingObserver> orphan;
  {
    ASSession session = database_.session();
    orphan = std::make_unique<RecordingObserver>(&session, told, "orphan");
    EXPECT_TRUE(orphan->isRegistered());
  }  // the session body goes first
  EXPECT_FALSE(orphan->isRegistered());
  // Destroying it now must not touch the session, which no longer exists.
  orphan.reset();

  // The handle object it was given goes, a copy keeps the body: unregistering still works.
  ASSession kept = database_.session();
  auto handle = std::make_unique<ASSession>(kept);
  auto observer = std::make_unique<RecordingObserver>(handle.get(), told, "o");
  handle.reset();
  observer.reset();
  // Were the observer still registered, this would call into a deleted object.
  kept.reinit();
  EXPECT_TRUE(told.empty());
}

TEST_F(SessionTest, SessionOutlivesItsDatabaseHandles) {
  auto database = std::make_unique<ASDatabase>(sqlweave_test::recordingDriverParameters(), nullptr);
  ASSession session = database->session();
  // Drops the sole database handle; from here on the session alone has to keep the database and
  // its driver usable.
  database.reset();
  // This also discards a close event that came too early, but such a failure still shows: the last
  // check of this test would then find 0 closings and not 1.
  takeDriverEvents();
  ASDomain table = session.domain("t_late");
  session.Commit();
  EXPECT_EQ("Recording", session.database().DBMSName());
  std::vector<std::string> events = takeDriverEvents();
  EXPECT_EQ(0u, countOf(events, "database closed"));
  // Table and session are both moved to the fixture's database, so nothing holds the first one any
  // longer. The fixture's database stays open, which makes the single close event belong to the
  // first.
  table = ASDomain(database_.domain("t_other"));
  session = database_.session();
  events = takeDriverEvents();
  EXPECT_EQ(1u, countOf(events, "database closed"));
}

// The top mark decides: for-update pushed over read-only gives false, and popping it brings
// read-only back. The marks belong to the shared session, so a change made through the plain form
// is seen through the full one and the other way round.
TEST_F(SessionTest, ReadOnlyMarksStackAndAreSharedWithThePlainForm) {
  ASSession session = database_.session();
  rdbms::PlainSQLSession plain = session.toPlain();
  EXPECT_FALSE(session.IsReadOnly());
  session.PushReadOnly();
  session.PushForUpdate();
  EXPECT_FALSE(session.IsReadOnly());
  session.PopForUpdate();
  EXPECT_TRUE(session.IsReadOnly());
  session.PopReadOnly();
  EXPECT_FALSE(session.IsReadOnly());
  session.PopReadOnly();  // empty stack: nothing
  EXPECT_FALSE(session.IsReadOnly());

  plain.ReadOnly();
  EXPECT_TRUE(session.IsReadOnly());
  EXPECT_EQ(1, plain.IsReadOnly());
  session.PushForUpdate();
  session.PushForUpdate();
  // Two for-update marks are on the stack here. If they stayed, the single pop below would leave
  // one of them on top and the session would not be read-only.
  session.ReadOnly();  // empties the stack
  session.PopForUpdate();
  EXPECT_TRUE(session.IsReadOnly());
  session.ClearReadOnly();
  EXPECT_EQ(0, plain.IsReadOnly());
}

TEST_F(SessionTest, InsertReadsBackTheGeneratedIdentity) {
  ASSession session = database_.session();
  ASDomain table = session.domain("t_serial");
  takeDriverEvents();
  EXPECT_EQ(1u, session.Insert(table));
  // The identity column was left unbound, so the driver's generated value, 42, is written into the
  // table's own buffer after the insert.
  EXPECT_EQ(42, (rdbms::Buffer_t<int, int>(table["serial"].getBinding()).value()));
  EXPECT_EQ((std::vector<std::string>{"insert t_serial 2 prepared"}), takeDriverEvents());

  // A value bound to the identity column is inserted; nothing is read back.
  rdbms::Buffer_t<int, int>(table["serial"].getBinding()) = 9;
  rdbms::ASInserter inserter = table.inserter();
  inserter << table["id"] << table["serial"];
  inserter.execute(session);
  // The second run reuses the prepared statement, which is why its event lacks "prepared".
  inserter.execute(session);
  // Still 9: reading back a generated value would have replaced it with 42.
  EXPECT_EQ(9, (rdbms::Buffer_t<int, int>(table["serial"].getBinding()).value()));
  EXPECT_EQ((std::vector<std::string>{"insert t_serial 2 prepared identity-insert",
                                      "insert t_serial 2 identity-insert"}),
            takeDriverEvents());

  // INSERT ... SELECT with a NULL identity is an identity insert.
  ASDomain fresh = session.domain("t_serial");
  rdbms::ASProject select;
  select << fresh["id"];
  rdbms::ASInserter copy = fresh.inserter(select);
  copy << fresh["serial"];
  copy.execute(session);
  EXPECT_TRUE(fresh["serial"].getBinding().IsNull());
  EXPECT_EQ((std::vector<std::string>{"insert t_serial 1 prepared identity-insert"}),
            takeDriverEvents());
}

TEST_F(SessionTest, UpdateAndDeleteBuildersKeepTheirLatestCondition) {
  ASSession session = database_.session();
  ASDomain table = session.domain("t_rows");
  rdbms::Buffer_t<int, int> one(1), two(2);
  rdbms::ASUpdater updater = table.updater();
  updater << rdbms::ASSetter(table["id"], rdbms::ASExpression(one))
          << rdbms::ASSetter(table["id"], rdbms::ASExpression(two));
  updater.where(table["id"] == rdbms::ASExpression(one));
  const rdbms::ASExpression second = table["id"] == rdbms::ASExpression(two);
  updater.where(second);
  // Compares the expression bodies, so it shows that the second condition replaced the first and
  // was not combined with it.
  EXPECT_EQ(second.body(), updater.where().body());
  takeDriverEvents();
  EXPECT_EQ(2u, updater.Execute(session));
  // Nothing changed since the first run, so the statement is not prepared again.
  EXPECT_EQ(2u, updater.Execute(session));

  rdbms::ASDeleter deleter = table.deleter();
  deleter.where(table["id"] == rdbms::ASExpression(one));
  deleter.where(second);
  EXPECT_EQ(second.body(), deleter.where().body());
  EXPECT_EQ(3u, deleter.Execute(session));
  // Setting a condition makes the next run prepare anew, even if it is the same expression;
  // compare the two delete events with the update events.
  deleter.where(second);
  EXPECT_EQ(3u, deleter.Execute(session));
  EXPECT_EQ((std::vector<std::string>{"update t_rows 2 prepared", "update t_rows 2",
                                      "delete t_rows prepared", "delete t_rows prepared"}),
            takeDriverEvents());
}

TEST_F(SessionTest, CursorOutputIndexIsChecked) {
  ASSession session = database_.session();
  rdbms::ASCursor cursor(session);
  const char* const kRange = "Cursor output buffer index is out of range.";
  // No output buffers exist before execution, so even index 0 is refused.
  EXPECT_EQ(0u, cursor.columns());
  EXPECT_EQ(kRange, failureOf([&] { cursor[0]; }));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  // Fatal on purpose, because the next line reads the second column.
  ASSERT_EQ(2u, cursor.columns());
  EXPECT_EQ(8, (rdbms::Buffer_t<int, int>(cursor[1]).value()));
  EXPECT_EQ(kRange, failureOf([&] { cursor[2]; }));
  // The largest 32-bit index: a check that added 1 before comparing would wrap to 0 and let it
  // pass.
  EXPECT_EQ(kRange, failureOf([&] { cursor[0xFFFFFFFFu]; }));
  EXPECT_EQ(0, cursor.Fetch());
  cursor.close();
  // A cursor keeps its session: it outlives the caller's handles.
  rdbms::ASCursor plain = session.toPlain().cursor("SELECT 1", {});
  // Replaces the caller's last handle of the session on which the cursor was made. Executing it
  // afterwards works just because the cursor holds a share of that session.
  session = database_.session();
  plain.execute(rdbms::ASCursor::FETCH_FIRST);
  const std::vector<std::string> events = takeDriverEvents();
  EXPECT_EQ(1u, countOf(events, "plain cursor SELECT 1"));
}

}  // namespace
