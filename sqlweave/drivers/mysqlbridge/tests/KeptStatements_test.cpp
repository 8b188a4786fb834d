// Statements kept prepared per connection ("KeepPreparedStatements"), rows of one INSERT
// (ASInserter::addRow) and keys read back with RETURNING ("InsertReturning"), on the harness's
// server: builders that share a kept text keep their own values, hostile values round-trip in
// many-row INSERTs, and a connection killed under a kept statement prepares it again once
// the session has reconnected.
#include "MySQLTestSupport.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::column;
using mysqltest::errorOf;
using rdbms::DBVStr;
using IntBuf = rdbms::Buffer_t<int, int>;
using Rows = std::vector<std::string>;

class KeptStatements : public ::testing::Test {
 public:
  KeptStatements() : scratch_("mysqlb_kept"), db_(openKeeping()), session_(makeTables()) {}

  rdbms::ASDatabase openKeeping() {
    return rdbms::ASDatabase(rdbms::Config(mysqltest::keepingConfigData(scratch_.name())), nullptr);
  }

  rdbms::ASSession makeTables() {
    scratch_.execute(
        "CREATE TABLE item (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(32), qty INT) "
        "ENGINE=InnoDB");
    scratch_.execute(
        "CREATE TABLE note (owner INT NOT NULL, pos INT NOT NULL, body VARCHAR(15000), "
        "PRIMARY KEY (owner, pos)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    rdbms::ASSession s = db_.session();
    s.setAutoCommit(true);
    return s;
  }

  Rows rows(const std::string& sql) { return column(session_, sql); }

  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
};

// Two builders of one text on one connection: one prepare, and each execution sends the
// values of the builder that runs it, also when they take turns.
TEST_F(KeptStatements, BuildersOfOneTextShareTheStatementNotTheirValues) {
  rdbms::ASDomain first = db_.domain("item", session_);
  rdbms::ASDomain second = db_.domain("item", session_);
  rdbms::ASInserter a = first.inserter();
  rdbms::ASInserter b = second.inserter();
  a << first["id"] << first["name"] << first["qty"];
  b << second["id"] << second["name"] << second["qty"];
  mysqltest::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    first["id"].getBinding().SetNull();
    second["id"].getBinding().SetNull();
    DBVStr(first["name"].getBinding()) = "a" + std::to_string(i);
    IntBuf(first["qty"].getBinding()) = i;
    DBVStr(second["name"].getBinding()) = "b" + std::to_string(i);
    IntBuf(second["qty"].getBinding()) = 10 + i;
    ASSERT_EQ(1u, a.execute(session_));
    ASSERT_EQ(1u, b.execute(session_));
    // Each reads back the key of its own row.
    EXPECT_EQ(IntBuf(first["id"].getBinding()).value() + 1,
              IntBuf(second["id"].getBinding()).value());
  }
  EXPECT_EQ((Rows{"a0|0", "b0|10", "a1|1", "b1|11", "a2|2", "b2|12"}),
            rows("SELECT CONCAT_WS('|', name, qty) FROM item ORDER BY id"));
  EXPECT_EQ(6, IntBuf(second["id"].getBinding()).value());
  const auto prepares = log.lines("Prepare [", "INSERT INTO");
  ASSERT_EQ(1u, prepares.size());
  EXPECT_NE(std::string::npos, prepares[0].find("RETURNING `id`")) << prepares[0];
  EXPECT_TRUE(log.lines("Prepare [", "LAST_INSERT_ID").empty());
}

// A query built again over new table instances (new default aliases) prints the same text and
// finds its statement prepared; two cursors of one text open at once each read their own rows.
TEST_F(KeptStatements, AQueryBuiltAgainFindsItsStatementPrepared) {
  scratch_.execute("INSERT INTO item (name, qty) VALUES ('a', 1), ('b', 2)");
  auto query = [this](int qty) {
    rdbms::ASDomain item = db_.domain("item", session_);
    rdbms::ASCursor c = session_.cursor();
    c.Project() << item["name"];
    c.Project().where(item["qty"] == rdbms::ASExpression(IntBuf(qty)));
    return c;
  };
  mysqltest::LogCapture log;
  for (int qty : {1, 2, 1}) {
    rdbms::ASCursor c = query(qty);
    ASSERT_EQ(1, c.Fetch());
    EXPECT_EQ(qty == 1 ? "a" : "b", DBVStr(c[0]).value());
    EXPECT_EQ(0, c.Fetch());
  }
  rdbms::ASCursor first = query(1);
  rdbms::ASCursor second = query(2);
  ASSERT_EQ(1, first.Fetch());
  ASSERT_EQ(1, second.Fetch());
  EXPECT_EQ("a", DBVStr(first[0]).value());
  EXPECT_EQ("b", DBVStr(second[0]).value());
  const auto prepares = log.lines("Prepare [", "FROM `item`");
  // Once, and once more for the cursor that ran while the kept one was busy.
  ASSERT_EQ(2u, prepares.size());
  EXPECT_NE(std::string::npos, prepares[0].find("SELECT `T1`.`name` FROM `item` `T1`"))
      << prepares[0];
}

// Many rows in one statement: quotes, backslashes, NUL, 4-byte UTF-8, an empty text, NULL
// and a large value come back as they went; the kept rows are sent once.
TEST_F(KeptStatements, RowsOfOneInsertRoundTripHostileValues) {
  const std::vector<std::string> bodies = {
      "it's \"quoted\" \\ ; -- DROP TABLE note",
      std::string("nul\0inside", 10),
      "\xF0\x9F\x98\x80 four-byte \xF0\x9D\x84\x9E",
      "",
      std::string(14000, 'x') + "end",
  };
  rdbms::ASDomain note = db_.domain("note", session_);
  rdbms::ASInserter ins = note.inserter();
  ins << note["owner"] << note["pos"] << note["body"];
  IntBuf(note["owner"].getBinding()) = 1;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    IntBuf(note["pos"].getBinding()) = static_cast<int>(i);
    DBVStr(note["body"].getBinding()) = bodies[i];
    ins.addRow();
  }
  IntBuf(note["pos"].getBinding()) = static_cast<int>(bodies.size());
  note["body"].getBinding().SetNull();
  ins.addRow();
  EXPECT_EQ(bodies.size() + 1, ins.rowCount());
  mysqltest::LogCapture log;
  EXPECT_EQ(bodies.size() + 1, ins.execute(session_));
  EXPECT_EQ(0u, ins.rowCount());
  EXPECT_EQ(1u, log.lines("Execute [").size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(Rows{std::to_string(bodies[i].size())},
              rows("SELECT LENGTH(body) FROM note WHERE pos = " + std::to_string(i)));
  }
  EXPECT_EQ(Rows{"NULL"}, rows("SELECT IFNULL(body, 'NULL') FROM note WHERE pos = 5"));

  // Read back exactly, byte for byte.
  rdbms::ASCursor c = session_.toPlain().cursor(
      "SELECT body FROM note WHERE owner = 1 AND "
      "pos < 5 ORDER BY pos",
      {});
  for (const std::string& expected : bodies) {
    ASSERT_EQ(1, c.Fetch());
    EXPECT_EQ(expected, DBVStr(c[0]).value());
  }

  // Without kept rows the bound values go, one row.
  IntBuf(note["pos"].getBinding()) = 99;
  DBVStr(note["body"].getBinding()) = "single";
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(Rows{"single"}, rows("SELECT body FROM note WHERE pos = 99"));
}

// A refused many-row INSERT writes none of its rows and forgets them.
TEST_F(KeptStatements, ARefusedRowFailsTheWholeInsert) {
  scratch_.execute("INSERT INTO note VALUES (7, 2, 'taken')");
  rdbms::ASDomain note = db_.domain("note", session_);
  rdbms::ASInserter ins = note.inserter();
  ins << note["owner"] << note["pos"] << note["body"];
  IntBuf(note["owner"].getBinding()) = 7;
  for (int pos : {1, 2, 3}) {
    IntBuf(note["pos"].getBinding()) = pos;
    DBVStr(note["body"].getBinding()) = "new";
    ins.addRow();
  }
  const rdbms::Error e = errorOf([&] { ins.execute(session_); });
  EXPECT_EQ(1062, e.nativeError());
  EXPECT_EQ(0u, ins.rowCount());
  EXPECT_EQ((Rows{"2|taken"}), rows("SELECT CONCAT_WS('|', pos, body) FROM note"));
  IntBuf(note["pos"].getBinding()) = 4;
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ((Rows{"2|taken", "4|new"}),
            rows("SELECT CONCAT_WS('|', pos, body) FROM note ORDER BY pos"));
}

// Text cursors of one text: one left after its first row and then dropped, the next run
// on the kept statement; one left open while another of the text runs, each reading its rows.
TEST_F(KeptStatements, CursorsOfOneTextNeverShareAnOpenResult) {
  scratch_.execute("INSERT INTO item (name, qty) VALUES ('a', 1), ('b', 2), ('c', 3)");
  const auto open = [&](int least) {
    return session_.toPlain().cursor("SELECT name FROM item WHERE qty > ? ORDER BY id",
                                     {IntBuf(least)});
  };
  const auto names = [](rdbms::ASCursor& cursor) {
    Rows found;
    while (cursor.Fetch() == 1) found.push_back(DBVStr(cursor[0]).value());
    return found;
  };
  mysqltest::LogCapture log;
  {
    rdbms::ASCursor first = open(0);
    first.execute(rdbms::ASCursor::FETCH_FIRST);
  }
  rdbms::ASCursor second = open(1);
  EXPECT_EQ((Rows{"b", "c"}), names(second));
  EXPECT_EQ(1u, log.lines("Prepare [", "SELECT name").size());

  // One left open after its first row while another of the text runs.
  rdbms::ASCursor outer = open(0);
  outer.execute(rdbms::ASCursor::FETCH_FIRST);
  rdbms::ASCursor inner = open(2);
  EXPECT_EQ((Rows{"c"}), names(inner));
  EXPECT_EQ((Rows{"a"}), names(outer));
}

// KILL of the connection under kept statements: the next execution reports the lost
// connection; after the session reconnects the builder prepares its text again and runs.
TEST_F(KeptStatements, AKilledConnectionPreparesAgainAfterReconnecting) {
  rdbms::ASDomain item = db_.domain("item", session_);
  rdbms::ASInserter ins = item.inserter();
  ins << item["id"] << item["name"] << item["qty"];
  item["id"].getBinding().SetNull();
  DBVStr(item["name"].getBinding()) = "before";
  IntBuf(item["qty"].getBinding()) = 1;
  ASSERT_EQ(1u, ins.execute(session_));

  rdbms::ASDatabase plain = mysqltest::open(scratch_.name());
  rdbms::ASSession killer = plain.session();
  killer.setAutoCommit(true);
  killer.Execute("KILL CONNECTION " + std::to_string(session_.id()));
  item["id"].getBinding().SetNull();
  DBVStr(item["name"].getBinding()) = "lost";
  EXPECT_EQ(rdbms::kErrorConnectionLost, errorOf([&] { ins.execute(session_); }).code());

  session_.reinit();
  mysqltest::LogCapture log;
  item["id"].getBinding().SetNull();
  DBVStr(item["name"].getBinding()) = "after";
  ASSERT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(1u, log.lines("Prepare [", "INSERT INTO").size());
  EXPECT_EQ(2, IntBuf(item["id"].getBinding()).value());
  EXPECT_EQ((Rows{"before", "after"}), column(killer, "SELECT name FROM item ORDER BY id"));
}

}  // namespace
