// The schema and data imports against the harness's server.
#include "DbFixture.h"
#include "dbprovider/SqlText.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace korvel_util::test {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TestDb;

// Runs the schema and data imports on XML documents written to a temporary folder and checks the
// resulting tables through SQL. A schema import creates the target database and leaves provider_
// connected to it, so most tests start with importSchema(true) and then read or fill the tables
// directly. The data import empties the tables its document names, inserts the rows and raises the
// counter table above the highest identifier. The failure tests check how much survives: a
// document that cannot be read or a table that cannot be emptied must cost no stored row.
const char kSchema[] = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<schema>
 <table name="clients">
  <column name="pool_id" type="int(10) unsigned" null="NO" extra="auto_increment"/>
  <column name="name" type="varchar(32)" null="YES" default="it's"/>
  <column name="created" type="timestamp" null="NO" default="CURRENT_TIMESTAMP"/>
  <column name="zero" type="int" null="NO" default="0"/>
  <index key_name="PRIMARY" column_name="pool_id" non_unique="0" Collation="A"/>
 </table>
 <table name="pairs">
  <column name="a" type="int" null="NO"/>
  <column name="b" type="int" null="NO"/>
  <column name="c" type="varchar(8)" null="YES"/>
  <index key_name="PRIMARY" column_name="a" non_unique="0" Collation="A"/>
  <index key_name="PRIMARY" column_name="b" non_unique="0" Collation="A"/>
  <index key_name="by_c" column_name="c" non_unique="1"/>
  <index key_name="one_c" column_name="c" non_unique="0" Collation="A"/>
 </table>
 <table name="lower_win" platform="win"><column name="x" type="int"/></table>
 <table name="unix_only" platform="UNIX"><column name="x" type="int"/></table>
 <x:table xmlns:x="urn:x" name="we`ird">
  <x:column name="v`v" type="int" null="YES"/>
  <x:column name="skipped" type="int" platform="LINUX"/>
 </x:table>
</schema>
)XML";

// Each test imports into a database of its own next to the fixture's, under a name derived from
// the fixture's with "_imp" added. The account name carries the process id, so tests in parallel
// processes do not meet.
class Import : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    target_ = db_->name() + "_imp";
    login_ = "imp" + std::to_string(getpid());
    dir_ = fs::temp_directory_path() / ("dbprovider-import-" + target_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    try {
      // A new connection does the clean-up, because provider_ may by now be logged in as the
      // account to be dropped or be connected to the database to be dropped. Exceptions are
      // swallowed so that the folder and the fixture are still cleared.
      auto cleaner = connectNew("");
      cleaner->execute("DROP DATABASE IF EXISTS " + backquoted(target_));
      cleaner->execute("DROP USER IF EXISTS '" + login_ + "'@'%'");
    } catch (...) {
    }
    std::error_code ec;
    // With the error code argument a failed removal does not throw, and the base TearDown is
    // reached.
    fs::remove_all(dir_, ec);
    DbTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the path is returned. Binary mode writes the bytes as given.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The schema imported as the test user, recreating the database without an administrator.
  void importSchema(bool recreate) {
    const auto& t = TestDb::get();
    provider_->ImportSchema(file("schema.xml", kSchema), t.host(), target_, t.user(), t.password(),
                            t.port(), "", recreate, "", "");
  }
  std::string createTable(const std::string& table) {
    // The first column of the answer is the table's name; the second, index 1, is the CREATE
    // statement.
    return scalarIn("show create table " + backquoted(table), 1);
  }
  std::string scalarIn(const std::string& sql, int column) {
    RecordSetPtr rows(provider_->query(sql));
    // A missing row and a NULL value give different texts, so an assertion that fails shows which
    // of them it met.
    if (!rows->next()) return "<no row>";
    return rows->value(column, "<null>", false);
  }

  std::string target_;
  std::string login_;
  fs::path dir_;
};

TEST_F(Import, SchemaWithAnAdministratorCreatesTheAccountOnce) {
  const auto& t = TestDb::get();
  const std::string source = file("schema.xml", kSchema);
  clearLog();
  // The first login and password are those of the account to be created, the last two those of the
  // administrator who creates it. Afterwards the provider is connected as the new account, not as
  // the administrator.
  provider_->ImportSchema(source, t.host(), target_, login_, "n'ew-pw-5", t.port(), "", true,
                          t.user(), t.password());
  EXPECT_EQ(scalar("select current_user()"), login_ + "@%");
  EXPECT_EQ(scalar("select database()"), target_);
  for (const std::string& line : logLines()) {
    // The searched piece starts behind the password's quote, so it is found whether the quote was
    // escaped or not.
    EXPECT_EQ(line.find("ew-pw-5"), std::string::npos) << line;
  }
  // A login that exists already is refused even with recreate set: that flag concerns the
  // database, not the account.
  const winutil::vexception again = failure([&] {
    MySQLDatabaseProvider other;
    other.ImportSchema(source, t.host(), target_, login_, "x", t.port(), "", true, t.user(),
                       t.password());
  });
  EXPECT_EQ(again.text(), "User " + login_ + " already exists");
  EXPECT_EQ(again.locations().at(0).function, "MySQLDatabaseProvider::ImportSchema");
}

TEST_F(Import, SchemaTablesColumnsIndexesAndPlatforms) {
  importSchema(true);
  const std::string pairs = createTable("pairs");
  // Index elements with the same key_name form one key, with the columns in document order: a,
  // then b.
  EXPECT_NE(pairs.find("PRIMARY KEY (`a`,`b`)"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("UNIQUE KEY `one_c` (`c`)"), std::string::npos) << pairs;
  // The by_c element has no Collation attribute and its column becomes descending, whereas one_c
  // with Collation "A" gets the ascending default, which the server does not print. Leaving the
  // attribute out is therefore not neutral.
  EXPECT_NE(pairs.find("KEY `by_c` (`c` DESC)"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("`c` varchar(8) DEFAULT NULL"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("`a` int(11) NOT NULL"), std::string::npos) << pairs;
  EXPECT_NE(pairs.find("CHARSET=utf8mb4"), std::string::npos) << pairs;
  const std::string clients = createTable("clients");
  // CURRENT_TIMESTAMP has to reach the server as an expression, while a default such as it's has
  // to be a quoted and escaped literal.
  EXPECT_NE(clients.find("`created` timestamp NOT NULL DEFAULT current_timestamp()"),
            std::string::npos)
      << clients;
  EXPECT_NE(clients.find("`zero` int(11) NOT NULL DEFAULT 0"), std::string::npos) << clients;
  EXPECT_NE(clients.find("AUTO_INCREMENT"), std::string::npos) << clients;
  // The name is left out so that the column default is what gets stored.
  provider_->execute("insert into clients (pool_id) values (3)");
  EXPECT_EQ(scalar("select name from clients"), "it's") << "the default was escaped";

  // The platform is compared by letter case: "win" is skipped here, while a row marked "WIN" in
  // the data document below is imported.
  EXPECT_FALSE(provider_->tableExists("lower_win"));
  EXPECT_FALSE(provider_->tableExists("unix_only"));
  // The table is written with a namespace prefix and is still recognised, and the backquote in its
  // name survives. One column is expected because the second is marked for another platform.
  EXPECT_TRUE(provider_->tableExists("we`ird"));
  EXPECT_EQ(scalar("select count(*) from information_schema.columns where table_schema = "
                   "database() and table_name = 'we`ird'"),
            "1");
  // The counter table is not part of the document; the schema import adds it, starting at 1.
  EXPECT_EQ(scalar("select concat(id, ',', val) from ms_jet_counter"), "1,0");
}

TEST_F(Import, RecreatingDropsTheDatabaseElseEachTable) {
  importSchema(true);
  provider_->execute("create table marker (a int)");
  provider_->execute("insert into pairs values (1, 2, 'x')");
  // Without recreate, the tables in the document are dropped one by one and created anew: pairs
  // loses its row, while marker, which the document does not name, stays. With recreate the whole
  // database goes, marker included.
  importSchema(false);
  EXPECT_TRUE(provider_->tableExists("marker")) << "only the document's tables are dropped";
  EXPECT_EQ(scalar("select count(*) from pairs"), "0");
  importSchema(true);
  EXPECT_FALSE(provider_->tableExists("marker"));
}

TEST_F(Import, ABrokenSchemaStopsWithTheStatementsBeforeItDone) {
  const auto& t = TestDb::get();
  // Three tables with the faulty one in the middle. A table is created when its end element is
  // read, so good exists by the time bad fails and later is not reached. Nothing is rolled back.
  const std::string source =
      file("bad.xml",
           "<schema><table name=\"good\"><column name=\"a\" type=\"int\"/></table>"
           "<table name=\"bad\"><column name=\"a\" type=\"no_such_type\"/></table>"
           "<table name=\"later\"><column name=\"a\" type=\"int\"/></table></schema>");
  const winutil::vexception e = failure([&] {
    provider_->ImportSchema(source, t.host(), target_, t.user(), t.password(), t.port(), "", true,
                            "", "");
  });
  EXPECT_NE(e.message().find("Can't execute CREATE TABLE `bad`"), std::string::npos) << e.message();
  EXPECT_NE(e.message().find("ContentHandlerWrapper::raw_endElement"), std::string::npos);
  EXPECT_TRUE(provider_->tableExists("good"));
  EXPECT_FALSE(provider_->tableExists("later"));
}

// Each row tries one rule. A value attribute and the element's content are joined, so "4" and "4"
// give 44. The second 41 collides with the first and is refused. The isnull attribute counts as
// "true" in small letters only, so the row with "TRUE" keeps its text. A field of another platform
// is left out and the column default applies, while a row or table of another platform is skipped
// whole. The last row carries a four-byte character, a quote and a backslash.
const char kData[] = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<data>
 <table name="clients">
  <row><field name="pool_id" value="41"/><field name="name">a</field></row>
  <row><field name="pool_id">41</field><field name="name">dup</field></row>
  <row><field name="pool_id">42</field><field name="name" isnull="true">ignored</field></row>
  <row><field name="pool_id">43</field><field name="name" isnull="TRUE">text</field></row>
  <row><field name="pool_id" value="4">4</field><field name="name" value="v">
 t</field></row>
  <row platform="UNIX"><field name="pool_id">99</field></row>
  <row><field name="pool_id">50</field><field name="name" platform="UNIX">x</field></row>
  <row platform="WIN"><field name="pool_id">51</field><field name="name">&#x1F600;'\</field></row>
 </table>
 <table name="pairs"><row platform="LINUX"><field name="a">1</field></row></table>
 <table name="unix_pairs" platform="UNIX"><row><field name="a">1</field></row></table>
</data>
)XML";

// Bad input never costs what is stored: the document is read whole before the recreating
// schema import drops the database or the data import empties a table.
TEST_F(Import, ABadDocumentLeavesTheDatabaseAsItWas) {
  const auto& t = TestDb::get();
  importSchema(true);
  provider_->execute("insert into pairs values (1, 2, 'kept')");
  fs::create_directories(dir_ / "folder");
  // Half of the document still begins as proper XML, so the parser gets well into it before it
  // finds the end missing.
  const std::string truncated = std::string(kData).substr(0, std::string(kData).size() / 2);
  struct Case {
    const char* what;
    std::string source;
    const char* says;
  };
  const Case cases[] = {
      {"missing", (dir_ / "missing.xml").string(), "Unable to open"},
      {"folder", (dir_ / "folder").string(), "not a regular file"},
      {"truncated", file("truncated.xml", truncated), "Unable to parse"},
      {"empty", file("empty.xml", ""), ""},
      {"remote", "http://127.0.0.1:1/schema.xml", "Only local files can be imported"},
  };
  for (const Case& c : cases) {
    // Recreate is set, so reading the document after the drop would destroy the database for good.
    const winutil::vexception schema = failure([&] {
      provider_->ImportSchema(c.source, t.host(), target_, t.user(), t.password(), t.port(), "",
                              true, "", "");
    });
    EXPECT_NE(schema.message().find(c.says), std::string::npos)
        << c.what << ": " << schema.message();
    failure([&] {
      provider_->ImportData(c.source, t.host(), target_, t.user(), t.password(), t.port(), "");
    });
    // A separate connection looks at the tables, so the result does not depend on the state in
    // which the failed import left provider_.
    auto check = connectNew(target_);
    RecordSetPtr rows(check->query("select c from pairs"));
    ASSERT_TRUE(rows->next()) << c.what << ": the table or its row is gone";
    EXPECT_EQ(rows->value(0, "<null>", false), "kept") << c.what;
  }
}

// The pre-read makes every check of the real pass: a field over the limit in a later table
// fails the import before the first table is emptied.
TEST_F(Import, AFieldOverTheLimitLeavesEveryTableAsItWas) {
  const auto& t = TestDb::get();
  importSchema(true);
  provider_->execute("insert into pairs values (1, 2, 'kept')");
  provider_->execute("insert into clients (pool_id, name) values (7, 'kept')");
  // The valid table comes first and the faulty field second. An import that checked as it went
  // would have emptied pairs by the time it met the long field.
  std::string document =
      "<data><table name=\"pairs\"><row><field name=\"a\">5</field><field name=\"b\">5</field>"
      "</row></table><table name=\"clients\"><row><field name=\"pool_id\">8</field>"
      "<field name=\"name\">";
  // 65 MiB are 68157440 bytes, just above the limit of 67108864 bytes (64 MiB) that the error
  // names.
  document.append((65u << 20), 'x');
  document += "</field></row></table></data>";
  const std::string source = file("long-field.xml", document);
  document.clear();
  // Asks for the big buffer to be given back before the import needs memory of its own.
  document.shrink_to_fit();
  const winutil::vexception e = failure([&] {
    provider_->ImportData(source, t.host(), target_, t.user(), t.password(), t.port(), "");
  });
  EXPECT_NE(e.message().find("is longer than 67108864 bytes"), std::string::npos) << e.message();
  auto check = connectNew(target_);
  RecordSetPtr pairs(check->query("select group_concat(concat(a, b, c)) from pairs"));
  ASSERT_TRUE(pairs->next());
  // The one row is 1, 2 and 'kept' run together; a row from the document would show up as
  // something else.
  EXPECT_EQ(pairs.text(0), "12kept");
  RecordSetPtr clients(check->query("select group_concat(concat(pool_id, name)) from clients"));
  ASSERT_TRUE(clients->next());
  EXPECT_EQ(clients.text(0), "7kept");
}

// A table that cannot be emptied ends the import with the tables before it as they were.
TEST_F(Import, AFailingTableLeavesTheEarlierTablesAsTheyWere) {
  const auto& t = TestDb::get();
  importSchema(true);
  provider_->execute("insert into pairs values (1, 2, 'kept')");
  // pairs exists and comes first, so its turn to be emptied is before the missing table's. Its old
  // row must still be there after the second table has failed.
  const std::string source =
      file("missing-table.xml",
           "<data><table name=\"pairs\"><row><field name=\"a\">5</field><field name=\"b\">5"
           "</field></row></table><table name=\"no_such_table\"><row/></table></data>");
  failure([&] {
    provider_->ImportData(source, t.host(), target_, t.user(), t.password(), t.port(), "");
  });
  auto check = connectNew(target_);
  RecordSetPtr pairs(check->query("select group_concat(c) from pairs"));
  ASSERT_TRUE(pairs->next());
  EXPECT_EQ(pairs.text(0), "kept");
}

// Attribute values mean what element content means: references decoded, names included.
TEST_F(Import, AttributeValuesAreDecodedAsContentIs) {
  const auto& t = TestDb::get();
  importSchema(true);
  provider_->execute("create table `t&<>\"'` (`f&<>\"'` varchar(64), g varchar(64))");
  // References are decoded exactly once: &#38;amp; becomes the five characters &amp; and not a
  // single ampersand. The table and field names go through the same decoding, and the results must
  // match the names created above.
  const std::string source = file(
      "attributes.xml",
      "<data><table name=\"t&amp;&lt;&gt;&quot;&apos;\"><row>"
      "<field name=\"f&#38;&#60;>&#34;'\" value=\"a&amp;b &lt;&gt;&quot;&apos; &#38;amp; &#x26;\"/>"
      "<field name=\"g\">a&amp;b &lt;&gt;&quot;&apos; &#38;amp;</field>"
      "</row></table></data>");
  provider_->ImportData(source, t.host(), target_, t.user(), t.password(), t.port(), "");
  EXPECT_EQ(scalarIn("select `f&<>\"'` from `t&<>\"'`", 0), "a&b <>\"' &amp; &");
  EXPECT_EQ(scalarIn("select g from `t&<>\"'`", 0), "a&b <>\"' &amp;");
}

TEST_F(Import, DataRowsSkipsRefusedRowsAndReseedsTheCounter) {
  importSchema(true);
  // Rows from before the import, which must be gone afterwards, because importing replaces a
  // table's content and does not add to it.
  provider_->execute("insert into clients (pool_id, name) values (7, 'old')");
  provider_->execute("insert into pairs values (9, 9, 'old')");
  const auto& t = TestDb::get();
  clearLog();
  provider_->ImportData(file("data.xml", kData), t.host(), target_, t.user(), t.password(),
                        t.port(), "");
  EXPECT_EQ(scalar("select database()"), target_);
  RecordSetPtr rows(provider_->query("select pool_id, name from clients order by pool_id"));
  std::vector<std::string> got;
  while (rows->next()) got.push_back(rows.text(0) + "=" + rows->value(1, "<null>", false));
  EXPECT_EQ(got, (std::vector<std::string>{"41=a", "42=<null>", "43=text", "44=v\n t", "50=it's",
                                           "51=\xf0\x9f\x98\x80'\\"}));
  EXPECT_EQ(scalar("select count(*) from pairs"), "0") << "emptied though no row applied";

  int errors = 0;
  for (const std::string& line : logLines()) {
    if (line.find("Unable to import data row: ") == std::string::npos) continue;
    ++errors;
    // A refused row is logged with its complete statement and the server's reason, and the import
    // goes on with the next row. Exactly one such line is expected, for the repeated 41.
    EXPECT_NE(line.find("INSERT INTO `clients`(`pool_id`,`name`) VALUES ('41','dup')"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("Duplicate entry"), std::string::npos) << line;
  }
  EXPECT_EQ(errors, 1);
  // The highest id imported is 51, so the counter becomes 52 and the next id 53. Had the skipped
  // row with 99 been counted, the result would be 100.
  EXPECT_EQ(scalar("select concat(id, ',', val) from ms_jet_counter"), "52,0");
  EXPECT_EQ(provider_->nextId("", ""), 53);
}

TEST_F(Import, DataNamesStayNamesAndAFailingDeleteEndsTheImport) {
  importSchema(true);
  const auto& t = TestDb::get();
  // The table name tries to close its identifier and append a DROP. With the backquote doubled it
  // is just the name of a table that does not exist, and the failing delete ends the import.
  const std::string source =
      file("hostile.xml",
           "<data><table name=\"pairs` ; DROP TABLE clients; -- \"><row/></table></data>");
  const winutil::vexception e = failure([&] {
    provider_->ImportData(source, t.host(), target_, t.user(), t.password(), t.port(), "");
  });
  EXPECT_NE(e.message().find("delete from `pairs`` ; DROP TABLE clients; -- `"), std::string::npos)
      << e.message();
  EXPECT_TRUE(provider_->tableExists("clients"));

  // Here the trick sits in a column name. The insert fails for an unknown column, which merely
  // costs the row: the import returns normally, with pairs emptied and clients untouched.
  const std::string columns =
      file("columns.xml",
           "<data><table name=\"pairs\"><row><field name=\"a`) VALUES (1,1,'x'); DROP TABLE "
           "clients; -- \">1</field></row></table></data>");
  clearLog();
  provider_->ImportData(columns, t.host(), target_, t.user(), t.password(), t.port(), "");
  EXPECT_TRUE(provider_->tableExists("clients"));
  EXPECT_EQ(scalar("select count(*) from pairs"), "0");
}

}  // namespace
}  // namespace korvel_util::test
