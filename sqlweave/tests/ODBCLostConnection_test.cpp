// Sessions that lose their connection, and many sessions at once, against the harness's
// MariaDB server.
#include "OdbcTestDriver.h"
#include "korvel/testing/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using IntBuf = rdbms::Buffer_t<int, int>;
using BigBuf = rdbms::Buffer_t<long long, long long>;
using DblBuf = rdbms::Buffer_t<double, double>;

using korvel::testing::ScratchDatabase;
using rdbms::ASCursor;
using rdbms::Buffer_t;

// Runs the text as a plain cursor and reads the first column of the first row as a 64-bit number,
// the type COUNT(*) has on the server.
long long scalar(rdbms::ASSession& session, const std::string& sql) {
  ASCursor c = session.toPlain().cursor(sql, {});
  EXPECT_EQ(1, c.Fetch()) << sql;
  return BigBuf(c[0]).value();
}

// Counts the notices, so that a repeated notice for one reconnect would show as well as a lost
// one.
class CountingObserver : public rdbms::SessionStateObserver {
 public:
  explicit CountingObserver(rdbms::ASSession* session) : SessionStateObserver(session) {}
  void sessionReinitialised() override { ++told; }
  int told = 0;
};

TEST(ODBCLostConnection, KilledSessionReportsLostAndReconnects) {
  ScratchDatabase db("sqlw_kill");
  db.execute("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB");
  db.execute("INSERT INTO t VALUES (1, 'before')");
  rdbms::ASDatabase database = odbctest::open(db.name());
  rdbms::ASSession victim = database.session();
  rdbms::ASSession killer = database.session();
  // With auto-commit each count below sees what is committed at that moment. In one long InnoDB
  // transaction the counts would keep showing the first snapshot.
  killer.setAutoCommit(true);
  victim.setAutoCommit(false);
  CountingObserver observer(&victim);
  victim.registerObserver(&observer);

  // A transaction cut in the middle by the kill.
  victim.Execute("INSERT INTO t VALUES (2, 'half')");
  victim.Execute("UPDATE t SET name = 'changed' WHERE id = 1");
  // Read before the kill, because the server gives the new connection another id.
  const int victimId = victim.id();
  killer.Execute("KILL CONNECTION " + std::to_string(victimId));

  // The kill comes from another session, so the victim learns of it only with its next statement,
  // and the error must carry the code for a lost connection and not a general one.
  try {
    victim.Execute("INSERT INTO t VALUES (3, 'after kill')");
    FAIL() << "a killed connection accepted a statement";
  } catch (const rdbms::Error& e) {
    EXPECT_EQ(rdbms::kErrorConnectionLost, e.code()) << e.sqlState() << " " << e.what();
  }
  EXPECT_FALSE(victim.isValid());

  victim.reinit();
  EXPECT_EQ(1, observer.told);
  EXPECT_TRUE(victim.isValid());
  EXPECT_NE(victimId, victim.id());
  // Nothing of the cut transaction stayed.
  EXPECT_EQ(1, scalar(killer, "SELECT COUNT(*) FROM t"));
  // The count shows that the insert was rolled back; the old name shows the same for the update.
  EXPECT_EQ(1, scalar(killer, "SELECT COUNT(*) FROM t WHERE name = 'before'"));

  // The new connection keeps the session's auto-commit mode (off).
  victim.Execute("INSERT INTO t VALUES (4, 'uncommitted')");
  EXPECT_EQ(1, scalar(killer, "SELECT COUNT(*) FROM t"));
  victim.Commit();
  EXPECT_EQ(2, scalar(killer, "SELECT COUNT(*) FROM t"));
  // The session holds a plain pointer, and the observer, declared later, is destroyed before the
  // session.
  victim.unregisterObserver(&observer);
}

TEST(ODBCConcurrency, SixteenSessionsInsertAndReadBack) {
  ScratchDatabase db("sqlw_mt");
  db.execute("CREATE TABLE t (worker INT, seq INT, PRIMARY KEY (worker, seq)) ENGINE=InnoDB");
  rdbms::ASDatabase database = odbctest::open(db.name());
  constexpr int kThreads = 16;
  constexpr int kRows = 1000;
  // Each worker writes only the slot with its own number, so the vectors need no lock. Errors are
  // stored as text because an exception leaving a thread would end the process.
  std::vector<std::string> failures(kThreads);
  std::vector<long long> readBack(kThreads, -1);
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    threads.emplace_back([&, w] {
      try {
        rdbms::ASSession session = database.session();
        session.setAutoCommit(false);
        IntBuf worker(w);
        IntBuf seq(0);
        ASCursor insert =
            session.toPlain().cursor("INSERT INTO t (worker, seq) VALUES (?, ?)", {worker, seq});
        for (int i = 0; i < kRows; ++i) {
          // Assigning changes the buffer the cursor is bound to, so the next execute() sends the
          // new number.
          seq = i;
          insert.execute(ASCursor::FETCH_ALL);
        }
        session.Commit();
        IntBuf who(w);
        ASCursor back = session.toPlain().cursor(
            "SELECT COUNT(DISTINCT seq), MIN(seq), MAX(seq) FROM t WHERE worker = ?", {who});
        // A worker that reads back anything else leaves its slot at -1.
        if (back.Fetch() == 1 && BigBuf(back[0]).value() == kRows) {
          readBack[w] = kRows;
        }
      } catch (const std::exception& e) {
        failures[w] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < kThreads; ++w) {
    EXPECT_EQ("", failures[w]) << "worker " << w;
    EXPECT_EQ(kRows, readBack[w]) << "worker " << w;
  }
  rdbms::ASSession check = database.session();
  EXPECT_EQ(kThreads * kRows, scalar(check, "SELECT COUNT(*) FROM t"));
}

}  // namespace
