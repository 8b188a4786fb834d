// Two sessions: a row locked by SELECT ... FOR UPDATE in one makes the other's UPDATE wait for
// the lock timeout set on it, then fail.
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::errorOf;
using rdbms::ASExpression;
using IntBuf = rdbms::Buffer_t<int, int>;
using Clock = std::chrono::steady_clock;

TEST(MySQLLockTimeout, UpdateOfALockedRowTimesOutAfterTheSetWait) {
  ScratchDatabase scratch("mysqlb_lock");
  scratch.execute("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  scratch.execute("INSERT INTO t VALUES (1, 0), (2, 0)");
  rdbms::ASDatabase db = mysqltest::open(scratch.name());
  rdbms::ASSession holder = db.session();
  rdbms::ASSession waiter = db.session();
  holder.setAutoCommit(false);
  waiter.setAutoCommit(false);
  // 1500 ms waits two whole seconds: rounded up, never down to one.
  waiter.setLockTimeout(1500);

  rdbms::ASDomain held = db.domain("t", holder);
  rdbms::ASCursor lock = holder.cursor();
  lock.Project() << held["v"];
  lock.Project().where(held["id"] == ASExpression(IntBuf(1)));
  lock.Project().forUpdate(true);
  lock.execute(rdbms::ASCursor::FETCH_ALL);
  ASSERT_EQ(1, lock.Fetch());

  rdbms::ASDomain t = db.domain("t", waiter);
  IntBuf id(1);
  rdbms::ASUpdater update = t.updater();
  update << t["v"].assign(IntBuf(5));
  update.where(t["id"] == ASExpression(id));
  const Clock::time_point start = Clock::now();
  const rdbms::Error e = errorOf([&] { update.Execute(waiter); });
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(rdbms::kErrorGeneric, e.code());
  EXPECT_EQ(1205, e.nativeError()) << e.what();
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 20.0);

  // Another row is free, and the locked one is once the holder ends its transaction.
  id = 2;
  EXPECT_EQ(1u, update.Execute(waiter));
  holder.Rollback();
  id = 1;
  EXPECT_EQ(1u, update.Execute(waiter));
  waiter.Commit();
  rdbms::ASSession reader = db.session();
  EXPECT_EQ((std::vector<std::string>{"5", "5"}),
            mysqltest::column(reader, "SELECT v FROM t ORDER BY id"));
}

}  // namespace
