/*
 * Checks the text printed for queries whose conditions mark a column with the prefix ++. A
 * comparison with a marked column leaves WHERE and becomes the ON condition of a LEFT JOIN of that
 * column's table, while other conditions stay behind. The fixture supplies the tables p and r and
 * a query over both, and print yields the text and the bindings. The joins are worked out during
 * printing, so errors surface there and the query object itself must stay as it was.
 */
#include "QueryFixture.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "rdbms/driver/ExpressionImp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using sqlweave_test::bodies;
using sqlweave_test::failureOf;
using sqlweave_test::print;

class VornJoinTest : public sqlweave_test::QueryTest {
 public:
  // The first argument is the table's name, the second its alias: these two print as "pkg" "p" and
  // "res" "r".
  VornJoinTest() : p(table("pkg", "p")), r(table("res", "r")) {}

  // SELECT p.name, r.kind WHERE <condition>.
  ASExpression select(const ASExpression& condition) {
    ASProject s;
    s << p["name"] << r["kind"];
    s.where(condition);
    return ASExpression(s);
  }

  rdbms::ASDomain p;
  rdbms::ASDomain r;
};

// The expected text up to the ON condition. FROM lists p alone although the select list uses r as
// well, because r comes in through the join. The two spaces before LEFT JOIN belong to the exact
// text.
const char kHead[] = R"(SELECT "p"."name", "r"."kind" FROM "pkg" "p"  LEFT JOIN "res" "r" ON )";

TEST_F(VornJoinTest, ComparisonKeepsItsOrderAndDirection) {
  ASExpression e(p["id"]);
  const char* const a = R"("r"."pkg_id")";
  const char* const x = R"("p"."id")";
  // Each operator is tried with the marked column on either side. The mark, not the position,
  // decides that r is the joined table, and the operands are never swapped: e < ++r["pkg_id"] must
  // print p's column first and keep the <.
  struct Case {
    ASExpression condition;
    std::string on;
  } cases[] = {
      {e == ++r["pkg_id"], std::string("(") + x + ") = (" + a + ")"},
      {++r["pkg_id"] == e, std::string("(") + a + ") = (" + x + ")"},
      {e != ++r["pkg_id"], std::string("(") + x + ") <> (" + a + ")"},
      {++r["pkg_id"] != e, std::string("(") + a + ") <> (" + x + ")"},
      {e < ++r["pkg_id"], std::string("(") + x + ") < (" + a + ")"},
      {++r["pkg_id"] < e, std::string("(") + a + ") < (" + x + ")"},
      {e <= ++r["pkg_id"], std::string("(") + x + ") <= (" + a + ")"},
      {++r["pkg_id"] <= e, std::string("(") + a + ") <= (" + x + ")"},
      {e > ++r["pkg_id"], std::string("(") + x + ") > (" + a + ")"},
      {++r["pkg_id"] > e, std::string("(") + a + ") > (" + x + ")"},
      {e >= ++r["pkg_id"], std::string("(") + x + ") >= (" + a + ")"},
      {++r["pkg_id"] >= e, std::string("(") + a + ") >= (" + x + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print(select(c.condition)).text, kHead + c.on);
  }
}

TEST_F(VornJoinTest, ConditionsOnOneTableShareOneLeftJoin) {
  // The condition on id is written first but has no marked column, so it alone stays in WHERE. The
  // two marked ones merge with AND in one ON, which puts kind ahead of id in the bindings.
  Buffer_t<int, int> id(4);
  DBVStr kind("k");
  ASExpression statement =
      select((p["id"] == ASExpression(id)) && (++r["pkg_id"] == ASExpression(p["id"])) &&
             (++r["kind"] == ASExpression(kind)));
  sqlweave_test::Printed printed = print(statement);
  EXPECT_EQ(printed.text, std::string(kHead) +
                              R"((("r"."pkg_id") = ("p"."id")) AND (("r"."kind") = (?)) )" +
                              R"(WHERE ("p"."id") = (?))");
  // The ON condition's markers come before those of WHERE.
  EXPECT_EQ(bodies(printed.bindings), (std::vector<const void*>{kind.body(), id.body()}));
}

TEST_F(VornJoinTest, JoinsWaitForTheTablesTheyUse) {
  rdbms::ASDomain q = table("pkg", "a");  // sorts before "r" but needs it
  ASProject s;
  s << p["name"];
  // q's condition is also written first, so neither writing order nor alias order gives the right
  // result. r needs only p, which is in FROM, and goes first; q needs r and follows.
  s.where((++q["id"] == ASExpression(r["pkg_id"])) && (++r["pkg_id"] == ASExpression(p["id"])));
  EXPECT_EQ(
      print(ASExpression(s)).text,
      R"(SELECT "p"."name" FROM "pkg" "p"  LEFT JOIN "res" "r" ON ("r"."pkg_id") = ("p"."id"))"
      R"( LEFT JOIN "pkg" "a" ON ("a"."id") = ("r"."pkg_id"))");
}

// Both halves are joins of r, so nothing remains for WHERE and the keyword goes too. The two are
// combined with || here, yet the ON condition is expected to link them with AND.
TEST_F(VornJoinTest, OnlyJoinsLeftRemovesTheWhereClause) {
  EXPECT_EQ(
      print(
          select(ASExpression(p["id"]) == ++r["pkg_id"] || ASExpression(p["id"]) == ++r["pkg_id"]))
          .text,
      std::string(kHead) + R"((("p"."id") = ("r"."pkg_id")) AND (("p"."id") = ("r"."pkg_id")))");
}

TEST_F(VornJoinTest, PrintingLeavesTheQueryAsItWas) {
  ASProject s;
  s << p["name"] << r["kind"];
  s.where(p["id"] == 1 && (ASExpression(p["id"]) == ++r["pkg_id"]));
  // Called before the first print, so that isChanged below speaks about what printing did.
  s.onExecute();
  const std::string first = print(ASExpression(s)).text;
  EXPECT_EQ(print(ASExpression(s)).text, first);
  // Two equal texts would prove little if neither held the join.
  EXPECT_NE(first.find("LEFT JOIN"), std::string::npos);
  EXPECT_FALSE(s.isChanged());
  // The condition must still be the && node with the join as its right operand: printing may not
  // cut the join out of the shared tree. The ASSERT stops the test before a null pointer is used.
  auto* where = dynamic_cast<rdbms::BinaryExpressionImp*>(s.where().body());
  ASSERT_NE(where, nullptr);
  EXPECT_NE(dynamic_cast<rdbms::VornSpecificJoinExpressionImp*>(where->right.body()), nullptr);
}

TEST_F(VornJoinTest, MisplacedJoinsAreRefused) {
  const std::string here = "[Error]: Vorn-specific JOIN expression may not take place here.";
  struct Case {
    const char* name;
    std::function<ASExpression()> build;
    std::string message;
  } cases[] = {
      {"in the select list",
       [&] {
         ASProject s;
         s << (ASExpression(p["id"]) == ++r["pkg_id"]);
         return ASExpression(s);
       },
       here},
      {"in an explicit ON condition",
       [&] {
         ASProject s;
         s << p["id"];
         // Refused even though a marked comparison ends up in an ON condition itself: it may only
         // be written in where().
         s.from(p.innerJoin(r).on(ASExpression(p["id"]) == ++r["pkg_id"]));
         return ASExpression(s);
       },
       here},
      {"in ORDER BY",
       [&] {
         ASProject s;
         s << p["id"];
         s.orderBy(ASExpression(p["id"]) == ++r["pkg_id"], rdbms::OrderByExpression::ASC);
         return ASExpression(s);
       },
       here},
      {"with nothing else in FROM",
       [&] {
         ASProject s;
         s << r["kind"];
         // r is the only table and it is the one to be joined, so FROM has nothing to join it to.
         s.where(ASExpression(DBVStr("x")) == ++r["kind"]);
         return ASExpression(s);
       },
       "[Error]: your Vorn-specific LEFT JOIN expression has some error(s). The lest part of "
       "JOIN was cut off."},
      {"depending on each other",
       [&] {
         rdbms::ASDomain q = table("pkg", "q");
         ASProject s;
         s << p["name"];
         // r waits for q and q waits for r, so neither join can be placed first, although p is in
         // FROM.
         s.where((++r["pkg_id"] == ASExpression(q["id"])) &&
                 (++q["id"] == ASExpression(r["pkg_id"])));
         return ASExpression(s);
       },
       "[Error]: you have cyclical dependencies in Vorn-specific LEFT JOINs."},
      {"using a table nothing brings in",
       [&] {
         rdbms::ASDomain q = table("pkg", "q");
         ASProject s;
         s << p["name"];
         // No column of q is marked, so no join adds q and r's join waits in vain. The message is
         // the same as for a real cycle.
         s.where(++r["pkg_id"] == ASExpression(q["id"]).autoFromOff().autoFromOff() &&
                 ++r["id"] == ASExpression(q["id"]));
         return ASExpression(s);
       },
       "[Error]: you have cyclical dependencies in Vorn-specific LEFT JOINs."},
  };
  for (const Case& c : cases) {
    // Built outside failureOf: building must succeed, and only printing may raise the error.
    ASExpression statement = c.build();
    EXPECT_EQ(failureOf([&] { print(statement); }), c.message) << c.name;
  }
}

}  // namespace
