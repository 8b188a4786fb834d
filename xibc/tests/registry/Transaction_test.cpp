// Registry transactions against the harness's server: nesting, the levels each Transaction owns,
// rollback-only after an inner rollback, one context per thread and registry, the thread-exit
// rollback and the kept connection.
#include "xib/Controller/Transaction.h"

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/DBVStr.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::getRdbmsSession;
using Xib::Controller::getTransactionContext;
using Xib::Controller::Transaction;
using Xib::Controller::TransactionContext;
using xibtest::countObjects;
using xibtest::insertObject;
using xibtest::ScratchRegistry;
using Descriptor = Xib::Controller::Registry::StorageDescriptor;

using xibtest::LogCapture;
const auto messageOf = xibtest::xibMessageOf;

class TransactionTest : public ::testing::Test {
 protected:
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  ScratchRegistry registry;
  Descriptor descriptor = registry.descriptor();
};

TEST_F(TransactionTest, OnlyTheOutermostCommitReachesTheDatabase) {
  Transaction outer(descriptor);
  {
    Transaction inner(descriptor);
    insertObject(descriptor, "nested");
    inner.commit();
  }
  EXPECT_EQ(countObjects(registry, "nested"), 0);
  EXPECT_TRUE(getTransactionContext(descriptor).transactionInProgress());
  outer.commit();
  EXPECT_EQ(countObjects(registry, "nested"), 1);
  EXPECT_FALSE(getTransactionContext(descriptor).transactionInProgress());
  EXPECT_EQ(getTransactionContext(descriptor).depth(), 0);
}

TEST_F(TransactionTest, OuterLevelEndedWithoutCommitRollsBackCommittedInnerWork) {
  {
    Transaction outer(descriptor);
    Transaction inner(descriptor);
    insertObject(descriptor, "inner-work");
    inner.commit();
  }
  EXPECT_EQ(countObjects(registry, "inner-work"), 0);
}

// An inner rollback undoes the work at once; the outer levels can then only roll back.
TEST_F(TransactionTest, InnerRollbackMakesTheTransactionRollbackOnly) {
  const std::string rollbackOnly =
      "The registry transaction was rolled back by an inner level; it can only be rolled back.";
  {
    Transaction outer(descriptor);
    insertObject(descriptor, "lost");
    {
      Transaction inner(descriptor);
      inner.rollback();
    }
    EXPECT_EQ(messageOf([&] { insertObject(descriptor, "between"); }), rollbackOnly);
    EXPECT_EQ(messageOf([&] { Transaction another(descriptor); }), rollbackOnly);
    EXPECT_EQ(messageOf([&] { outer.commit(); }), rollbackOnly);
    EXPECT_TRUE(getTransactionContext(descriptor).isRollbackOnly());
  }
  EXPECT_EQ(countObjects(registry, "lost"), 0);
  EXPECT_EQ(countObjects(registry, "between"), 0);
  // The outermost end cleared the mark.
  Transaction next(descriptor);
  insertObject(descriptor, "after");
  next.commit();
  EXPECT_EQ(countObjects(registry, "after"), 1);
}

TEST_F(TransactionTest, MiddleLevelsRollBackQuietlyAndTheOutermostRollbackClears) {
  Transaction outer(descriptor);
  Transaction middle(descriptor);
  insertObject(descriptor, "x");
  {
    Transaction inner(descriptor);
    inner.rollback();
  }
  middle.rollback();
  EXPECT_EQ(getTransactionContext(descriptor).depth(), 1);
  outer.rollback();
  EXPECT_FALSE(getTransactionContext(descriptor).isRollbackOnly());
  EXPECT_EQ(getTransactionContext(descriptor).depth(), 0);
  EXPECT_EQ(countObjects(registry, "x"), 0);
}

// A database object's rollback through the transaction's session undoes the work at once too.
TEST_F(TransactionTest, SessionRollbackInsideATransactionIsAnInnerRollback) {
  Transaction outer(descriptor);
  insertObject(descriptor, "dbo");
  auto session = getRdbmsSession(descriptor);
  session.rollback();
  session.rollback();
  EXPECT_EQ(countObjects(registry, "dbo"), 0);
  EXPECT_THROW(outer.commit(), Xib::Util::Exception);
  EXPECT_THROW(session.cursor(), Xib::Util::Exception);
  outer.rollback();
  EXPECT_FALSE(getTransactionContext(descriptor).transactionInProgress());
}

// A database object's commit through the transaction's session only marks it finished.
TEST_F(TransactionTest, SessionCommitInsideATransactionCommitsNothing) {
  Transaction outer(descriptor);
  auto session = getRdbmsSession(descriptor);
  session.asSession().Execute(
      "INSERT INTO xib_registry_object (uid, type) VALUES ('marked', 'xib.resource')");
  session.commit();
  session.rollback();  // finished: nothing
  EXPECT_EQ(countObjects(registry, "marked"), 0);
  outer.commit();
  EXPECT_EQ(countObjects(registry, "marked"), 1);
}

// Each Transaction acts on its own level of its own transaction.
TEST_F(TransactionTest, AStaleObjectNeverCommitsANewerTransaction) {
  auto outer = std::make_unique<Transaction>(descriptor);
  auto inner = std::make_unique<Transaction>(descriptor);
  insertObject(descriptor, "old");
  // An outer level cannot be committed while an inner one is open.
  EXPECT_EQ(messageOf([&] { outer->commit(); }),
            "A registry transaction level cannot be committed while an inner level is open.");
  outer->rollback();
  EXPECT_EQ(countObjects(registry, "old"), 0);

  Transaction newer(descriptor);
  insertObject(descriptor, "new");
  EXPECT_EQ(messageOf([&] { inner->commit(); }),
            "The registry transaction has already ended; its work was rolled back.");
  inner.reset();  // its destructor leaves the newer transaction alone
  outer.reset();
  EXPECT_TRUE(getTransactionContext(descriptor).transactionInProgress());
  EXPECT_EQ(countObjects(registry, "new"), 0);
  newer.commit();
  EXPECT_EQ(countObjects(registry, "new"), 1);
}

TEST_F(TransactionTest, IdleAndRepeatedCommitsAndRollbacksDoNothing) {
  TransactionContext& context = getTransactionContext(descriptor);
  context.commitTransaction();
  context.rollbackTransaction();
  EXPECT_EQ(context.depth(), 0);
  EXPECT_FALSE(context.transactionInProgress());
  EXPECT_EQ(messageOf([&] { context.getSession(); }),
            "TransactionContext::getSession() - failed to get session, no transaction in "
            "progress.");

  Transaction t(descriptor);
  EXPECT_TRUE(context.transactionInProgress());
  insertObject(descriptor, "once");
  t.commit();
  t.commit();
  t.rollback();
  EXPECT_EQ(countObjects(registry, "once"), 1);
  Transaction r(descriptor);
  r.rollback();
  r.rollback();
  r.commit();
  EXPECT_FALSE(context.transactionInProgress());
}

TEST_F(TransactionTest, TwoRegistriesOnOneThreadStayApart) {
  ScratchRegistry other;
  const Descriptor otherDescriptor = other.descriptor();
  {
    Transaction a(descriptor);
    insertObject(descriptor, "in-a");
    Transaction b(otherDescriptor);
    insertObject(otherDescriptor, "in-b");
    EXPECT_NE(&getTransactionContext(descriptor), &getTransactionContext(otherDescriptor));
    b.commit();
    EXPECT_EQ(countObjects(other, "in-b"), 1);
    EXPECT_EQ(countObjects(registry, "in-a"), 0);
    a.commit();
  }
  EXPECT_EQ(countObjects(registry, "in-a"), 1);
  EXPECT_EQ(countObjects(registry, "in-b"), 0);
  EXPECT_EQ(countObjects(other, "in-a"), 0);
  // A session outside any transaction goes to its own registry as well.
  insertObject(otherDescriptor, "plain-b");
  EXPECT_EQ(countObjects(other, "plain-b"), 0);  // a one-use session that was not committed
}

TEST_F(TransactionTest, OneUseSessionsCommitOnTheirOwn) {
  auto plain = getRdbmsSession(descriptor);
  plain.asSession().Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('own', 't')");
  {
    Transaction t(descriptor);
    insertObject(descriptor, "in-transaction");
    plain.commit();
    EXPECT_EQ(countObjects(registry, "own"), 1);
    // A storage context's new session is also its own, inside a transaction.
    Xib::Registry::DBAccess::RdbmsContext context(registry.parameters());
    auto fresh = context.newSession();
    fresh.asSession().Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('seq', 't')");
    fresh.commit();
    EXPECT_EQ(countObjects(registry, "seq"), 1);
    EXPECT_EQ(countObjects(registry, "in-transaction"), 0);
  }
  EXPECT_EQ(countObjects(registry, "in-transaction"), 0);
}

TEST_F(TransactionTest, StorageContextGivesTheTransactionsSession) {
  Xib::Registry::DBAccess::RdbmsDBOFactory factory(registry.parameters());
  const Xib::Registry::DBAccess::RdbmsContext context = factory.getContext();
  EXPECT_EQ(context.getStorageDescriptor().getDatabaseParameters().at("AutoCommit"), "OFF");
  Transaction t(context.getStorageDescriptor());
  auto first = context.getSession();
  auto second = context.getSession();
  EXPECT_EQ(xibtest::connectionId(first.asSession()), xibtest::connectionId(second.asSession()));
  first.asSession().Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('ctx', 't')");
  first.commit();
  EXPECT_EQ(countObjects(registry, "ctx"), 0);
  t.commit();
  EXPECT_EQ(countObjects(registry, "ctx"), 1);
}

TEST_F(TransactionTest, ResetRollsBackAndTheNextTransactionStartsFresh) {
  Xib::Controller::resetTransactionContext();  // no context yet: nothing
  auto stale = std::make_unique<Transaction>(descriptor);
  insertObject(descriptor, "reset");
  Xib::Controller::resetTransactionContext();
  EXPECT_EQ(countObjects(registry, "reset"), 0);
  EXPECT_THROW(stale->commit(), Xib::Util::Exception);
  stale.reset();
  Transaction next(descriptor);
  EXPECT_EQ(getTransactionContext(descriptor).depth(), 1);
  next.commit();
}

// The thread's connection stays open between transactions and serves the next one.
TEST_F(TransactionTest, TheConnectionIsKeptAndReused) {
  long long firstId = 0;
  for (int i = 0; i < 3; ++i) {
    Transaction t(descriptor);
    const long long id = xibtest::connectionId(getRdbmsSession(descriptor).asSession());
    if (i == 0) firstId = id;
    EXPECT_EQ(id, firstId);
    t.commit();
  }
  EXPECT_EQ(getTransactionContext(descriptor).connectionsMade(), 1u);
  EXPECT_TRUE(getTransactionContext(descriptor).hasConnection());
}

// Outside a transaction a session uses the thread's kept connection when it is free; its own
// uncommitted work is rolled back when it is let go, and a transaction begun while it is held
// takes a connection of its own.
TEST_F(TransactionTest, ReadsOutsideATransactionBorrowTheKeptConnection) {
  long long kept = 0;
  {
    Transaction t(descriptor);
    kept = xibtest::connectionId(getRdbmsSession(descriptor).asSession());
    t.commit();
  }
  EXPECT_EQ(xibtest::connectionId(getRdbmsSession(descriptor).asSession()), kept);
  insertObject(descriptor, "borrowed");  // not committed: gone with its session
  EXPECT_EQ(countObjects(registry, "borrowed"), 0);
  {
    Xib::Controller::RdbmsSession held = getRdbmsSession(descriptor);
    EXPECT_EQ(xibtest::connectionId(held.asSession()), kept);
    // Lent already: the next one gets a connection of its own.
    EXPECT_NE(xibtest::connectionId(getRdbmsSession(descriptor).asSession()), kept);
    held.asSession().Execute(
        "INSERT INTO xib_registry_object (uid, type) VALUES ('held', 'xib.resource')");
    Transaction t(descriptor);
    EXPECT_NE(xibtest::connectionId(getRdbmsSession(descriptor).asSession()), kept);
    insertObject(descriptor, "inside");
    t.commit();
  }
  EXPECT_EQ(countObjects(registry, "held"), 0);
  EXPECT_EQ(countObjects(registry, "inside"), 1);
  EXPECT_EQ(getTransactionContext(descriptor).connectionsMade(), 2u);
}

// Only work is ended: a transaction that sent nothing sends neither COMMIT nor ROLLBACK, a
// session lent outside one that committed its own writes sends no ROLLBACK, and one that read
// ends its snapshot with one.
TEST_F(TransactionTest, OnlyWorkIsEndedOnTheKeptConnection) {
  struct Ends {
    long long commits;
    long long rollbacks;
  };
  // Read by a lent session, which ends with a ROLLBACK of its own after it read.
  auto ends = [&] {
    Xib::Controller::RdbmsSession reader = getRdbmsSession(descriptor);
    rdbms::ASSession session = reader.asSession();
    return Ends{xibtest::sessionStatus(session, "Com_commit"),
                xibtest::sessionStatus(session, "Com_rollback")};
  };
  const Ends before = ends();
  {
    Transaction committed(descriptor);
    Transaction inner(descriptor);
    inner.commit();
    committed.commit();
  }
  { Transaction abandoned(descriptor); }
  const Ends idle = ends();
  EXPECT_EQ(before.commits, idle.commits);
  EXPECT_EQ(before.rollbacks + 1, idle.rollbacks);
  {
    Xib::Controller::RdbmsSession lent = getRdbmsSession(descriptor);
    rdbms::ASDomain row = lent.domain("xib_registry_object");
    rdbms::ASInserter insert = row.inserter();
    insert << row["uid"] << row["type"];
    rdbms::DBVStr(row["uid"].getBinding()) = "lent-write";
    rdbms::DBVStr(row["type"].getBinding()) = "xib.resource";
    lent.execute(insert);
    lent.commit();
  }
  const Ends written = ends();
  EXPECT_EQ(idle.commits + 1, written.commits);
  EXPECT_EQ(idle.rollbacks + 1, written.rollbacks);
  EXPECT_EQ(countObjects(registry, "lent-write"), 1);
  EXPECT_EQ(getTransactionContext(descriptor).connectionsMade(), 1u);
}

// A lost connection fails the transaction it is lost in, and is made again at the start of the
// next one, never within a transaction.
TEST_F(TransactionTest, ALostConnectionIsMadeAgainOnlyAtTheNextBegin) {
  TransactionContext& context = getTransactionContext(descriptor);
  long long id = 0;
  {
    Transaction t(descriptor);
    id = xibtest::connectionId(getRdbmsSession(descriptor).asSession());
    t.commit();
  }
  {
    Transaction t(descriptor);
    registry.execute("KILL " + std::to_string(id));
    EXPECT_ANY_THROW(insertObject(descriptor, "lost"));
    EXPECT_ANY_THROW(insertObject(descriptor, "lost-again"));
    EXPECT_EQ(context.connectionsMade(), 1u);
  }
  Transaction t(descriptor);
  insertObject(descriptor, "reconnected");
  t.commit();
  EXPECT_EQ(context.connectionsMade(), 2u);
  EXPECT_EQ(countObjects(registry, "reconnected"), 1);
}

// A thread that ends inside a transaction has it rolled back and its connection closed.
TEST_F(TransactionTest, AThreadEndingInsideATransactionLeavesNoRow) {
  long long id = 0;
  std::thread worker([&] {
    TransactionContext& context = getTransactionContext(descriptor);
    context.beginTransaction();
    id = xibtest::connectionId(context.getSession().asSession());
    context.getSession().asSession().Execute(
        "INSERT INTO xib_registry_object (uid, type) VALUES ('orphan', 't')");
  });
  worker.join();
  EXPECT_EQ(countObjects(registry, "orphan"), 0);
  // The connection went with the thread (the server may take a moment to drop it).
  long long remaining = 1;
  for (int i = 0; i < 100 && remaining != 0; ++i) {
    remaining = registry.queryInt(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id));
    if (remaining != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(remaining, 0);
}

// A Transaction left behind by its thread rolls back with the thread, and is inert afterwards.
TEST_F(TransactionTest, ATransactionOutlivingItsThreadIsInert) {
  LogCapture log;
  std::unique_ptr<Transaction> left;
  std::thread worker([&] {
    left = std::make_unique<Transaction>(descriptor);
    insertObject(descriptor, "left");
  });
  worker.join();
  EXPECT_EQ(countObjects(registry, "left"), 0);
  EXPECT_THROW(left->commit(), Xib::Util::Exception);
  left.reset();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Transaction::~Transaction() catch Xib Controller exception:", 0), 0u);
}

// A child forked inside a transaction can neither commit nor end its parent's transaction, and
// works on a connection of its own; the parent's connection survives the child.
TEST_F(TransactionTest, AForkedChildNeverTouchesItsParentsTransaction) {
  korvel::testing::ChildProcess helper(XIB_REGISTRY_FORK_HELPER, {registry.name()});
  EXPECT_EQ(helper.readLine(60000), "child=0 parent=ok");
  EXPECT_EQ(helper.finish(), 0);
  for (const char* uid : {"parent-before", "parent-after", "child"}) {
    EXPECT_EQ(countObjects(registry, uid), 1) << uid;
  }
}

TEST_F(TransactionTest, ThreadsKeepTheirOwnTransactions) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      try {
        for (int r = 0; r < kRounds; ++r) {
          Transaction t(descriptor);
          insertObject(descriptor, "t" + std::to_string(w) + "-" + std::to_string(r));
          // Odd rounds are rolled back by an inner level.
          Transaction inner(descriptor);
          if (r % 2 == 1) {
            inner.rollback();
            continue;
          }
          inner.commit();
          t.commit();
        }
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"), kThreads * kRounds / 2);
}

TEST_F(TransactionTest, ABrokenDriverLeavesTheContextIdle) {
  auto parameters = registry.parameters();
  parameters["DriverLibrary"] = "/nonexistent/driver.so";
  const Descriptor broken(parameters);
  EXPECT_ANY_THROW(Transaction t(broken));
  EXPECT_FALSE(getTransactionContext(broken).transactionInProgress());
  EXPECT_EQ(getTransactionContext(broken).depth(), 0);
  EXPECT_ANY_THROW(getRdbmsSession(broken));
}

}  // namespace
