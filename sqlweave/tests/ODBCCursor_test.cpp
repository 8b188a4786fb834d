// ODBC cursors against the harness's MariaDB server: text and catalogue cursors, the row
// storage and its growth, value types and encodings, and statements without results.
#include "OdbcTestDriver.h"
#include "korvel/testing/ScratchDatabase.h"
#include "rdbms/DBVStr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using IntBuf = rdbms::Buffer_t<int, int>;
using BigBuf = rdbms::Buffer_t<long long, long long>;
using DblBuf = rdbms::Buffer_t<double, double>;

using korvel::testing::ScratchDatabase;
using rdbms::ASCursor;
using rdbms::Buffer_t;
using rdbms::DBVStr;

constexpr std::size_t kMiB = 1024 * 1024;

class CapturingBackend : public Platform::Logger::Backend {
 public:
  void write(const std::string&, int, const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// The static_cast is unchecked and holds because cursors here come from a session on the ODBC
// driver. The reference is into the cursor's body, so the cursor must outlive it.
rdbms::ODBCCursorImp& body(ASCursor& c) { return static_cast<rdbms::ODBCCursorImp&>(*c.body()); }

class ODBCCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.execute(
        "CREATE TABLE t (id INT PRIMARY KEY, big BIGINT, name VARCHAR(4000), ratio DOUBLE, "
        "price DECIMAL(10,2), made DATETIME) ENGINE=InnoDB CHARACTER SET utf8mb4");
    database_ = std::make_unique<rdbms::ASDatabase>(odbctest::open(db_.name()));
    session_ = std::make_unique<rdbms::ASSession>(database_->session());
    // With autocommit on, rows written by one statement need no separate commit before a later
    // cursor reads them.
    session_->setAutoCommit(true);
    // Rows are generated by recursive queries, up to 2500 levels deep in the large-result test, so
    // the server's limit is set well above that. It is a session setting and must be made on
    // session_, which runs those inserts.
    session_->Execute("SET SESSION max_recursive_iterations = 100000");
  }
  void TearDown() override { rdbms::logger.resetBackend(); }

  // The caller may Fetch straight away or choose a fetch mode with execute first.
  ASCursor text(const std::string& sql, const std::list<rdbms::base_buffer>& parameters = {}) {
    return session_->toPlain().cursor(sql, parameters);
  }
  // Adds ids from..to, both included, with values computed from the id so that tests can predict
  // them: id 4 gets big 4000000000, "name 4", ratio 1 and price 4.25. The first row is the
  // recursion's seed, so one row is inserted even if from exceeds to.
  void insertRows(int from, int to) {
    session_->Execute(
        "INSERT INTO t SELECT n, n * 1000000000, CONCAT('name ', n), n / 4, n + 0.25, "
        "'2020-01-02 03:04:05' FROM (WITH RECURSIVE s(n) AS (SELECT " +
        std::to_string(from) + " UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(to) +
        ") SELECT n FROM s) AS q");
  }

  // Members are destroyed in reverse order, so the session goes first, then the database, and the
  // scratch database they work on last.
  ScratchDatabase db_{"sqlw_cur"};
  std::unique_ptr<rdbms::ASDatabase> database_;
  std::unique_ptr<rdbms::ASSession> session_;
};

TEST(RowStorage, GrowthRule) {
  struct Case {
    std::size_t capacity, total, expected;
  };
  // Small blocks grow to twice the needed total: 3 gives 6, and 5 MiB gives 10 MiB. From a
  // capacity of 8 MiB on, the cases round the total up to a multiple of 4 MiB instead: 9 MiB gives
  // 12 MiB, and one byte more than 12 MiB gives 16 MiB.
  const Case cases[] = {
      {0, 3, 6},
      {8 * kMiB, 9 * kMiB, 12 * kMiB},
      {4 * kMiB, 5 * kMiB, 10 * kMiB},
      {12 * kMiB, 12 * kMiB + 1, 16 * kMiB},
      {6, 7, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, rdbms::RowStorage::nextCapacity(c.capacity, c.total))
        << c.capacity << " " << c.total;
  }
  rdbms::RowStorage storage;
  storage.grow(3);
  EXPECT_EQ(6u, storage.capacity);
  storage.position = storage.start + 3;
  // The argument is the total needed, not an addition: 100 doubles to 200, where adding the 3
  // bytes in use would give 206.
  storage.grow(100);
  EXPECT_EQ(200u, storage.capacity);
  // Growing may move the block, so position must be carried over as an offset from the new start.
  EXPECT_EQ(storage.start + 3, storage.position);
  unsigned char* block = storage.start;
  // Emptying forgets the rows but keeps the memory, so the block can be filled again without
  // allocating.
  storage.empty();
  EXPECT_EQ(block, storage.start);
  EXPECT_EQ(200u, storage.capacity);
}

TEST_F(ODBCCursorTest, NoneOneAndManyRows) {
  CapturingBackend log;
  rdbms::logger.backend(log);
  // The end-of-fetch entry looked for below is expected at Debug level.
  rdbms::logger.setLevel(Platform::Logger::Debug);

  ASCursor none = text("SELECT id, name FROM t");
  EXPECT_EQ(0, none.Fetch());
  EXPECT_EQ(0u, body(none).fetchedRows());
  bool endLogged = false;
  for (const auto& line : log.lines) endLogged |= line.find("End of fetch.") != std::string::npos;
  EXPECT_TRUE(endLogged);
  rdbms::logger.setLevel(Platform::Logger::Info);

  insertRows(1, 1);
  ASCursor one = text("SELECT id, big, name, ratio, price, made FROM t");
  ASSERT_EQ(1, one.Fetch());
  EXPECT_EQ(1, IntBuf(one[0]).value());
  EXPECT_EQ("name 1", DBVStr(one[2]).value());
  EXPECT_EQ(0, one.Fetch());

  insertRows(2, 500);
  ASCursor many = text("SELECT id, big, name, ratio, price, made FROM t ORDER BY id");
  // The expected values repeat the formulas of insertRows. Quarters are exact in binary, so
  // neither ratio nor price suffers from rounding.
  for (int id = 1; id <= 500; ++id) {
    ASSERT_EQ(1, many.Fetch()) << id;
    EXPECT_EQ(id, IntBuf(many[0]).value());
    EXPECT_EQ(id * 1000000000LL, (BigBuf(many[1]).value()));
    EXPECT_EQ("name " + std::to_string(id), DBVStr(many[2]).value());
    EXPECT_DOUBLE_EQ(id / 4.0, (DblBuf(many[3]).value()));
    // DECIMAL(10,2) keeps its fraction.
    EXPECT_DOUBLE_EQ(id + 0.25, (DblBuf(many[4]).value()));
    EXPECT_FALSE(many[5].IsNull());
  }
  EXPECT_EQ(0, many.Fetch());

  // Executing again replays the same rows; FETCH_FIRST keeps only the first.
  many.execute(ASCursor::FETCH_FIRST);
  ASSERT_EQ(1, many.Fetch());
  EXPECT_EQ(1, IntBuf(many[0]).value());
  EXPECT_EQ(0, many.Fetch());
  many.execute(ASCursor::FETCH_ALL);
  int rows = 0;
  while (many.Fetch() == 1 && rows < 1000) ++rows;
  // The loop's limit of 1000 makes a cursor that never ends fail this comparison instead of
  // hanging the test.
  EXPECT_EQ(500, rows);
}

TEST_F(ODBCCursorTest, FetchEachReadsTheRowsOneByOneWithoutStoring) {
  insertRows(1, 300);
  session_->Execute("UPDATE t SET name = NULL, big = NULL WHERE id % 7 = 0");
  // 3000 two-byte characters fit the column's 4000 characters but take 6000 bytes, so a buffer
  // sized in bytes by the column's length would be too short.
  session_->Execute("UPDATE t SET name = REPEAT('\xc3\xa9', 3000) WHERE id = 5");
  const std::string sql = "SELECT id, big, name, ratio FROM t ORDER BY id";
  // The same rows and values as the stored way, NULLs and long text included.
  std::vector<std::string> stored, each;
  // Turns a row into one string so the two modes can be compared as whole vectors. IsNull is asked
  // before a nullable value is converted.
  const auto rowText = [](ASCursor& c) {
    return std::to_string(IntBuf(c[0]).value()) + "|" +
           (c[1].IsNull() ? "NULL" : std::to_string(BigBuf(c[1]).value())) + "|" +
           (c[2].IsNull() ? "NULL" : DBVStr(c[2]).value()) + "|" +
           std::to_string(DblBuf(c[3]).value());
  };
  ASCursor all = text(sql);
  all.execute(ASCursor::FETCH_ALL);
  while (all.Fetch() == 1) stored.push_back(rowText(all));
  ASCursor one = text(sql);
  one.execute(ASCursor::FETCH_EACH);
  // Nothing is stored ahead in this mode, so the count is 0 although 300 rows are waiting.
  EXPECT_EQ(0u, body(one).fetchedRows());
  while (one.Fetch() == 1) each.push_back(rowText(one));
  // Checked on its own, because two equally short vectors would also pass the comparison below.
  ASSERT_EQ(300u, stored.size());
  EXPECT_EQ(stored, each);
  EXPECT_EQ(0, one.Fetch());

  // Left after a few rows, then executed again: starts over.
  one.execute(ASCursor::FETCH_EACH);
  ASSERT_EQ(1, one.Fetch());
  ASSERT_EQ(1, one.Fetch());
  EXPECT_EQ(2, IntBuf(one[0]).value());
  // The previous result still has rows unread here, so execute has to discard it before running
  // the statement again.
  one.execute(ASCursor::FETCH_EACH);
  ASSERT_EQ(1, one.Fetch());
  EXPECT_EQ(1, IntBuf(one[0]).value());
  // And the stored way after it reads every row again.
  one.execute(ASCursor::FETCH_ALL);
  std::size_t rows = 0;
  while (one.Fetch() == 1) ++rows;
  EXPECT_EQ(300u, rows);

  // No rows, and a statement without a result.
  ASCursor none = text("SELECT id FROM t WHERE id < 0");
  none.execute(ASCursor::FETCH_EACH);
  EXPECT_EQ(0, none.Fetch());
  ASCursor update = text("UPDATE t SET ratio = 0 WHERE id = 1");
  update.execute(ASCursor::FETCH_EACH);
  // Row 1 had ratio 0.25, so it is both matched and changed, and the count is 1 whichever of the
  // two the server reports.
  EXPECT_EQ(1, body(update).statement().affectedRows());
  EXPECT_EQ(0, update.Fetch());
}

TEST_F(ODBCCursorTest, NullsAndAggregatesKeepTheirValues) {
  insertRows(1, 4);
  session_->Execute("INSERT INTO t (id) VALUES (100)");
  ASCursor c = text("SELECT name, price, made, big FROM t WHERE id = 100");
  ASSERT_EQ(1, c.Fetch());
  for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(c[i].IsNull()) << i;
  ASCursor sum = text("SELECT SUM(price), AVG(price) FROM t");
  ASSERT_EQ(1, sum.Fetch());
  // The prices 1.25, 2.25, 3.25 and 4.25 add up to 11. Row 100 has a NULL price, which AVG skips:
  // 11 / 4 is 2.75, while counting it would give 2.2.
  EXPECT_DOUBLE_EQ(11.0, (DblBuf(sum[0]).value()));
  EXPECT_DOUBLE_EQ(2.75, (DblBuf(sum[1]).value()));
  // Several rows with NULLs among them come back from the storage as NULL.
  ASSERT_NO_THROW(session_->Execute("UPDATE t SET name = NULL WHERE id = 2"));
  ASCursor rows = text("SELECT id, name FROM t ORDER BY id");
  std::vector<bool> nulls;
  while (rows.Fetch() == 1 && nulls.size() < 10) nulls.push_back(rows[1].IsNull());
  // The ids in order are 1, 2, 3, 4 and 100; the second was just set to NULL and the last never
  // had a name.
  EXPECT_EQ((std::vector<bool>{false, true, false, false, true}), nulls);
}

TEST_F(ODBCCursorTest, ParametersAndFourByteCharactersRoundTrip) {
  // Mixes two-byte characters with four-byte ones, which need utf8mb4 on the way in and out.
  const std::string value = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E end";
  DBVStr name(value);
  IntBuf id(7);
  ASCursor insert = text("INSERT INTO t (id, name) VALUES (?, ?)", {id, name});
  insert.execute(ASCursor::FETCH_ALL);
  EXPECT_EQ(0, insert.Fetch());

  IntBuf key(7);
  // HEX shows the bytes the server actually stored. Comparing the name alone would miss a
  // conversion error that is undone on the way back.
  ASCursor back = text("SELECT name, HEX(name) FROM t WHERE id = ?", {key});
  ASSERT_EQ(1, back.Fetch());
  EXPECT_EQ(value, DBVStr(back[0]).value());
  std::string hex;
  for (const unsigned char byte : value) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", byte);
    hex += two;
  }
  EXPECT_EQ(hex, DBVStr(back[1]).value());
  // A hostile value is data, not SQL.
  DBVStr hostile("x' OR '1'='1");
  // Row 7 exists, so zero rows means something: pasted between quotes, this value would make the
  // condition true for that row.
  ASCursor none = text("SELECT id FROM t WHERE name = ?", {hostile});
  EXPECT_EQ(0, none.Fetch());
}

// Columns whose value comes from a parameter are as long as the bound value, whatever size
// the statement described when it was prepared.
TEST_F(ODBCCursorTest, ParameterValuedColumnsTakeTheBoundLength) {
  const std::string longText(1000, 'p');
  std::string fourByte;
  // 300 characters of four bytes make 1200 bytes, so counting characters instead of bytes would
  // cut the value.
  for (int i = 0; i < 300; ++i) fourByte += "\xF0\x9F\x98\x80";
  DBVStr value(longText);
  ASCursor select = text("SELECT ?", {value});
  ASSERT_EQ(1, select.Fetch());
  EXPECT_EQ(longText, DBVStr(select[0]).value());

  IntBuf flag(1);
  DBVStr then(fourByte);
  DBVStr otherwise(std::string("short"));
  ASCursor choice = text("SELECT IF(?, ?, ?)", {flag, then, otherwise});
  for (const int f : {1, 0, 1}) {
    // Assigning to flag changes the parameter already given to the cursor; the next execute picks
    // up the new value without binding again.
    flag = f;
    // The order long, short, long checks that the length used for one execution does not carry
    // over to the next.
    choice.execute(ASCursor::FETCH_ALL);
    ASSERT_EQ(1, choice.Fetch()) << f;
    EXPECT_EQ(f == 1 ? fourByte : std::string("short"), DBVStr(choice[0]).value()) << f;
  }
}

TEST_F(ODBCCursorTest, StatementsWithoutResults) {
  insertRows(1, 3);
  CapturingBackend log;
  rdbms::logger.backend(log);
  ASCursor update = text("UPDATE t SET name = 'x' WHERE id = -1");
  update.execute(ASCursor::FETCH_ALL);
  EXPECT_EQ(0, body(update).statement().affectedRows());
  EXPECT_EQ(0, update.Fetch());
  bool logged = false;
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  for (const auto& line : log.lines) logged |= line.rfind("Rows fetched: 0,", 0) == 0;
  EXPECT_TRUE(logged);

  rdbms::ODBCSessionImp& odbc = static_cast<rdbms::ODBCSessionImp&>(*session_->body());
  rdbms::STMTHandle stmt = odbc.dbcHandle().stmtHandle("UPDATE t SET name = 'y' WHERE id >= 2");
  // directExecute runs the text without a prior prepare, unlike execute below. Of the ids 1 to 3,
  // two satisfy the condition.
  stmt.directExecute();
  EXPECT_EQ(2, stmt.affectedRows());
  // Never prepared: refused before the driver is asked.
  rdbms::STMTHandle unprepared = odbc.dbcHandle().stmtHandle("SELECT 1");
  try {
    unprepared.execute();
    FAIL() << "executed";
  } catch (const rdbms::Error& e) {
    EXPECT_STREQ("[RDBMS]: attempt to execute unprepared statement.", e.what());
  }
}

TEST_F(ODBCCursorTest, LargeResultGrowsTheStorageInSteps) {
  session_->Execute(
      "INSERT INTO t (id, name) SELECT n, REPEAT(CHAR(65 + n % 26), 3000) FROM (WITH RECURSIVE "
      "s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2500) SELECT n FROM s) AS q");
  ASCursor c = text("SELECT id, name FROM t ORDER BY id");
  c.execute(ASCursor::FETCH_ALL);
  const rdbms::RowStorage& storage = body(c).storage();
  // 2500 names of 3000 bytes are 7,500,000 bytes, just over 7 MiB (7,340,032), which is enough to
  // reach the 4 MiB steps of the growth rule.
  EXPECT_GT(storage.length, 7 * kMiB);
  EXPECT_EQ(0u, storage.capacity % (4 * kMiB));
  EXPECT_GE(storage.capacity, storage.length);
  // storage is a reference that follows later changes, so capacity and block address are copied
  // now for the comparison after the second execution.
  const std::size_t capacity = storage.capacity;
  const unsigned char* block = storage.start;
  int rows = 0;
  while (c.Fetch() == 1 && rows < 3000) {
    ++rows;
    ASSERT_EQ(rows, IntBuf(c[0]).value());
    // The letter follows from the id: row 1 is all 'B' and row 26 is 'A' again. A row read from
    // the wrong offset would show a neighbour's letter.
    ASSERT_EQ(std::string(3000, static_cast<char>('A' + rows % 26)), DBVStr(c[1]).value());
  }
  EXPECT_EQ(2500, rows);
  // The block is kept for the next execution.
  c.execute(ASCursor::FETCH_ALL);
  EXPECT_EQ(capacity, storage.capacity);
  EXPECT_EQ(block, storage.start);
}

TEST_F(ODBCCursorTest, CatalogueCursorsReadRowByRow) {
  ASCursor c = session_->cursor();
  c.sqlColumns("", "", "t", "");
  std::vector<std::string> names;
  while (c.Fetch() == 1 && names.size() < 20) names.push_back(DBVStr(c[3]).value());
  // Index 3 is the fourth column of the ODBC catalogue result, COLUMN_NAME, and the names arrive
  // in the order the table declares them.
  EXPECT_EQ((std::vector<std::string>{"id", "big", "name", "ratio", "price", "made"}), names);
  // Catalogue rows are read straight from the driver, so the row storage stays empty even after
  // all six were fetched.
  EXPECT_EQ(0u, body(c).storage().length);

  ASCursor keys = session_->cursor();
  keys.sqlPrimaryKeys("", "", "t");
  ASSERT_EQ(1, keys.Fetch());
  // The primary-key result also has the column name at index 3; the table's key is the single
  // column id, so the next Fetch ends.
  EXPECT_EQ("id", DBVStr(keys[3]).value());
  EXPECT_EQ(0, keys.Fetch());
}

}  // namespace
