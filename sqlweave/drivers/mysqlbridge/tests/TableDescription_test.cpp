// Table descriptions from the server's catalogue, the identity column found by DESCRIBE.
#include "MySQLDatabaseImp.h"
#include "MySQLTestSupport.h"
#include "rdbms/ASAttributeMeta.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASDomainMeta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvel::testing::ScratchDatabase;
using mysqltest::errorOf;

// A plain copy of the metadata the tests compare, so expected columns can be written as literals
// in the case table.
struct Column {
  std::string name;
  // In the cases below, 0x01 marks a primary key column and 0x10 the identity column; a column
  // that is both has 0x11.
  int flags;
  bool nullable;
  int scale;
  int type;
};

// Copies the attributes in index order, so results compare by position and don't depend on the
// metadata object afterwards.
std::vector<Column> describe(const rdbms::ASDomainMeta& meta) {
  std::vector<Column> columns;
  for (unsigned i = 0; i < meta.attributesAmount(); ++i) {
    const rdbms::ASAttributeMeta& c = meta[i];
    columns.push_back({c.name(), c.flags(), c.isNullable(), c.scale(), c.dbType()});
  }
  return columns;
}

class MySQLTableDescription : public ::testing::Test {
 public:
  MySQLTableDescription()
      : scratch_("mysqlb_desc"), db_(mysqltest::open(scratch_.name())), session_(db_.session()) {}
  // Declaration order matters: the name is needed to open the database, and the database to open
  // the session.
  ScratchDatabase scratch_;
  rdbms::ASDatabase db_;
  rdbms::ASSession session_;
};

// Each case creates a table and compares its whole description. In `composite` the key is declared
// as (b, a), yet the columns come back in table order, and both are not nullable because the
// primary key makes them so. `DECIMAL(10,2)` is reported as a double with scale 2.
TEST_F(MySQLTableDescription, FlagsFromKeysAndAutoIncrement) {
  struct Case {
    const char* ddl;
    const char* table;
    std::vector<Column> columns;
  };
  // The driver reports auto-increment columns as nullable: inserting NULL generates a value.
  const Case cases[] = {
      {"CREATE TABLE auto_key (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL, "
       "price DECIMAL(10,2) NULL)",
       "auto_key",
       {{"id", 0x11, true, 0, rdbms::DBT_INTEGER},
        {"name", 0, false, 0, rdbms::DBT_VARCHAR},
        {"price", 0, true, 2, rdbms::DBT_DOUBLE}}},
      {"CREATE TABLE composite (a INT, b VARCHAR(8), c BIGINT, PRIMARY KEY (b, a))",
       "composite",
       {{"a", 0x01, false, 0, rdbms::DBT_INTEGER},
        {"b", 0x01, false, 0, rdbms::DBT_VARCHAR},
        {"c", 0, true, 0, rdbms::DBT_BIGINT}}},
      {"CREATE TABLE no_key (x INT, y VARCHAR(3))",
       "no_key",
       {{"x", 0, true, 0, rdbms::DBT_INTEGER}, {"y", 0, true, 0, rdbms::DBT_VARCHAR}}},
      // The identity column need not be the key.
      {"CREATE TABLE side_seq (k VARCHAR(4) PRIMARY KEY, seq INT NOT NULL AUTO_INCREMENT, "
       "KEY (seq))",
       "side_seq",
       {{"k", 0x01, false, 0, rdbms::DBT_VARCHAR}, {"seq", 0x10, true, 0, rdbms::DBT_INTEGER}}},
      // A name that needs quoting reaches DESCRIBE quoted and the catalogue as it is.
      {"CREATE TABLE `we``ird t` (`i``d` INT AUTO_INCREMENT PRIMARY KEY, `v\\al` INT)",
       "we`ird t",
       {{"i`d", 0x11, true, 0, rdbms::DBT_INTEGER}, {"v\\al", 0, true, 0, rdbms::DBT_INTEGER}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    scratch_.execute(c.ddl);
    const std::vector<Column> got = describe(db_.domain(c.table, session_).getMeta());
    // A fatal check, because the loop below indexes the expected columns by the position of the
    // actual ones and would run past the end if there were more.
    ASSERT_EQ(c.columns.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.columns[i].name, got[i].name);
      EXPECT_EQ(c.columns[i].flags, got[i].flags) << got[i].name;
      EXPECT_EQ(c.columns[i].nullable, got[i].nullable) << got[i].name;
      EXPECT_EQ(c.columns[i].scale, got[i].scale) << got[i].name;
      EXPECT_EQ(c.columns[i].type, got[i].type) << got[i].name;
    }
  }
}

TEST_F(MySQLTableDescription, DescribedOnceThenCached) {
  scratch_.execute("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY)");
  mysqltest::LogCapture log;
  db_.domain("t", session_);
  // The second request goes through the same database handle, so it is answered from the
  // description kept by the first, and the log holds a single `DESCRIBE`.
  db_.domain("t", session_);
  EXPECT_EQ(1u, log.lines("Prepare [", "DESCRIBE `t`;").size());
}

TEST_F(MySQLTableDescription, MissingTables) {
  // The server refuses DESCRIBE before the catalogue is read.
  const rdbms::Error missing = errorOf([&] { db_.domain("nonesuch", session_); });
  EXPECT_EQ(rdbms::kErrorGeneric, missing.code());
  // The native number is the server's own for a table that doesn't exist, which shows that the
  // failure came from `DESCRIBE` and not from the driver's check of the catalogue.
  EXPECT_EQ(1146, missing.nativeError());
  // Names are compared exactly: another letter case is another table here.
  scratch_.execute("CREATE TABLE lower_t (v INT)");
  // This relies on a server that compares table names case-sensitively, as is usual on Linux; one
  // that folds case would find `lower_t`.
  EXPECT_EQ(1146, errorOf([&] { db_.domain("LOWER_T", session_); }).nativeError());
  // A table that DESCRIBE knows but the catalogue does not (a temporary one).
  session_.Execute("CREATE TEMPORARY TABLE tmp_t (v INT)");
  // A temporary table is visible only to the connection that created it, so the description has to
  // run on `session_` for `DESCRIBE` to succeed and the empty catalogue result to be reached.
  const rdbms::Error unlisted = errorOf([&] { db_.domain("tmp_t", session_); });
  EXPECT_EQ(rdbms::kErrorGeneric, unlisted.code());
  EXPECT_STREQ("There is no table \"tmp_t\" in the database.", unlisted.what());
  // A failure caches nothing.
  scratch_.execute("CREATE TABLE nonesuch (v INT)");
  // The same name failed at the start of this test; had that failure been remembered, the new
  // table would not be found.
  EXPECT_EQ(1u, db_.domain("nonesuch", session_).getMeta().attributesAmount());
}

// The generic description of the template asks the driver about each catalogue row.
class GenericDatabase
    : public rdbms::ODBCDatabaseImp<rdbms::MySQLSessionImp, rdbms::MySQLInserterImp,
                                    rdbms::MySQLDeleterImp, rdbms::MySQLUpdaterImp> {
 public:
  // Derives from the template directly, so the tests reach its shared description code without the
  // MySQL driver's own `DESCRIBE` step.
  explicit GenericDatabase(const rdbms::Config& config)
      : ODBCDatabaseImp(config, nullptr, rdbms::STR_BINDING_NARROW) {}
  bool registerIdentityColumn(const std::string&, const std::string&) override { return false; }
  std::string DBMSName() override { return "generic"; }
  // Records `table.column` for each question, in the order the template asks them.
  std::vector<std::string> asked;

 protected:
  void do_reseedTableIdentity(rdbms::ASSession&, const std::string&, unsigned) override {}
  // Claims any column called `seq` as the identity, whatever the server says, so that the
  // resulting flag can be traced to this answer.
  bool isIdentityColumn(const std::string& table, rdbms::ASCursor& row) override {
    const std::string name = rdbms::catalogue::textAt(row, rdbms::catalogue::kColumnName);
    asked.push_back(table + "." + name);
    return name == "seq";
  }
};

TEST_F(MySQLTableDescription, GenericDescriptionAsksTheDriverPerColumn) {
  scratch_.execute("CREATE TABLE g (k INT, seq INT NOT NULL, note TEXT, PRIMARY KEY (k, seq))");
  // The pointer is kept only to read `asked` later, while `db` is still in scope; the test does
  // not delete the object itself.
  auto* body = new GenericDatabase(rdbms::Config(mysqltest::configData(scratch_.name())));
  rdbms::ASDatabase db(*body);
  rdbms::ASSession session = db.session();
  const std::vector<Column> got = describe(db.domain("g", session).getMeta());
  // One question per catalogue row, in column order, including `note`, which is not part of the
  // key.
  EXPECT_EQ((std::vector<std::string>{"g.k", "g.seq", "g.note"}), body->asked);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(0x01, got[0].flags);
  // The table has no `AUTO_INCREMENT`, so 0x10 can come only from the override's answer; the key
  // adds 0x01, giving 0x11. `k` is in the same key but was answered with false, so it stays at
  // 0x01.
  EXPECT_EQ(0x11, got[1].flags);
  EXPECT_EQ(0, got[2].flags);
  EXPECT_TRUE(got[2].nullable);
  // With no `DESCRIBE` to fail first, a missing table gets the driver's own message here, where
  // the MySQL class reports the server's error 1146.
  EXPECT_STREQ("There is no table \"nonesuch\" in the database.",
               errorOf([&] { db.domain("nonesuch", session); }).what());
}

}  // namespace
