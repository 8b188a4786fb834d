/*
 * Checks the parts a select is assembled from: its changed flag, its columns when used as a
 * sub-select, joins, order lists, unions and setters. The tests build these objects from fixture
 * tables with fixed aliases and look at the resulting nodes; no statement is run. Where a test
 * calls onExecute(), it is only to clear the changed flag before the next step.
 */
#include "QueryFixture.h"
#include "rdbms/ASOrder.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/driver/JoinedTableImp.h"

#include <gtest/gtest.h>

namespace {

using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::JoinHelper;
using rdbms::OrderByExpression;
using sqlweave_test::failureOf;

class ASProjectTest : public sqlweave_test::QueryTest {};

// A new project counts as changed until onExecute(). After that, where(), orderBy() and a new
// forUpdate() value set the flag again, while adding a column, from() and limit() do not.
TEST_F(ASProjectTest, ChangedFlag) {
  rdbms::ASDomain p = table("pkg", "p");
  ASProject s;
  EXPECT_TRUE(s.isChanged());
  EXPECT_TRUE(s.where().isEmpty());
  EXPECT_TRUE(s.having().isEmpty());
  // This repeats the default, so it sets nothing, but it must not clear the flag either.
  s.forUpdate(false);
  EXPECT_TRUE(s.isChanged());
  s.onExecute();
  s << p["id"];
  s.from(p.crossJoin(table("res", "r")));
  s.limit(0, 10);
  EXPECT_FALSE(s.isChanged());
  s.forUpdate(true);
  EXPECT_TRUE(s.isChanged());
  s.onExecute();
  // The value is already true, so this is no change.
  s.forUpdate(true);
  EXPECT_FALSE(s.isChanged());
  s.where(p["id"] == 1);
  EXPECT_TRUE(s.isChanged());
  s.onExecute();
  s.orderBy(p["id"], OrderByExpression::ASC);
  EXPECT_TRUE(s.isChanged());
  s.limit(5, 10);
  // limit() appends instead of replacing: the calls (0, 10) and (5, 10) leave two entries, with
  // the first call's offset 0 in front.
  ASSERT_EQ(s.limit().size(), 2u);
  EXPECT_EQ(s.limit().front().offset, 0u);
}

TEST_F(ASProjectTest, ColumnsOfASubSelect) {
  rdbms::ASDomain p = table("pkg", "p");
  ASProject s;
  s << p["id"];
  s << ASExpression(p["name"]).as("n");
  s << p["version"].Upper();
  const ASExpression id = s["id"];
  auto* found = dynamic_cast<rdbms::ColumnNameExpressionImp*>(id.body());
  ASSERT_NE(found, nullptr);
  // The outer query must name the sub-select, so the column carries the alias of s and not "p".
  EXPECT_EQ(found->tableAlias, s.Alias());
  EXPECT_EQ(found->columnName, "id");
  const ASExpression n = s["n"];
  EXPECT_NE(dynamic_cast<rdbms::ColumnNameExpressionImp*>(n.body()), nullptr);
  // Once aliased, a column is known by its alias only: "n" is found and "name" is not.
  EXPECT_EQ(failureOf([&] { s["name"]; }), "[Error]: the project does not have column \"name\"");
  // Upper() makes a computed column without an alias, so the name of the column inside it does not
  // count.
  EXPECT_EQ(failureOf([&] { s["version"]; }),
            "[Error]: the project does not have column \"version\"");
}

TEST_F(ASProjectTest, JoinsPutTheReceiverOnTheLeft) {
  rdbms::ASDomain a = table("pkg", "a");
  rdbms::ASDomain b = table("res", "b");
  ASProject s;
  struct Case {
    rdbms::Join join;
    int type;
    const void* left;
  } cases[] = {
      {a.innerJoin(b).on(a["id"] == b["pkg_id"]), JoinHelper::INNER_JOIN, a.body()},
      {a.leftJoin(b).on(a["id"] == b["pkg_id"]), JoinHelper::LEFT_JOIN, a.body()},
      {b.rightJoin(a).on(a["id"] == b["pkg_id"]), JoinHelper::RIGHT_JOIN, b.body()},
      {a.fullJoin(b).on(a["id"] == b["pkg_id"]), JoinHelper::FULL_JOIN, a.body()},
      {a.crossJoin(b), JoinHelper::CROSS_JOIN, a.body()},
  };
  // The receiver stays on the left for a right join too: b.rightJoin(a) has b on the left and
  // keeps RIGHT_JOIN, rather than being turned into a left join of a.
  for (const Case& c : cases) {
    EXPECT_EQ(c.join.joinType(), c.type);
    auto* left = dynamic_cast<rdbms::TableJoinedTableImp*>(c.join.left().body());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->domain.body(), c.left);
  }
  EXPECT_TRUE(a.crossJoin(b).on().isEmpty());
  rdbms::Join selectJoin = s.leftJoin(a).on(a["id"] == 1);
  // Each side is wrapped by what it is: a project, a table or, in the chain below, an earlier
  // join.
  EXPECT_NE(dynamic_cast<rdbms::SelectorJoinedTableImp*>(selectJoin.left().body()), nullptr);
  EXPECT_NE(dynamic_cast<rdbms::TableJoinedTableImp*>(selectJoin.right().body()), nullptr);
  // Chaining nests to the left, so the whole inner join becomes the left side of the left join.
  rdbms::Join chain = a.innerJoin(b).on(a["id"] == b["pkg_id"]).leftJoin(s).on(a["id"] == 2);
  EXPECT_NE(dynamic_cast<rdbms::JoinJoinedTableImp*>(chain.left().body()), nullptr);

  const rdbms::JoinedTable chainElement(chain);
  EXPECT_EQ(failureOf([&] { chainElement["x"]; }),
            "[Error]: it is incorrect to use operator[] on joins.");
  // "z" refers to the same table instance as a. It survives because sources are removed by alias,
  // and the chain uses only the aliases of a, b and s.
  rdbms::FromTableMap tables{{a.Alias(), a}, {b.Alias(), b}, {s.Alias(), s}, {"z", a}};
  rdbms::JoinedTable(chain).removeMyTableSources(tables);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.begin()->first, "z");
}

TEST_F(ASProjectTest, OrderListsUnionsAndSetters) {
  rdbms::ASDomain p = table("pkg", "p");
  struct Case {
    rdbms::ASOrder order;
    std::vector<std::pair<std::string, int>> items;
  } cases[] = {
      {-p["id"], {{"id", 1}}},
      {p["id"] + p["name"], {{"id", 0}, {"name", 0}}},
      {p["id"] - p["name"], {{"id", 0}, {"name", 1}}},
      {rdbms::ASOrder(p["id"], OrderByExpression::ASC) + p["name"] - p["version"],
       {{"id", 0}, {"name", 0}, {"version", 1}}},
  };
  // Direction 0 is ascending and 1 descending. A plus or minus sets the direction of the column
  // after it: id - name gives id 0, name 1, and a leading minus makes the first column descending.
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, int>> items;
    for (const OrderByExpression& item : c.order.gerOrderByList()) {
      auto* column = dynamic_cast<rdbms::ColumnExpressionImp*>(item.expression.body());
      ASSERT_NE(column, nullptr);
      items.emplace_back(column->attribute.Name(), item.direction);
    }
    EXPECT_EQ(items, c.items);
  }

  ASProject a, b, c;
  rdbms::ASUnionProject u(a);
  u.Union(b).UnionAll(c);
  std::vector<std::pair<const void*, bool>> members;
  for (const auto& m : u.getSelectors()) members.emplace_back(m.first.body(), m.second);
  // The flag belongs to the member being added: true for UnionAll, false for Union and for the
  // first select, which has nothing before it.
  const std::vector<std::pair<const void*, bool>> expected{
      {a.body(), false}, {b.body(), false}, {c.body(), true}};
  EXPECT_EQ(members, expected);

  rdbms::Buffer_t<int, int> value(3);
  rdbms::ASSetter setter = p["id"].assign(value);
  EXPECT_EQ(setter.attrubute().Name(), "id");
  // The setter holds the buffer and not the 3 it contained, so a value assigned afterwards is the
  // one it sees.
  value = 4;
  using IntBuffer = rdbms::Buffer_t<int, int>;
  EXPECT_EQ(IntBuffer(setter.expression().getBinding()).value(), 4);
}

}  // namespace
