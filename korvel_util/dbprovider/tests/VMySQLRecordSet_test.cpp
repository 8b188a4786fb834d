// The MySQL record set over results of the harness's server.
#include "DbFixture.h"

#include <gtest/gtest.h>

namespace korvel_util::test {
namespace {

using RecordSet = DbTest;

// With no rows, every cursor move reports false, but the column count and names are still
// available because they belong to the result and not to a row.
TEST_F(RecordSet, EmptyResult) {
  provider_->execute("create table e (a int)");
  RecordSetPtr rows(provider_->query("select a from e"));
  EXPECT_EQ(rows->rowCount(), 0);
  EXPECT_FALSE(rows->first());
  EXPECT_FALSE(rows->last());
  EXPECT_FALSE(rows->next());
  EXPECT_EQ(rows->columnCount(), 1);
  EXPECT_EQ(rows->columnName(0), "a");
}

TEST_F(RecordSet, WalkingFirstAndLast) {
  RecordSetPtr rows(provider_->query("select 1 union all select 2 union all select 3"));
  EXPECT_EQ(rows->rowCount(), 3);
  std::vector<std::string> seen;
  while (rows->next()) seen.push_back(rows->value(0, "", false));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  // first() and last() place the cursor just before their row, so next() must follow before a
  // value is read. Here last() and then next() yields "3", and one more next() runs off the end.
  // The loop above had already passed the end, so first() also rewinds.
  ASSERT_TRUE(rows->first());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->value(0, "", false), "1");
  ASSERT_TRUE(rows->last());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->value(0, "", false), "3");
  EXPECT_FALSE(rows->next());
}

// Lookup by name is case-sensitive and gives -1 when nothing matches. Of the two columns called
// id, at 0 and 2, it finds 2, while columnName still answers by position for both.
TEST_F(RecordSet, ColumnsByNameAreExactAndTheLaterOfTwoWins) {
  RecordSetPtr rows(provider_->query("select 1 as id, 2 as Name, 3 as id"));
  EXPECT_EQ(rows->columnCount(), 3);
  EXPECT_EQ(rows->columnIndex("id"), 2);
  EXPECT_EQ(rows->columnName(0), "id");
  EXPECT_EQ(rows->columnName(2), "id");
  EXPECT_EQ(rows->columnIndex("Name"), 1);
  EXPECT_EQ(rows->columnIndex("name"), -1);
  EXPECT_FALSE(rows->hasColumn("ID"));
  EXPECT_TRUE(rows->hasColumn("Name"));
  EXPECT_EQ(rows->columnIndex(""), -1);
}

TEST_F(RecordSet, NullAndEmptyValues) {
  RecordSetPtr rows(provider_->query("select NULL, '', 'x'"));
  ASSERT_TRUE(rows->next());
  struct Case {
    int column;
    bool emptyIsNull;
    bool isNull;
    bool gotValue;
    const char* value;  // of value(column, "dflt", emptyIsNull)
  };
  // Columns are NULL, '' and 'x' in that order. The flag changes the answer only for column 1:
  // with false it is a value, "", and with true it counts as null, so value() falls back to
  // "dflt".
  const Case cases[] = {
      {0, false, true, false, "dflt"}, {0, true, true, false, "dflt"}, {1, false, false, true, ""},
      {1, true, true, false, "dflt"},  {2, false, false, true, "x"},   {2, true, false, true, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " emptyIsNull " << c.emptyIsNull);
    EXPECT_EQ(rows->isNull(c.column, c.emptyIsNull), c.isNull);
    // The marker shows that getValue leaves its output alone when it returns false.
    std::string out = "untouched";
    EXPECT_EQ(rows->getValue(c.column, out, c.emptyIsNull), c.gotValue);
    EXPECT_EQ(out, c.gotValue ? c.value : "untouched");
    EXPECT_EQ(rows->value(c.column, "dflt", c.emptyIsNull), c.value);
  }
  // In isEmpty the flag has another meaning: it decides whether NULL counts as empty. An empty
  // string is empty even with false.
  EXPECT_TRUE(rows->isEmpty(0, true));
  EXPECT_FALSE(rows->isEmpty(0, false));
  EXPECT_TRUE(rows->isEmpty(1, false));
  EXPECT_FALSE(rows->isEmpty(2, true));
  EXPECT_EQ(rows.text(1), "");
  EXPECT_EQ(rows.text(2), "x");
}

TEST_F(RecordSet, BadIndexOrNoCurrentRowRaises) {
  RecordSetPtr rows(provider_->query("select 1"));
  EXPECT_THROW(rows->isNull(0, false), winutil::vexception) << "before the first next";
  ASSERT_TRUE(rows->next());
  // The result has one column, so 0 is the only valid index; -1 and 1 are its nearest neighbours
  // on either side.
  for (int bad : {-1, 1, 1000}) {
    EXPECT_THROW(rows->isNull(bad, false), winutil::vexception) << bad;
    EXPECT_THROW(rows->value(bad, "", false), winutil::vexception) << bad;
    EXPECT_THROW(rows->columnName(bad), winutil::vexception) << bad;
  }
  EXPECT_FALSE(rows->next());
  EXPECT_THROW(rows->isEmpty(0, false), winutil::vexception) << "past the end";
}

TEST_F(RecordSet, OutlivesTheConnectionAndFurtherStatements) {
  IDatabaseRecordSet* raw = provider_->query("select 'kept'");
  // Two addRef calls are matched by two release calls, the second of which frees the set. So
  // query() hands over a raw pointer with no reference counted yet, and a caller must take one
  // before releasing.
  raw->addRef();
  raw->addRef();
  provider_->execute("create table later (a int)");
  // The connection goes away before the first row is read, so the set must already hold its rows
  // and cannot fetch them on demand.
  provider_.reset();
  raw->release();
  ASSERT_TRUE(raw->next());
  EXPECT_EQ(raw->value(0, "", false), "kept");
  raw->release();  // the last reference frees it (ASan watches)
}

}  // namespace
}  // namespace korvel_util::test
