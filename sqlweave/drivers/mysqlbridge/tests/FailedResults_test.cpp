// Statements whose result ends in an error after its columns were sent: an INSERT ... RETURNING
// refused for a taken key or a lock wait, a SELECT whose subquery fails on a later row. The
// next execution of the same kept statement, on the same connection, answers at once (the
// driver must not wait for rows the server never sends), and what was stored stays.
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::column;
using mysqltest::errorOf;
using rdbms::DBVStr;
using IntBuf = rdbms::Buffer_t<int, int>;
using Rows = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Far below the read time-out (20 s) a connection out of step runs into, far above any answer.
constexpr double kPromptSeconds = 10.0;

class FailedResults : public ::testing::Test {
 public:
  FailedResults() : scratch_("mysqlb_fail"), db_(openKeeping()), session_(makeTables()) {}

  // A connection out of step fails after the read time-out, not the registry's 60 s.
  rdbms::ASDatabase openKeeping() {
    rdbms::Config::Data data = mysqltest::keepingConfigData(scratch_.name());
    data["Timeout"] = "20";
    return rdbms::ASDatabase(rdbms::Config(data), nullptr);
  }

  rdbms::ASSession makeTables() {
    scratch_.execute(
        "CREATE TABLE item (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(32) NOT NULL, "
        "qty INT, UNIQUE KEY uq_name (name)) ENGINE=InnoDB");
    scratch_.execute("INSERT INTO item (name, qty) VALUES ('a', 1), ('b', 2), ('c', 3)");
    rdbms::ASSession s = db_.session();
    s.setAutoCommit(true);
    return s;
  }

  // Runs `step` and answers how long it took; a failure of the test when it raises.
  static double timed(const std::function<void()>& step) {
    const Clock::time_point start = Clock::now();
    EXPECT_NO_THROW(step());
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
};

// INSERT ... RETURNING refused: a taken name, and a name another connection holds locked
// (the lock wait that a deadlock retry also meets). The inserter runs again at once on the
// same connection, first refused once more, then with its row accepted.
TEST_F(FailedResults, ARefusedInsertReturningLeavesTheConnectionAnswering) {
  rdbms::ASSession holder = db_.session();
  holder.setAutoCommit(false);
  holder.Execute("INSERT INTO item (name, qty) VALUES ('held', 0)");
  session_.setLockTimeout(1000);

  const struct {
    const char* name;
    int error;
  } cases[] = {{"a", 1062}, {"held", 1205}};
  const int connection = session_.id();
  ASSERT_NE(0, connection);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rdbms::ASDomain item = db_.domain("item", session_);
    rdbms::ASInserter ins = item.inserter();
    ins << item["id"] << item["name"] << item["qty"];
    const auto run = [&](const std::string& name) {
      item["id"].getBinding().SetNull();
      DBVStr(item["name"].getBinding()) = name;
      IntBuf(item["qty"].getBinding()) = 9;
      return ins.execute(session_);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
      const rdbms::Error e = errorOf([&] { run(c.name); });
      EXPECT_EQ(c.error, e.nativeError()) << e.what();
      EXPECT_NE(rdbms::kErrorConnectionLost, e.code()) << e.what();
    }
    EXPECT_LT(timed([&] { EXPECT_EQ(1u, run(std::string("new-") + c.name)); }), kPromptSeconds);
    EXPECT_FALSE(IntBuf(item["id"].getBinding()).IsNull());
    EXPECT_EQ(connection, session_.id());
  }
  EXPECT_EQ((Rows{"1|a|1", "2|b|2", "3|c|3"}),
            column(session_, "SELECT CONCAT_WS('|', id, name, qty) FROM item WHERE id <= 3"));

  // Once the holder lets go, the retried row goes in.
  holder.Rollback();
  rdbms::ASDomain item = db_.domain("item", session_);
  rdbms::ASInserter ins = item.inserter();
  ins << item["id"] << item["name"] << item["qty"];
  item["id"].getBinding().SetNull();
  DBVStr(item["name"].getBinding()) = "held";
  IntBuf(item["qty"].getBinding()) = 9;
  EXPECT_LT(timed([&] { EXPECT_EQ(1u, ins.execute(session_)); }), kPromptSeconds);
  EXPECT_EQ(connection, session_.id());
  EXPECT_EQ((Rows{"a|1", "b|2", "c|3", "held|9", "new-a|9", "new-held|9"}),
            column(session_, "SELECT CONCAT_WS('|', name, qty) FROM item ORDER BY name"));
}

// A deadlock refuses the INSERT ... RETURNING of the lighter transaction (this session's): the
// transaction is run again at once, on the same connection, and goes in.
TEST_F(FailedResults, AnInsertReturningRefusedByADeadlockIsRetriedAtOnce) {
  const int connection = session_.id();
  rdbms::ASSession other = db_.session();
  other.setAutoCommit(false);
  session_.setAutoCommit(false);
  // The other transaction has written more rows: the server ends this one.
  other.Execute("INSERT INTO item (name, qty) VALUES ('o1', 0), ('o2', 0), ('o3', 0), ('x', 0)");
  rdbms::ASDomain item = db_.domain("item", session_);
  rdbms::ASInserter ins = item.inserter();
  ins << item["id"] << item["name"] << item["qty"];
  const auto insert = [&](const char* name) {
    item["id"].getBinding().SetNull();
    DBVStr(item["name"].getBinding()) = name;
    IntBuf(item["qty"].getBinding()) = 5;
    return ins.execute(session_);
  };
  ASSERT_EQ(1u, insert("y"));
  // The other transaction waits for "y"; this one then waits for "x": a cycle.
  std::string otherFailure;
  std::thread waiter([&] {
    try {
      other.Execute("INSERT INTO item (name, qty) VALUES ('y', 0)");
      other.Commit();
    } catch (const rdbms::Error& error) {
      otherFailure = error.what();
    }
  });
  const rdbms::Error e = errorOf([&] { insert("x"); });
  session_.Rollback();
  waiter.join();
  EXPECT_EQ(1213, e.nativeError()) << e.what();
  EXPECT_EQ("", otherFailure);

  // The retry: the other's rows stand now, so this transaction takes other names.
  EXPECT_LT(timed([&] {
              EXPECT_EQ(1u, insert("y2"));
              EXPECT_EQ(1u, insert("x2"));
              session_.Commit();
            }),
            kPromptSeconds);
  EXPECT_EQ(connection, session_.id());
  EXPECT_EQ((Rows{"a", "b", "c", "o1", "o2", "o3", "x", "x2", "y", "y2"}),
            column(session_, "SELECT name FROM item ORDER BY name"));
}

// A SELECT whose subquery finds two rows on a later row fails after its columns came, on a
// connection whose driver stores results and on one that asks it to stream them (NO_CACHE);
// the kept statement of its text runs again at once, and reads its rows.
TEST_F(FailedResults, ASelectFailingAfterItsColumnsLeavesTheConnectionAnswering) {
  for (const char* extra : {"", "NO_CACHE=1;"}) {
    SCOPED_TRACE(extra);
    rdbms::Config::Data data = mysqltest::keepingConfigData(scratch_.name());
    data["Timeout"] = "20";
    data["ConnStr"] = extra;
    rdbms::ASDatabase db{rdbms::Config(data), nullptr};
    rdbms::ASSession session = db.session();
    const int connection = session.id();
    const auto names = [&](int least) {
      rdbms::ASCursor c = session.toPlain().cursor(
          "SELECT name, (SELECT b.name FROM item b WHERE b.qty < a.qty - ?) FROM item a "
          "ORDER BY id",
          {IntBuf(least)});
      Rows found;
      while (c.Fetch() == 1) found.push_back(DBVStr(c[0]).value());
      return found;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
      const rdbms::Error e = errorOf([&] { names(0); });
      EXPECT_EQ(1242, e.nativeError()) << e.what();
      EXPECT_NE(rdbms::kErrorConnectionLost, e.code()) << e.what();
    }
    EXPECT_LT(timed([&] { EXPECT_EQ((Rows{"a", "b", "c"}), names(1)); }), kPromptSeconds);
    EXPECT_EQ(connection, session.id());
  }
}

}  // namespace
