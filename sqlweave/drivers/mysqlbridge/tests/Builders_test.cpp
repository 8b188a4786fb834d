// INSERT, UPDATE and DELETE builders on the harness's server: golden texts (each also run
// there by the builder), identity read-back, preparing once, multi-table forms, failures, and
// identifiers that try to end their quotes.
#include "MySQLTestSupport.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASDomainMeta.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASProject.h"
#include "rdbms/ASSetter.h"
#include "rdbms/driver/ASStatementImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::column;
using mysqltest::errorOf;
using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::DBVStr;
using rdbms::OrderByExpression;
using Rows = std::vector<std::string>;

using IntBuf = rdbms::Buffer_t<int, int>;

// Runs rows through the INSERT, UPDATE and DELETE builders and compares the printed SQL, the
// affected counts and the rows left behind. The fixture creates two small tables and then
// describes them as the domains item and tag, whose column bindings carry values into a statement
// and generated keys back out. A test sets bindings, prints with textOf, executes on session_ and
// reads the outcome with rows(). The cases of a golden-text table share one database and run in
// order, so an expected result includes what earlier cases changed.
std::string textOf(const rdbms::ASInserter& b) {
  std::ostringstream out;
  std::list<rdbms::base_buffer> parameters;
  b.body()->toStream(out, parameters);
  return out.str();
}

// Updaters and deleters print with the database as a further argument, which the inserter's
// overload does without. The collected parameters are dropped, so a comparison covers the text
// with its question marks, not the bound values.
template <typename Builder>
std::string textOf(const Builder& b, rdbms::ASDatabase& db) {
  std::ostringstream out;
  std::list<rdbms::base_buffer> parameters;
  b.body()->toStream(out, db, parameters);
  return out.str();
}

// GoogleTest constructs the fixture anew for each test, so makeTables() runs again and a test
// starts from the same seven rows whatever another one did.
class MySQLBuilders : public ::testing::Test {
 public:
  MySQLBuilders()
      : scratch_("mysqlb_bld"),
        db_(mysqltest::open(scratch_.name())),
        session_(makeTables()),
        item(db_.domain("item", session_)),
        tag(db_.domain("tag", session_)) {}

  // Called from the initializer of session_, so it may use scratch_ and db_ but not session_, item
  // or tag, which do not exist yet.
  rdbms::ASSession makeTables() {
    scratch_.execute(
        "CREATE TABLE item (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(32), qty INT) "
        "ENGINE=InnoDB");
    scratch_.execute(
        "CREATE TABLE tag (id INT PRIMARY KEY, item_id INT, label VARCHAR(16)) ENGINE=InnoDB");
    // Explicit ids 1 to 4 make 5 the next generated key. The "hot" tags point at items 1 and 3,
    // the "cold" one at item 2, and item 4 has none; the joined cases below count on this.
    scratch_.execute(
        "INSERT INTO item VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)");
    scratch_.execute("INSERT INTO tag VALUES (100, 1, 'hot'), (101, 3, 'hot'), (102, 2, 'cold')");
    rdbms::ASSession s = db_.session();
    // With autocommit on, a change is visible to other connections at once and holds no row locks
    // after its statement.
    s.setAutoCommit(true);
    return s;
  }

  Rows rows(const std::string& sql) { return column(session_, sql); }

  // Members are initialized in this order, not in that of the constructor's list: the database
  // first, then the session, whose initializer creates the tables, and last the domains that
  // describe them. Moving a domain above session_ would look up a table that is not there yet.
  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
  rdbms::ASDomain item;
  rdbms::ASDomain tag;
};

TEST_F(MySQLBuilders, InsertWithGeneratedIdentity) {
  // A NULL identity is left out of the column list, which is why the text below names two columns
  // and the server picks the key.
  item.SetNull();
  DBVStr(item["name"].getBinding()) = "e";
  IntBuf(item["qty"].getBinding()) = 50;
  rdbms::ASInserter ins = item.inserter();
  ins << item;
  EXPECT_EQ("INSERT INTO `item` (`name`, `qty`)  VALUES (?, ?);\n", textOf(ins));
  mysqltest::LogCapture log;
  EXPECT_EQ(1u, ins.execute(session_));
  // execute() writes the generated key into the same binding the row was taken from.
  const IntBuf id(item["id"].getBinding());
  ASSERT_FALSE(id.IsNull());
  EXPECT_EQ(5, id.value());
  // The key the server generated for this connection, not another one's.
  rdbms::ASSession other = db_.session();
  other.setAutoCommit(true);
  // This takes key 6 on another connection between the two inserts, so the next insert on session_
  // must report 7.
  other.Execute("INSERT INTO item (name) VALUES ('other')");
  // The binding still holds 5 from the read-back; left as it is, the key would count as given by
  // the caller and collide with the stored row.
  item["id"].getBinding().SetNull();
  DBVStr(item["name"].getBinding()) = "f";
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(7, IntBuf(item["id"].getBinding()).value());
  // CONCAT_WS skips NULL arguments, so without IFNULL the second row would read "6|other" and hide
  // its missing qty.
  EXPECT_EQ((Rows{"5|e|50", "6|other|NULL", "7|f|50"}),
            rows("SELECT CONCAT_WS('|', id, name, IFNULL(qty, 'NULL')) FROM item WHERE id > 4 "
                 "ORDER BY id"));
  // Unchanged conditions: prepared once, the key read back each time.
  EXPECT_EQ(1u, log.lines("Prepare [", "INSERT INTO").size());
  EXPECT_EQ(2u, log.lines("Prepare [", "SELECT LAST_INSERT_ID();").size());

  // A key given by the caller is listed and bound; nothing is read back.
  log.clear();
  // A value in the identity changes the column list and so the text, which costs one new prepare.
  IntBuf(item["id"].getBinding()) = 42;
  EXPECT_EQ("INSERT INTO `item` (`id`, `name`, `qty`)  VALUES (?, ?, ?);\n", textOf(ins));
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(42, IntBuf(item["id"].getBinding()).value());
  EXPECT_EQ(1u, log.lines("Prepare [", "INSERT INTO").size());
  EXPECT_TRUE(log.lines("Prepare [", "LAST_INSERT_ID").empty());
  EXPECT_EQ(Rows{"f"}, rows("SELECT name FROM item WHERE id = 42"));

  // Another session's connection prepares again.
  log.clear();
  item["id"].getBinding().SetNull();
  // This run returns the builder to its form without the id on session_. Its log lines are cleared
  // next, so the prepare counted at the end comes from the change of connection and not from a
  // change of text.
  ins.execute(session_);
  log.clear();
  item["id"].getBinding().SetNull();
  ins.execute(other);
  EXPECT_EQ(1u, log.lines("Prepare [", "INSERT INTO").size());
}

TEST_F(MySQLBuilders, InsertGoldenTexts) {
  struct Case {
    const char* name;
    // Returns the inserter by value; it is printed and executed after the lambda's locals are
    // gone.
    std::function<rdbms::ASInserter(MySQLBuilders&)> build;
    const char* text;
    const char* check;  // a query whose answer shows the row arrived
    Rows rows;
  };
  const Case cases[] = {
      {"no columns",
       [](MySQLBuilders& t) { return t.item.inserter(); },
       "INSERT INTO `item`  VALUES () ;\n",
       "SELECT COUNT(*) FROM item WHERE name IS NULL",
       {"1"}},
      {"only a NULL identity column",
       [](MySQLBuilders& t) {
         // The sole listed column is a NULL identity and drops out, which leaves the same text as
         // the case before. The check finds 2 rows because that case's row is still there.
         t.item["id"].getBinding().SetNull();
         rdbms::ASInserter ins = t.item.inserter();
         ins << t.item["id"];
         return ins;
       },
       "INSERT INTO `item`  VALUES () ;\n",
       "SELECT COUNT(*) FROM item WHERE name IS NULL",
       {"2"}},
      {"INSERT ... SELECT with LIMIT and FOR UPDATE",
       [](MySQLBuilders& t) {
         // Static, so the buffer behind the condition still exists when the inserter runs after
         // this lambda has returned.
         static IntBuf least;
         least = 15;
         rdbms::ASDomain i = t.db_.domain("item", t.session_);
         i.Alias("i");
         ASProject s;
         // Selected columns meet the target's by position: the item's id fills both id and
         // item_id, and its name fills label.
         s << ASExpression(i["id"]) << ASExpression(i["id"]) << ASExpression(i["name"]);
         // Items 2, 3 and 4 have a qty above 15, and the rows of the earlier cases have NULL and
         // do not match. Ordered by id and limited to two, items 2 and 3 are copied, giving "2b"
         // and "3c".
         s.where(i["qty"] > ASExpression(least));
         s.orderBy(i["id"], OrderByExpression::ASC);
         // The offset comes first and the count second, hence LIMIT 2 OFFSET 0.
         s.limit(0, 2);
         s.forUpdate(true);
         rdbms::ASInserter ins = t.tag.inserter(s);
         ins << t.tag;
         return ins;
       },
       "INSERT INTO `tag` (`id`, `item_id`, `label`) SELECT `i`.`id`, `i`.`id`, `i`.`name` FROM "
       "`item` `i`  WHERE (`i`.`qty`) > (?) ORDER BY `i`.`id` ASC LIMIT 2 OFFSET 0 FOR "
       "UPDATE;\n",
       "SELECT CONCAT(id, label) FROM tag WHERE id < 100 ORDER BY id",
       {"2b", "3c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rdbms::ASInserter ins = c.build(*this);
    EXPECT_EQ(c.text, textOf(ins));
    try {
      EXPECT_EQ(c.name[0] == 'I' ? 2u : 1u, ins.execute(session_));
      EXPECT_EQ(c.rows, rows(c.check));
    } catch (const rdbms::Error& e) {
      ADD_FAILURE() << "the server refused " << c.text << ": " << e.what();
    }
  }
}

TEST_F(MySQLBuilders, UpdateAndDeleteGoldenTexts) {
  struct Case {
    const char* name;
    // The text is handed out through the reference before Execute, so a failure message can still
    // show it when the server refuses the statement.
    std::function<unsigned(MySQLBuilders&, std::string&)> run;  // prints, then executes
    const char* text;
    unsigned affected;
    const char* check;
    Rows rows;
  };
  // The order matters: item 1's qty goes from 10 to 11 in the first case and to 12 in the second,
  // and the deletes then thin out the same rows.
  const Case cases[] = {
      {"UPDATE of one table",
       [](MySQLBuilders& t, std::string& text) {
         rdbms::ASUpdater u = t.item.updater();
         u << t.item["qty"].assign(IntBuf(11)) << t.item["name"].assign(DBVStr("A"));
         u.where(t.item["id"] == ASExpression(IntBuf(1)));
         text = textOf(u, t.db_);
         return u.Execute(t.session_);
       },
       "UPDATE `item` SET `qty` = (?), `name` = (?) WHERE (`item`.`id`) = (?)",
       1,
       "SELECT CONCAT(id, name, qty) FROM item ORDER BY id",
       {"1A11", "2b20", "3c30", "4d40"}},
      {"UPDATE over a further table",
       [](MySQLBuilders& t, std::string& text) {
         t.tag.Alias("x");
         rdbms::ASUpdater u = t.item.updater();
         // With a second table in the statement the SET column is printed with its table, unlike
         // in the single-table form above. The "hot" tags select items 1 and 3, so 11 becomes 12
         // and 30 becomes 31.
         u << t.item["qty"].assign(ASExpression(t.item["qty"]) + ASExpression(IntBuf(1)));
         u.where(t.item["id"] == t.tag["item_id"] && t.tag["label"] == ASExpression(DBVStr("hot")));
         text = textOf(u, t.db_);
         return u.Execute(t.session_);
       },
       "UPDATE `item`, `tag` `x` SET `item`.`qty` = ((`item`.`qty`) + (?)) WHERE ((`item`.`id`) = "
       "(`x`.`item_id`)) AND ((`x`.`label`) = (?))",
       2,
       "SELECT CONCAT(id, name, qty) FROM item ORDER BY id",
       {"1A12", "2b20", "3c31", "4d40"}},
      {"UPDATE after the caller renamed the target",
       [](MySQLBuilders& t, std::string& text) {
         rdbms::ASUpdater u = t.item.updater();
         // The rename has to follow updater(), which names the target by its table; the printed
         // statement then picks up the alias current at that time.
         t.item.Alias("zz");
         u << t.item["name"].assign(DBVStr("D"));
         u.where(t.item["id"] == ASExpression(IntBuf(4)));
         text = textOf(u, t.db_);
         const unsigned n = u.Execute(t.session_);
         t.item.Alias("item");
         return n;
       },
       "UPDATE `item` `zz` SET `name` = (?) WHERE (`zz`.`id`) = (?)",
       1,
       "SELECT CONCAT(id, name, qty) FROM item ORDER BY id",
       {"1A12", "2b20", "3c31", "4D40"}},
      {"DELETE over a further table",
       [](MySQLBuilders& t, std::string& text) {
         t.tag.Alias("x");
         rdbms::ASDeleter d = t.item.deleter();
         // The one "cold" tag points at item 2, so that item goes and 1, 3 and 4 stay.
         d.where(t.item["id"] == t.tag["item_id"] &&
                 t.tag["label"] == ASExpression(DBVStr("cold")));
         text = textOf(d, t.db_);
         return d.Execute(t.session_);
       },
       "DELETE FROM `item` USING `item`, `tag` `x` WHERE ((`item`.`id`) = (`x`.`item_id`)) AND "
       "((`x`.`label`) = (?))",
       1,
       "SELECT id FROM item ORDER BY id",
       {"1", "3", "4"}},
      {"DELETE of one table",
       [](MySQLBuilders& t, std::string& text) {
         rdbms::ASDeleter d = t.item.deleter();
         d.where(t.item["id"] == ASExpression(IntBuf(3)));
         text = textOf(d, t.db_);
         return d.Execute(t.session_);
       },
       "DELETE FROM `item` WHERE (`item`.`id`) = (?)",
       1,
       "SELECT id FROM item ORDER BY id",
       {"1", "4"}},
      {"DELETE after the caller renamed the target",
       [](MySQLBuilders& t, std::string& text) {
         rdbms::ASDeleter d = t.item.deleter();
         // A renamed target moves even a single-table delete to the USING form: the alias stands
         // after DELETE FROM, and the table with its alias after USING.
         t.item.Alias("zz");
         d.where(t.item["id"] == ASExpression(IntBuf(4)));
         text = textOf(d, t.db_);
         const unsigned n = d.Execute(t.session_);
         t.item.Alias("item");
         return n;
       },
       "DELETE FROM `zz` USING `item` `zz` WHERE (`zz`.`id`) = (?)",
       1,
       "SELECT id FROM item ORDER BY id",
       {"1"}},
      {"DELETE of every row",
       [](MySQLBuilders& t, std::string& text) {
         // The domain still has the alias "x" from an earlier case, but deleter() sets it back to
         // the table's name, so the text shows no alias.
         rdbms::ASDeleter d = t.tag.deleter();
         text = textOf(d, t.db_);
         return d.Execute(t.session_);
       },
       "DELETE FROM `tag`",
       3,
       "SELECT COUNT(*) FROM tag",
       {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    try {
      EXPECT_EQ(c.affected, c.run(*this, text));
    } catch (const rdbms::Error& e) {
      ADD_FAILURE() << "the server refused " << text << ": " << e.what();
    }
    // Compared outside the try block, so the text is checked even when the server refused the
    // statement.
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.rows, rows(c.check));
  }
}

// A limited sub-select in the condition of an UPDATE or DELETE (printed by the builders'
// outermost printer) keeps its limit: without it every row of the sub-select would change.
TEST_F(MySQLBuilders, ALimitedInSubSelectChangesOnlyItsRows) {
  // A second domain over the same table, with its own alias, keeps the sub-select's columns apart
  // from those of the rows being deleted.
  rdbms::ASDomain other = db_.domain("tag", session_);
  other.Alias("y");
  ASProject secondNewest;
  secondNewest << other["id"];
  secondNewest.orderBy(other["id"], OrderByExpression::DESC);
  secondNewest.limit(1, 1);  // 101
  rdbms::ASDeleter d = tag.deleter();
  d.where(tag["id"].In(ASExpression(secondNewest)));
  const std::string text = textOf(d, db_);
  // MySQL accepts neither LIMIT directly inside an IN sub-select nor a sub-select that reads the
  // table being deleted from. The derived table `T1` around the limited select gets past both
  // restrictions.
  EXPECT_EQ(
      "DELETE FROM `tag` WHERE (`tag`.`id`) IN (SELECT * FROM (SELECT `y`.`id` FROM `tag` "
      "`y`  ORDER BY `y`.`id` DESC LIMIT 1 OFFSET 1) AS `T1`)",
      text);
  try {
    EXPECT_EQ(1u, d.Execute(session_));
  } catch (const rdbms::Error& e) {
    ADD_FAILURE() << "the server refused " << text << ": " << e.what();
  }
  EXPECT_EQ((Rows{"100", "102"}), rows("SELECT id FROM tag ORDER BY id"));

  rdbms::ASDomain named = db_.domain("item", session_);
  named.Alias("n");
  ASProject firstTwo;
  firstTwo << named["id"];
  firstTwo.orderBy(named["id"], OrderByExpression::ASC);
  // Ids 1 and 2 in ascending order; their qty becomes 0 while items 3 and 4 keep 30 and 40.
  firstTwo.limit(0, 2);
  rdbms::ASUpdater u = item.updater();
  u << item["qty"].assign(IntBuf(0));
  u.where(item["id"].In(ASExpression(firstTwo)));
  try {
    EXPECT_EQ(2u, u.Execute(session_));
  } catch (const rdbms::Error& e) {
    ADD_FAILURE() << "the server refused " << textOf(u, db_) << ": " << e.what();
  }
  EXPECT_EQ((Rows{"1a0", "2b0", "3c30", "4d40"}),
            rows("SELECT CONCAT(id, name, qty) FROM item ORDER BY id"));
}

// A target table whose name has the form of a default alias keeps its name: the sub-select's
// default alias is numbered past it.
TEST_F(MySQLBuilders, ATargetNamedLikeADefaultAliasKeepsItsName) {
  scratch_.execute("CREATE TABLE `T1` (id INT PRIMARY KEY) ENGINE=InnoDB");
  // The ids repeat those of tag, so the newest tag, 102, matches exactly one row here.
  scratch_.execute("INSERT INTO `T1` VALUES (100), (101), (102)");
  rdbms::ASDomain target = db_.domain("T1", session_);
  ASProject newest;  // default aliases, numbered by the statement
  newest << tag["id"];
  newest.orderBy(tag["id"], OrderByExpression::DESC);
  newest.limit(0, 1);
  rdbms::ASDeleter d = target.deleter();
  d.where(target["id"].In(ASExpression(newest)));
  const std::string text = textOf(d, db_);
  // This fragment would mean that the sub-select's own column had been printed under the target's
  // name.
  EXPECT_EQ(std::string::npos, text.find("`T1`.`id` FROM")) << text;
  try {
    EXPECT_EQ(1u, d.Execute(session_));
  } catch (const rdbms::Error& e) {
    ADD_FAILURE() << "the server refused " << text << ": " << e.what();
  }
  EXPECT_EQ((Rows{"100", "101"}), rows("SELECT id FROM `T1` ORDER BY id"));
}

TEST_F(MySQLBuilders, BuildersPrepareOncePerConnection) {
  // The builders keep using these two buffers, so assigning to them later changes the values sent
  // without touching the statement's text.
  IntBuf qty(0);
  IntBuf id(1);
  rdbms::ASUpdater u = item.updater();
  u << item["qty"].assign(qty);
  u.where(item["id"] == ASExpression(id));
  rdbms::ASDeleter d = tag.deleter();
  d.where(tag["id"] == ASExpression(id));
  mysqltest::LogCapture log;
  for (int i = 1; i <= 4; ++i) {
    qty = i;
    id = i;
    EXPECT_EQ(1u, u.Execute(session_));
  }
  EXPECT_EQ((Rows{"1", "2", "3", "4"}), rows("SELECT qty FROM item ORDER BY id"));
  EXPECT_EQ(1u, log.lines("Prepare [", "UPDATE").size());
  rdbms::ASSession other = db_.session();
  // The buffers still hold 4 and 4, so nothing but the connection differs, and that alone brings
  // the second prepare.
  u.Execute(other);
  EXPECT_EQ(2u, log.lines("Prepare [", "UPDATE").size());
  // A change of the builder prints again.
  u.where(item["id"] == ASExpression(IntBuf(2)));
  u.Execute(other);
  // The connection is the same as in the run before, so the third prepare is due to the new
  // condition.
  EXPECT_EQ(3u, log.lines("Prepare [", "UPDATE").size());

  // No tag has id 999: the delete then reports 0 rows without raising an error, and the prepared
  // statement is still reused.
  for (int tagId : {100, 101, 999}) {
    id = tagId;
    EXPECT_EQ(tagId == 999 ? 0u : 1u, d.Execute(session_));
  }
  EXPECT_EQ(1u, log.lines("Prepare [", "DELETE").size());
}

TEST_F(MySQLBuilders, RefusedBeforeTheServer) {
  mysqltest::LogCapture log;
  rdbms::ASUpdater empty = item.updater();
  // An updater without assignments has no SET list to print, so Execute raises the error instead
  // of sending anything.
  rdbms::Error e = errorOf([&] { empty.Execute(session_); });
  EXPECT_EQ(rdbms::kErrorGeneric, e.code());
  EXPECT_STREQ("UPDATE query shall contain attributes.", e.what());

  rdbms::ASUpdater u = item.updater();
  u << item["qty"].assign(IntBuf(1));
  // The ++ turns the comparison into the join form that both builders refuse. where() accepts it,
  // and the error comes from Execute, when the statement is printed.
  u.where(item["id"] == ++tag["item_id"]);
  EXPECT_STREQ("[Error]: Vorn-specific JOIN expression may not take place in UPDATE statement.",
               errorOf([&] { u.Execute(session_); }).what());
  rdbms::ASDeleter d = item.deleter();
  d.where(item["id"] == ++tag["item_id"]);
  EXPECT_STREQ("[Error]: Vorn-specific JOIN expression may not take place in DELETE statement.",
               errorOf([&] { d.Execute(session_); }).what());
  // The capture began before the first builder, so an empty list covers all three refusals.
  EXPECT_TRUE(log.lines("Prepare [").empty());
  EXPECT_EQ(Rows{"4"}, rows("SELECT COUNT(*) FROM item"));
}

TEST_F(MySQLBuilders, FailedInsertLeavesTheBuilderUsable) {
  rdbms::ASInserter ins = tag.inserter();
  ins << tag;
  // The id of tag is not generated by the server, so the caller's value is sent, and 100 is
  // already a primary key.
  IntBuf(tag["id"].getBinding()) = 100;  // taken
  IntBuf(tag["item_id"].getBinding()) = 4;
  DBVStr(tag["label"].getBinding()) = "new";
  const rdbms::Error e = errorOf([&] { ins.execute(session_); });
  EXPECT_EQ(rdbms::kErrorConstraint, e.code());
  // 1062 is MySQL's duplicate-key error; the library reports it as a constraint failure and keeps
  // the server's number beside it.
  EXPECT_EQ(1062, e.nativeError());
  // Just the key is replaced: item_id and label keep their bound values, and the same inserter
  // runs again.
  IntBuf(tag["id"].getBinding()) = 103;
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(Rows{"new"}, rows("SELECT label FROM tag WHERE id = 103"));
}

// Names that hold backquotes, quotes and backslashes stay names: every statement runs, and
// nothing else in the database changes.
TEST_F(MySQLBuilders, HostileIdentifiers) {
  // The plain name, as a caller would pass it; the backslash pair is a single backslash in the
  // string.
  const std::string tableName = "we`ird`; DROP TABLE item; -- \\";
  // Written by hand, a backquote inside a quoted name must be doubled. In `v\"al``` the first two
  // of the closing three stand for one backquote and the third ends the name, so the column is
  // v"al`.
  scratch_.execute(
      "CREATE TABLE `we``ird``; DROP TABLE item; -- \\` (`i``d` INT AUTO_INCREMENT PRIMARY KEY, "
      "`v\"al``` VARCHAR(16)) ENGINE=InnoDB");
  rdbms::ASDomain w = db_.domain(tableName, session_);
  // Finding both columns shows that the unescaped name reached the table lookup intact; the steps
  // below cannot work without them.
  ASSERT_EQ(2u, w.size());
  EXPECT_EQ(0x11, w.getMeta()[0u].flags());

  rdbms::ASInserter ins = w.inserter();
  ins << w;
  w["i`d"].getBinding().SetNull();
  DBVStr(w["v\"al`"].getBinding()) = "one";
  EXPECT_EQ(1u, ins.execute(session_));
  EXPECT_EQ(1, IntBuf(w["i`d"].getBinding()).value());
  w["i`d"].getBinding().SetNull();
  DBVStr(w["v\"al`"].getBinding()) = "two";
  EXPECT_EQ(1u, ins.execute(session_));

  // Aliases that try to close backquotes, double quotes or escape the closing quote.
  for (const std::string alias :
       {"a`b", "x` FROM item -- ", "q\"r", "bs\\", "`", "\\`\"", "n`; DELETE FROM item; -- "}) {
    SCOPED_TRACE(alias);
    // A new domain for each alias leaves w, which the inserter and the later builders use, under
    // its own name.
    rdbms::ASDomain v = db_.domain(tableName, session_);
    v.Alias(alias);
    rdbms::ASCursor c = session_.cursor();
    // The same string names both the table and the selected column, so one round tests the quoting
    // in both places and again in ORDER BY.
    c.Project() << ASExpression(v["v\"al`"]).as(alias);
    c.Project().where(v["i`d"] > ASExpression(IntBuf(0)));
    c.Project().orderBy(ASExpression(v["v\"al`"]).as(alias), OrderByExpression::DESC);
    c.execute(rdbms::ASCursor::FETCH_ALL);
    // The loop below gives up at ten rows, so a cursor that never reports its end fails the
    // comparison instead of hanging the test.
    Rows got;
    while (c.Fetch() == 1 && got.size() < 10) got.push_back(DBVStr(c[0]).value());
    EXPECT_EQ((Rows{"two", "one"}), got);
  }

  rdbms::ASUpdater u = w.updater();
  // Row 2 changes from "two" to "2" and row 1 is deleted next, which leaves the single value read
  // at the end.
  u << w["v\"al`"].assign(DBVStr("2"));
  u.where(w["i`d"] == ASExpression(IntBuf(2)));
  EXPECT_EQ(1u, u.Execute(session_));
  rdbms::ASDeleter d = w.deleter();
  d.where(w["i`d"] == ASExpression(IntBuf(1)));
  EXPECT_EQ(1u, d.Execute(session_));
  EXPECT_EQ(Rows{"2"}, rows("SELECT `v\"al``` FROM `we``ird``; DROP TABLE item; -- \\`"));
  // All four items are still there, so the DROP and DELETE texts inside the names were not run as
  // statements.
  EXPECT_EQ(Rows{"4"}, rows("SELECT COUNT(*) FROM item"));
}

}  // namespace
