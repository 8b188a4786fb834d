/*
 * Checks table instances: how they get aliases, find columns, hold values in buffers and sort.
 * Most tests take a domain from the fixture's db_ and write through a typed handle made from
 * getBinding(), which shares the column's buffer instead of copying it. The last test builds its
 * own database, because the MemLog setting has to be in the configuration before a domain is made.
 */
#include "QueryFixture.h"
#include "platform/Logger.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using rdbms::ASDomain;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using sqlweave_test::failureOf;

class ASDomainTest : public sqlweave_test::QueryTest {};

TEST_F(ASDomainTest, DefaultAliasesComeFromOneCounter) {
  std::set<std::string> aliases;
  std::vector<ASDomain> alive;
  // Instances made and dropped in turn reuse addresses; their aliases must still differ.
  for (int i = 0; i < 50; ++i) {
    ASDomain d = db_.domain(i % 2 ? "pkg" : "res");
    ASSERT_EQ(d.Alias().substr(0, 1), "T");
    // The search starts at index 1 to skip the T; the rest must be digits.
    EXPECT_EQ(d.Alias().find_first_not_of("0123456789", 1), std::string::npos) << d.Alias();
    aliases.insert(d.Alias());
    aliases.insert(d.clone().Alias());
    aliases.insert(rdbms::ASProject().Alias());
  }
  // One pass adds three aliases, from a domain, its clone and a project, so 50 passes give 150 if
  // none repeats.
  EXPECT_EQ(aliases.size(), 150u);
}

TEST_F(ASDomainTest, CloneHasNewAliasAndIndependentValues) {
  ASDomain a = db_.domain("pkg");
  // The DBVStr is a temporary, but it shares the body of a's buffer, so the assignment lands in
  // the instance.
  DBVStr(a["name"].getBinding()) = "first";
  ASDomain b = a.clone();
  EXPECT_NE(a.Alias(), b.Alias());
  EXPECT_EQ(DBVStr(b["name"].getBinding()).value(), "first");
  DBVStr(b["name"].getBinding()) = "second";
  EXPECT_EQ(DBVStr(a["name"].getBinding()).value(), "first");
  DBVStr(a["name"].getBinding()) = "third";
  EXPECT_EQ(DBVStr(b["name"].getBinding()).value(), "second");
  // id was not set in a, and the clone carries that NULL over.
  EXPECT_TRUE(b["id"].getBinding().IsNull());
}

TEST_F(ASDomainTest, ColumnsShareTheInstanceBufferUntilRebound) {
  ASDomain a = db_.domain("pkg");
  rdbms::ASAttribute name = a["name"];
  DBVStr(name.getBinding()) = "x";
  EXPECT_EQ(DBVStr(a["name"].getBinding()).value(), "x");
  DBVStr other("y");
  // bind() redirects this column object only. The instance keeps its own buffer, which still holds
  // "x".
  name.bind(other);
  EXPECT_EQ(name.getBinding().body(), other.body());
  EXPECT_EQ(DBVStr(a["name"].getBinding()).value(), "x");
  // A column made from metadata alone carries a buffer of its own.
  rdbms::ASAttribute own(a.getMeta()["name"], a);
  EXPECT_NE(own.getBinding().body(), a["name"].getBinding().body());
  a.SetNull();
  EXPECT_TRUE(a["name"].getBinding().IsNull());
}

TEST_F(ASDomainTest, LookupFailures) {
  ASDomain a = db_.domain("pkg");
  // Column names are matched with case, so "Name" does not find "name".
  EXPECT_EQ(failureOf([&] { a["Name"]; }), "Table \"pkg\" does not have attribute \"Name\".");
  // pkg has three columns, so index 2 is the last valid one and 3 is refused.
  EXPECT_EQ(failureOf([&] { a[3u]; }), "[ASDomainImp]: index is out of range.");
  EXPECT_EQ(a[2u].Name(), "version");
  EXPECT_EQ(a.size(), 3u);
}

TEST_F(ASDomainTest, IsEqualComparesNameAndAlias) {
  ASDomain a = table("pkg", "same");
  ASDomain b = table("pkg", "same");
  EXPECT_TRUE(rdbms::isEqual(a["id"], b["id"]));
  EXPECT_FALSE(rdbms::isEqual(a["id"], a["name"]));
  // The column name is still id on both sides; the alias alone makes them differ.
  b.Alias("other");
  EXPECT_FALSE(rdbms::isEqual(a["id"], b["id"]));
}

TEST_F(ASDomainTest, InstancesOrderByTableNameThenKeyValues) {
  struct Case {
    const char* leftTable;
    int leftKey;
    const char* rightTable;
    int rightKey;
    bool less;
  } cases[] = {
      {"pkg", 1, "pkg", 2, true}, {"pkg", 2, "pkg", 1, false}, {"pkg", 1, "pkg", 1, false},
      {"pkg", 9, "res", 1, true}, {"res", 1, "pkg", 9, false},
  };
  // The table name decides first: pkg with key 9 sorts before res with key 1. Keys count only
  // within one table, and equal keys are not less in either direction.
  for (const Case& c : cases) {
    ASDomain l = db_.domain(c.leftTable);
    ASDomain r = db_.domain(c.rightTable);
    Buffer_t<int, int>(l["id"].getBinding()) = c.leftKey;
    Buffer_t<int, int>(r["id"].getBinding()) = c.rightKey;
    // Non-key values play no part.
    DBVStr(l[c.leftTable == std::string("pkg") ? "name" : "kind"].getBinding()) = "zzz";
    EXPECT_EQ(l < r, c.less) << c.leftTable << c.leftKey << " < " << c.rightTable << c.rightKey;
  }
}

// Keeps the text of each message in the order written and drops the other two arguments.
class Capture : public Platform::Logger::Backend {
 public:
  void write(const std::string&, int, const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST(ASDomainMemLogTest, LogsOneLinePerColumnWhenAsked) {
  for (bool on : {true, false}) {
    // The flag is trimmed and compared without case, so " On " enables the log while "yes" does
    // not.
    rdbms::Config config(rdbms::Config::Data{{"MemLog", on ? " On " : "yes"}});
    rdbms::ASDatabase db(*new sqlweave_test::RecordingDatabase(config));
    db.addMeta("pkg", sqlweave_test::kPkgColumns);
    Capture capture;
    Platform::Logger::Backend& previous = rdbms::logger.currentBackend();
    const int level = rdbms::logger.level();
    rdbms::logger.backend(capture);
    rdbms::logger.setLevel(10);
    db.domain("pkg");
    // The logger outlives this test, so it gets its old backend and level back before the
    // assertions. A failing ASSERT returns at once and would otherwise leave it pointing at the
    // destroyed capture.
    rdbms::logger.backend(previous);
    rdbms::logger.setLevel(level);
    if (!on) {
      EXPECT_TRUE(capture.lines.empty());
      continue;
    }
    ASSERT_EQ(capture.lines.size(), 4u);
    EXPECT_NE(capture.lines[0].find("Bounding buffers for table 'pkg'"), std::string::npos);
    EXPECT_NE(capture.lines[2].find(" bytes bound for column 'name'"), std::string::npos);
  }
}

}  // namespace
