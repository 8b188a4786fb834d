// Reading results on the harness's server: the driver keeps each result on the client, so a
// cursor executed for every row (FETCH_ALL) reads them from there one by one instead of copying
// them all first. Every value comes back as stored (NULLs, text beyond 64 KiB, four-byte
// characters); a part-read result outlives other statements, commits and rollbacks on the
// connection; a value that does not fit fails the Fetch that meets it; a cursor left part-read
// leaves its statement ready for the next one. Numbers and short text are read from the driver
// a rowset at a time.
#include "MySQLCursorImp.h"
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/odbc/ODBCCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::errorOf;
using rdbms::ASCursor;
using rdbms::DBVStr;
using IntBuf = rdbms::Buffer_t<int, int>;
using BigBuf = rdbms::Buffer_t<long long, long long>;
using DblBuf = rdbms::Buffer_t<double, double>;

constexpr int kRows = 400;

const rdbms::ODBCCursorImp& body(const ASCursor& c) {
  return static_cast<const rdbms::ODBCCursorImp&>(*c.body());
}

// The text of row `id`: every tenth NULL, row 7 longer than 64 KiB, four-byte characters in
// between.
std::string noteOf(int id) {
  if (id == 7) {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "\xC3\xA9\xF0\x9F\x98\x80";
    return text;
  }
  return "note " + std::to_string(id) + " \xF0\x9D\x84\x9E";
}
bool noteIsNull(int id) { return id % 10 == 0; }

class Fetch : public ::testing::Test {
 public:
  Fetch() : scratch_("mysqlb_fetch"), db_(mysqltest::open(scratch_.name())), session_(fill()) {}

  rdbms::ASSession fill() {
    scratch_.execute(
        "CREATE TABLE t (id INT PRIMARY KEY, big BIGINT, name VARCHAR(40), ratio DOUBLE, "
        "note LONGTEXT) ENGINE=InnoDB CHARACTER SET utf8mb4");
    scratch_.execute(
        "INSERT INTO t SELECT n, IF(n = 300, 5000000000, n * 3), IF(n % 7 = 0, NULL, "
        "CONCAT('name ', n)), n / 4, NULL FROM (WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
        "SELECT n + 1 FROM s WHERE n < " +
        std::to_string(kRows) + ") SELECT n FROM s) AS q");
    rdbms::ASSession s = db_.session();
    s.setAutoCommit(true);
    for (int id = 1; id <= kRows; ++id) {
      if (noteIsNull(id)) continue;
      rdbms::ASCursor update = s.toPlain().cursor("UPDATE t SET note = ? WHERE id = ?",
                                                  {DBVStr(noteOf(id)), IntBuf(id)});
      update.execute(ASCursor::FETCH_ALL);
    }
    return s;
  }

  // The columns id, name, ratio and note of table t, through a query cursor.
  struct Query {
    explicit Query(rdbms::ASSession& session) : table(session.domain("t")), cursor(session) {
      cursor.Project() << rdbms::ASExpression(table["id"]).bind(id)
                       << rdbms::ASExpression(table["name"]).bind(name)
                       << rdbms::ASExpression(table["ratio"]).bind(ratio)
                       << rdbms::ASExpression(table["note"]).bind(note);
      cursor.Order(rdbms::ASOrder(table["id"], rdbms::OrderByExpression::ASC));
    }
    // Checks the row the cursor stands on against row `expected`.
    void expectRow(int expected) const {
      ASSERT_EQ(expected, id.value());
      EXPECT_EQ(expected % 7 == 0, name.IsNull()) << expected;
      if (!name.IsNull()) {
        EXPECT_EQ("name " + std::to_string(expected), name.value());
      }
      EXPECT_DOUBLE_EQ(expected / 4.0, ratio.value());
      ASSERT_EQ(noteIsNull(expected), note.IsNull()) << expected;
      if (!note.IsNull()) {
        EXPECT_EQ(noteOf(expected), note.value()) << expected;
      }
    }

    rdbms::ASDomain table;
    ASCursor cursor;
    IntBuf id;
    DBVStr name{40u};
    DblBuf ratio;
    DBVStr note{70000u};
  };

  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
};

TEST_F(Fetch, EveryValueComesBackReadRowByRowFromTheDriver) {
  Query query(session_);
  query.cursor.execute(ASCursor::FETCH_ALL);
  EXPECT_TRUE(body(query.cursor).readsFromDriver());
  EXPECT_EQ(0u, body(query.cursor).fetchedRows());
  for (int id = 1; id <= kRows; ++id) {
    ASSERT_EQ(1, query.cursor.Fetch()) << id;
    query.expectRow(id);
  }
  EXPECT_EQ(0, query.cursor.Fetch());
  EXPECT_EQ(0, query.cursor.Fetch());

  // A text cursor reads the same way, and executed again starts over.
  ASCursor text =
      session_.toPlain().cursor("SELECT id, note FROM t WHERE id <= 12 ORDER BY id", {});
  for (int round = 0; round < 2; ++round) {
    text.execute(ASCursor::FETCH_ALL);
    EXPECT_TRUE(body(text).readsFromDriver());
    for (int id = 1; id <= 12; ++id) {
      ASSERT_EQ(1, text.Fetch()) << id;
      EXPECT_EQ(id, IntBuf(text[0]).value());
      ASSERT_EQ(noteIsNull(id), text[1].IsNull()) << id;
      if (!noteIsNull(id)) {
        EXPECT_EQ(noteOf(id), DBVStr(text[1]).value()) << id;
      }
    }
    EXPECT_EQ(0, text.Fetch());
  }
}

// Text read into a buffer that held a value of the same byte length (or of another one, or
// NULL) comes back whole, its characters counted anew: a four-byte character is one.
TEST_F(Fetch, TextOfOneLengthReadRowAfterRow) {
  const std::string smile = "\xF0\x9F\x98\x80";
  const std::string eAcute = "\xC3\xA9";
  const std::vector<std::string> texts = {"abcd",        smile,        eAcute + "bc",
                                          "wxyz",        "",           "abcd",
                                          smile + smile, "0123456789", "01234567" + smile};
  scratch_.execute(
      "CREATE TABLE words (id INT PRIMARY KEY, word VARCHAR(12)) CHARACTER SET utf8mb4");
  for (std::size_t i = 0; i <= texts.size(); ++i) {
    // One NULL row after the texts.
    rdbms::ASCursor insert = session_.toPlain().cursor(
        "INSERT INTO words VALUES (?, ?)",
        {IntBuf(static_cast<int>(i)), i < texts.size() ? DBVStr(texts[i]) : DBVStr(4u)});
    insert.execute(ASCursor::FETCH_ALL);
  }
  rdbms::ASDomain table = session_.domain("words");
  IntBuf id;
  DBVStr word(12u);
  ASCursor cursor(session_);
  cursor.Project() << rdbms::ASExpression(table["id"]).bind(id)
                   << rdbms::ASExpression(table["word"]).bind(word);
  cursor.Order(rdbms::ASOrder(table["id"], rdbms::OrderByExpression::ASC));
  cursor.execute(ASCursor::FETCH_ALL);
  const std::vector<std::size_t> characters = {4, 1, 3, 4, 0, 4, 2, 10, 9};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(1, cursor.Fetch()) << i;
    ASSERT_FALSE(word.IsNull()) << i;
    EXPECT_EQ(texts[i], word.value()) << i;
    EXPECT_EQ(characters[i], word.size()) << i;
  }
  ASSERT_EQ(1, cursor.Fetch());
  EXPECT_TRUE(word.IsNull());
  EXPECT_EQ(0, cursor.Fetch());
}

// Other statements, commits and rollbacks on the same connection between two rows.
TEST_F(Fetch, PartReadResultOutlivesOtherStatementsAndTransactions) {
  session_.setAutoCommit(false);
  Query query(session_);
  query.cursor.execute(ASCursor::FETCH_ALL);
  int id = 0;
  for (; id < 5; ++id) {
    ASSERT_EQ(1, query.cursor.Fetch());
    query.expectRow(id + 1);
  }
  // A second cursor of the same session, read whole.
  Query other(session_);
  int otherRows = 0;
  while (other.cursor.Fetch() == 1) ++otherRows;
  EXPECT_EQ(kRows, otherRows);
  session_.Execute("UPDATE t SET name = 'changed' WHERE id = 100");
  session_.Commit();
  ASSERT_EQ(1, query.cursor.Fetch());
  query.expectRow(++id);
  session_.Execute("DELETE FROM t WHERE id > 200");
  session_.Rollback();
  while (query.cursor.Fetch() == 1) {
    ++id;
    // Read as the result was when the statement ran.
    if (id == 100) {
      EXPECT_EQ("name 100", query.name.value());
      continue;
    }
    query.expectRow(id);
  }
  EXPECT_EQ(kRows, id);
  EXPECT_EQ((std::vector<std::string>{"changed"}),
            mysqltest::column(session_, "SELECT name FROM t WHERE id = 100"));
  EXPECT_EQ((std::vector<std::string>{std::to_string(kRows)}),
            mysqltest::column(session_, "SELECT COUNT(*) FROM t"));
}

// Numbers and short text (NULLs and four-byte characters among them) come a rowset at a time,
// across the rowsets' bounds, with other statements, a commit and a rollback between rows; the
// cursor executed again starts over.
TEST_F(Fetch, ShortColumnsComeInRowsets) {
  session_.setAutoCommit(false);
  rdbms::ASDomain table = session_.domain("t");
  IntBuf id;
  BigBuf big;
  DBVStr name(40u);
  DblBuf ratio;
  DBVStr note(20u);
  ASCursor cursor(session_);
  cursor.Project() << rdbms::ASExpression(table["id"]).bind(id)
                   << rdbms::ASExpression(table["big"]).bind(big)
                   << rdbms::ASExpression(table["name"]).bind(name)
                   << rdbms::ASExpression(table["ratio"]).bind(ratio)
                   << rdbms::ASExpression(table["note"]).bind(note);
  // Row 7's note is too long for the buffer.
  cursor.Project().where(rdbms::ASExpression(table["id"]) >= rdbms::ASExpression(IntBuf(8)));
  cursor.Order(rdbms::ASOrder(table["id"], rdbms::OrderByExpression::ASC));
  for (int round = 0; round < 2; ++round) {
    cursor.execute(ASCursor::FETCH_ALL);
    EXPECT_TRUE(body(cursor).statement().inRowset());
    for (int expected = 8; expected <= kRows; ++expected) {
      ASSERT_EQ(1, cursor.Fetch()) << expected;
      ASSERT_EQ(expected, id.value());
      EXPECT_EQ(expected == 300 ? 5000000000LL : expected * 3LL, big.value());
      ASSERT_EQ(expected % 7 == 0, name.IsNull()) << expected;
      if (!name.IsNull()) {
        EXPECT_EQ("name " + std::to_string(expected), name.value());
      }
      EXPECT_DOUBLE_EQ(expected / 4.0, ratio.value());
      ASSERT_EQ(noteIsNull(expected), note.IsNull()) << expected;
      if (!note.IsNull()) {
        EXPECT_EQ(noteOf(expected), note.value()) << expected;
      }
      if (round == 0 && expected == 71) {
        EXPECT_EQ((std::vector<std::string>{std::to_string(kRows)}),
                  mysqltest::column(session_, "SELECT COUNT(*) FROM t"));
        session_.Execute("UPDATE t SET name = 'changed' WHERE id = 390");
        session_.Commit();
      }
      if (round == 0 && expected == 100) {
        session_.Execute("DELETE FROM t WHERE id > 200");
        session_.Rollback();
      }
    }
    EXPECT_EQ(0, cursor.Fetch());
    EXPECT_FALSE(body(cursor).statement().inRowset());
    session_.Execute("UPDATE t SET name = 'name 390' WHERE id = 390");
    session_.Commit();
  }
}

// A value its buffer cannot hold fails the Fetch of its row, after the rows before it came,
// and says so; the session goes on, and the cursor executed again starts over.
TEST_F(Fetch, ValueThatDoesNotFitFailsItsRow) {
  const struct {
    const char* what;
    const char* column;
    int from;
    int failingRow;
  } cases[] = {
      // 5,000,000,000 is out of an INT buffer's range (the driver refuses it).
      {"number", "big", 290, 300},
      // Row 7's note is longer than the bound block (the driver cuts it and says so).
      {"cut text", "note", 1, 7},
      // "name 100" fits the block's bytes but has one character more than the buffer holds.
      {"characters", "name", 95, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntBuf id;
    IntBuf big;
    DBVStr text(std::string(c.column) == "note" ? 40u : 7u);
    rdbms::ASDomain table = session_.domain("t");
    ASCursor cursor(session_);
    cursor.Project() << rdbms::ASExpression(table["id"]).bind(id);
    if (std::string(c.column) == "big") {
      cursor.Project() << rdbms::ASExpression(table["big"]).bind(big);
    } else {
      cursor.Project() << rdbms::ASExpression(table[c.column]).bind(text);
    }
    cursor.Project().where(rdbms::ASExpression(table["id"]) >= rdbms::ASExpression(IntBuf(c.from)));
    cursor.Order(rdbms::ASOrder(table["id"], rdbms::OrderByExpression::ASC));
    // Read row by row first (FETCH_EACH), then twice a rowset at a time: the failure is the
    // same, and the row after it comes next.
    std::string expected;
    for (const ASCursor::FetchType type :
         {ASCursor::FETCH_EACH, ASCursor::FETCH_ALL, ASCursor::FETCH_ALL}) {
      cursor.execute(type);
      EXPECT_EQ(type == ASCursor::FETCH_ALL, body(cursor).statement().inRowset());
      int last = 0;
      const rdbms::Error failure = errorOf([&] {
        while (cursor.Fetch() == 1) last = id.value();
      });
      EXPECT_NE(std::string(), failure.what());
      if (expected.empty()) expected = failure.what();
      EXPECT_EQ(expected, failure.what());
      EXPECT_EQ(c.failingRow - 1, last);
      // ("name 101" fails too.)
      try {
        cursor.Fetch();
      } catch (const rdbms::Error&) {
      }
      EXPECT_EQ(c.failingRow + 1, id.value());
    }
    EXPECT_EQ((std::vector<std::string>{"1"}),
              mysqltest::column(session_, "SELECT id FROM t WHERE id = 1"));
  }
}

// A cursor dropped after a few rows: its kept statement serves the next cursor of the same
// text from the first row, and a query cursor's connection runs on.
TEST_F(Fetch, CursorDroppedPartReadLeavesTheStatementReady) {
  rdbms::Config::Data data = mysqltest::configData(scratch_.name());
  data["KeepPreparedStatements"] = "ON";
  rdbms::ASDatabase keeping{rdbms::Config(data), nullptr};
  rdbms::ASSession session = keeping.session();
  const std::string sql = "SELECT id FROM t ORDER BY id";
  for (int round = 0; round < 3; ++round) {
    ASCursor cursor = session.toPlain().cursor(sql, {});
    for (int id = 1; id <= 3; ++id) {
      ASSERT_EQ(1, cursor.Fetch());
      EXPECT_EQ(id, IntBuf(cursor[0]).value());
    }
  }
  {
    Query query(session);
    ASSERT_EQ(1, query.cursor.Fetch());
    query.expectRow(1);
  }
  EXPECT_EQ(std::to_string(kRows), mysqltest::column(session, "SELECT COUNT(*) FROM t").at(0));
}

// A connection that asks the driver to stream results (NO_CACHE) keeps every row in the
// cursor's storage during execute instead.
TEST_F(Fetch, StreamingConnectionsStoreTheRowsFirst) {
  const struct {
    const char* text;
    bool stored;
  } cases[] = {
      {"", true},
      {"NO_CACHE=0;", true},
      {"NO_CACHE=1;", false},
      {"no_cache = {1};", false},
      {"OPTION=3;", true},
      {"OPTIONS=1048578;", false},
      {"OPTION=0x100000", false},
      {"PORT=1;NO_CACHEX=1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.stored, rdbms::MySQLCursorImp::driverStoresResults(c.text)) << c.text;
  }
  rdbms::Config::Data data = mysqltest::configData(scratch_.name());
  data["ConnStr"] = "NO_CACHE=1;";
  rdbms::ASDatabase streaming{rdbms::Config(data), nullptr};
  rdbms::ASSession session = streaming.session();
  Query query(session);
  query.cursor.execute(ASCursor::FETCH_ALL);
  EXPECT_FALSE(body(query.cursor).readsFromDriver());
  EXPECT_EQ(static_cast<unsigned>(kRows), body(query.cursor).fetchedRows());
  for (int id = 1; id <= kRows; ++id) {
    ASSERT_EQ(1, query.cursor.Fetch()) << id;
    query.expectRow(id);
  }
  EXPECT_EQ(0, query.cursor.Fetch());
}

}  // namespace
