/*
 * Checks the SQL text that the expression printer writes for statements built in code, and the
 * parameters it collects on the way. A case builds a statement from table instances and buffers,
 * hands it to print() and compares the whole text character by character, doubled spaces included.
 * Where values are bound, bodies() turns the bindings into addresses, so identity and order of the
 * buffers are compared and not their contents. Statements that cannot be printed go through
 * failureOf(), which must give back the exact message.
 */
#include "QueryFixture.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using rdbms::Operator;
using rdbms::OrderByExpression;
using sqlweave_test::bodies;
using sqlweave_test::failureOf;
using sqlweave_test::print;

// gtest builds a new fixture for each test, so an alias changed in one test does not reach the
// next, but inside a test it stays. The members are public because the builders in GoldenTexts
// reach them through a PrinterTest reference.
class PrinterTest : public sqlweave_test::QueryTest {
 public:
  PrinterTest() : p(table("pkg", "p")), r(table("res", "r")) {}
  rdbms::ASDomain p;
  rdbms::ASDomain r;
};

// Each case builds a statement and names the buffers it expects bound, in marker order.
struct Golden {
  const char* name;
  // Returns the statement and fills the vector with the buffers behind its markers. The builder's
  // own buffers end with the call; the copies in the vector share their bodies, which keeps the
  // compared addresses meaningful.
  std::function<ASExpression(PrinterTest&, std::vector<rdbms::base_buffer>&)> build;
  const char* text;
};

TEST_F(PrinterTest, GoldenTexts) {
  const Golden cases[] = {
      {"bare value",
       [](PrinterTest&, std::vector<rdbms::base_buffer>& bound) {
         DBVStr v("x");
         bound = {v};
         ASProject s;
         s << ASExpression(v);
         return ASExpression(s);
       },
       "SELECT ?"},
      {"tables in alias order",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>&) {
         // The aliases are swapped against the order of use: p is selected first but becomes "b",
         // so FROM lists "a" before it. This shows that the alias decides the order of the tables,
         // not their first appearance.
         t.p.Alias("b");
         t.r.Alias("a");
         ASProject s;
         s << t.p["name"] << t.r["kind"];
         s.where(t.p["id"] == t.r["pkg_id"]);
         return ASExpression(s);
       },
       R"(SELECT "b"."name", "a"."kind" FROM "res" "a" CROSS JOIN "pkg" "b"  )"
       R"(WHERE ("b"."id") = ("a"."pkg_id"))"},
      {"aliases, order and functions",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>& bound) {
         Buffer_t<int, int> low(1), high(10);
         DBVStr pattern("a%");
         ASProject s;
         s << ASExpression(t.p["name"]).as("n") << t.p["version"].Upper();
         s.where(t.p["id"].Between(low, high) && ASExpression(t.p["name"]).Like(pattern));
         // An ordering expression with an alias prints only the quoted alias, "n", while the plain
         // column on the next line keeps its table prefix.
         s.orderBy(ASExpression(t.p["name"]).as("n"), OrderByExpression::DESC);
         s.orderBy(t.p["id"], OrderByExpression::ASC);
         bound = {low, high, pattern};
         return ASExpression(s);
       },
       R"(SELECT "p"."name" AS "n", UPPER("p"."version") FROM "pkg" "p"  )"
       R"(WHERE ("p"."id" BETWEEN ? AND ?) AND ("p"."name" LIKE ?) ORDER BY "n" DESC, "p"."id" ASC)"},
      {"automatic GROUP BY",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         // The aggregate stands between two plain columns on purpose: GROUP BY has to skip it and
         // still list name and version in select order.
         s << t.p["name"] << t.r["id"].Count() << t.p["version"];
         s.where(t.p["id"] == t.r["pkg_id"]);
         return ASExpression(s);
       },
       R"(SELECT "p"."name", COUNT("r"."id"), "p"."version" FROM "pkg" "p" CROSS JOIN "res" "r"  )"
       R"(WHERE ("p"."id") = ("r"."pkg_id") GROUP BY "p"."name", "p"."version")"},
      {"aggregate only in HAVING",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>& bound) {
         Buffer_t<int, int> two(2);
         bound = {two};
         ASProject s;
         s << t.p["name"];
         // Nothing in the select list is an aggregate here, so the COUNT in HAVING alone has to
         // bring in the GROUP BY.
         s.having(t.p["id"].Count() > ASExpression(two));
         return ASExpression(s);
       },
       R"(SELECT "p"."name" FROM "pkg" "p"  GROUP BY "p"."name" HAVING (COUNT("p"."id")) > (?))"},
      {"UNION ALL ordered by the first member",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>& bound) {
         Buffer_t<int, int> id(7);
         bound = {id};
         ASProject a, b;
         a << t.p["name"];
         a.where(t.p["id"] == ASExpression(id));
         // The order is set on the first member but printed after the last one, since it sorts the
         // whole union. There it names the result column, "name", without the prefix "p", which
         // means nothing outside its own member.
         a.orderBy(t.p["name"], OrderByExpression::ASC);
         b << t.r["kind"];
         rdbms::ASUnionProject u(a);
         u.UnionAll(b);
         return ASExpression(u);
       },
       R"(SELECT "p"."name" FROM "pkg" "p"  WHERE ("p"."id") = (?) UNION ALL )"
       R"(SELECT "r"."kind" FROM "res" "r"  ORDER BY "name" ASC)"},
      {"IsNotNull and NotExists",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["id"];
         // autoFromOff() leaves p out of the sub-select's own FROM, so that p.id refers to the
         // current row of the outer select.
         sub.where(t.r["pkg_id"] == ASExpression(t.p["id"]).autoFromOff());
         ASProject s;
         s << t.p["id"];
         s.where(t.p["name"].IsNotNull() && sub.NotExists());
         return ASExpression(s);
       },
       R"(SELECT "p"."id" FROM "pkg" "p"  WHERE ( NOT ("p"."name" IS NULL)) AND )"
       R"(( NOT (EXISTS ((SELECT "r"."id" FROM "res" "r"  WHERE ("r"."pkg_id") = ("p"."id"))))))"},
      {"IN lists: numbers written, sub-select unparenthesised",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>&) {
         ASProject sub;
         sub << t.r["pkg_id"];
         ASProject s;
         s << t.p["id"];
         // The text goes into the statement as it stands, spaces included, and takes no marker,
         // which is why this case leaves the expected buffers empty.
         s.where(t.p["id"].In(DBVStr(" 1, 2,3.5 ")) || t.p["id"].NotIn(ASExpression(sub)));
         return ASExpression(s);
       },
       R"(SELECT "p"."id" FROM "pkg" "p"  WHERE (("p"."id") IN ( 1, 2,3.5 )) OR )"
       R"(( NOT (("p"."id") IN (SELECT "r"."pkg_id" FROM "res" "r" ))))"},
      {"unquoted NULL or non-text values stay parameters",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>& bound) {
         // Built from a width alone, this text buffer is NULL and has nothing to write out. The
         // integer below is not text, so both end up as markers.
         DBVStr nothing(5u);
         Buffer_t<int, int> number(3);
         bound = {nothing, number};
         ASProject s;
         s << t.p["id"];
         s.where(t.p["name"].In(nothing) && t.p["id"].In(number));
         return ASExpression(s);
       },
       R"(SELECT "p"."id" FROM "pkg" "p"  WHERE (("p"."name") IN (?)) AND (("p"."id") IN (?)))"},
      {"CASE and arithmetic",
       [](PrinterTest& t, std::vector<rdbms::base_buffer>&) {
         ASProject s;
         // No from() or where() names a table: both instances are found inside the CASE and the
         // sum of the select list.
         s << (t.p["id"] == t.r["pkg_id"]).If(t.p["name"], t.r["kind"]).as("x")
           << (ASExpression(t.p["id"]) + ASExpression(t.r["id"]));
         return ASExpression(s);
       },
       R"(SELECT (CASE WHEN ("p"."id") = ("r"."pkg_id") THEN "p"."name" ELSE "r"."kind" END) AS "x", )"
       R"(("p"."id") + ("r"."id") FROM "pkg" "p" CROSS JOIN "res" "r" )"},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have renamed the shared instances, so the aliases are put back before
    // the next statement is built.
    p.Alias("p");
    r.Alias("r");
    std::vector<rdbms::base_buffer> expected;
    ASExpression statement = c.build(*this, expected);
    sqlweave_test::Printed printed = print(statement);
    EXPECT_EQ(printed.text, c.text);
    std::vector<const void*> want;
    for (const auto& b : expected) want.push_back(b.body());
    // A case that binds nothing leaves the wanted list empty, so an unexpected marker fails here
    // as well.
    EXPECT_EQ(bodies(printed.bindings), want);
    // The query itself is not changed by printing.
    EXPECT_EQ(print(statement).text, printed.text);
  }
}

TEST_F(PrinterTest, ExplicitJoinPrintsEachTableOnce) {
  rdbms::ASDomain q = table("pkg", "q");
  Buffer_t<int, int> on(1);
  ASProject s;
  s << p["name"] << r["kind"] << q["name"];
  // q is used only in the select list, so it is added behind the explicit join with CROSS JOIN,
  // while p and r are not listed a second time. It is the same table as p under another alias and
  // counts as an instance of its own.
  s.from(p.leftJoin(r).on(p["id"] == r["pkg_id"] && r["id"] > ASExpression(on)));
  sqlweave_test::Printed printed = print(ASExpression(s));
  EXPECT_EQ(printed.text,
            R"(SELECT "p"."name", "r"."kind", "q"."name" FROM ("pkg" "p" LEFT JOIN "res" "r" ON )"
            R"((("p"."id") = ("r"."pkg_id")) AND (("r"."id") > (?))) CROSS JOIN "pkg" "q" )");
  EXPECT_EQ(bodies(printed.bindings), std::vector<const void*>{on.body()});
}

TEST_F(PrinterTest, SelectOrderBindsInPrintedOrder) {
  Buffer_t<int, int> b0(0), b1(1), b2(2);
  ASProject s;
  s << ASExpression(b0) << ASExpression(b1) << ASExpression(b2).as("two");
  // Each number is the index of the item printed at that place: {2, 0, 1} puts b2 first, then b0
  // and b1. The bindings must move along with the text or values would meet the wrong markers.
  sqlweave_test::Printed printed = print(ASExpression(s), {2, 0, 1});
  EXPECT_EQ(printed.text, R"(SELECT ? AS "two", ?, ?)");
  EXPECT_EQ(bodies(printed.bindings), (std::vector<const void*>{b2.body(), b0.body(), b1.body()}));
  // Only the outermost select is reordered.
  ASProject outer;
  outer << ASExpression(b0) << ASExpression(s) << ASExpression(b1);
  // The nested select comes first and keeps its own order b0, b1, b2; then follow item 2, b1, and
  // item 0, b0. That makes five bindings from three buffers.
  printed = print(ASExpression(outer), {1, 2, 0});
  EXPECT_EQ(bodies(printed.bindings),
            (std::vector<const void*>{b0.body(), b1.body(), b2.body(), b1.body(), b0.body()}));
}

TEST_F(PrinterTest, FailuresHaveTheirTexts) {
  struct Case {
    const char* name;
    std::function<ASExpression()> build;
    rdbms::ODBCExpressionPrintingVisitor::SelectOrder order;
    const char* message;
  } cases[] = {
      {"empty side of a printed binary",
       [&] {
         ASProject s;
         s << p["id"];
         // Two cases have an empty operand and expect different messages: here it is the right
         // side inside a join's ON, in the next case the left side inside WHERE.
         s.from(p.innerJoin(r).on(ASExpression(p["id"], Operator::EQUAL, ASExpression())));
         return ASExpression(s);
       },
       {},
       "[Error]: binary expression may not contain empty part."},
      {"empty side of a collected binary",
       [&] {
         ASProject s;
         s << p["id"];
         s.where(ASExpression(ASExpression(), Operator::LESS, p["id"]));
         return ASExpression(s);
       },
       {},
       "[Error]: a binary non-logical expression may not contain empty part."},
      {"unknown join type",
       [&] {
         ASProject s;
         s << p["id"];
         // The cast makes a value that stands for no join the printer knows, and the message has
         // to repeat its number.
         s.from(rdbms::JoinHelper(p, r, static_cast<rdbms::JoinHelper::JOIN_TYPE>(7))
                    .on(p["id"] == r["id"]));
         return ASExpression(s);
       },
       {},
       "[Error]: unsupported join type \"7\""},
      {"select order of another length",
       [&] {
         ASProject s;
         // Two select items meet an order with three places.
         s << p["id"] << p["name"];
         return ASExpression(s);
       },
       {1, 0, 2},
       "[Internal Error]: SELECT list size differs with reodered SELECT list size"},
      {"union of one member",
       [&] {
         ASProject s;
         s << p["id"];
         return ASExpression(rdbms::ASUnionProject(s));
       },
       {},
       "[Error]: UNION SELECT expression shall contain at least two SELECT clauses."},
      {"text written unquoted that is not a list of numbers",
       [&] {
         ASProject s;
         s << p["id"];
         // Because such a text is written into the statement unquoted, this one would close the IN
         // list and add a condition of its own; it has to be refused before anything is printed.
         s.where(p["name"].In(DBVStr("'a') OR (1=1")));
         return ASExpression(s);
       },
       {},
       "[Error]: an unquoted value list may hold only numbers separated by commas."},
      {"an empty unquoted list",
       [&] {
         ASProject s;
         s << p["id"];
         s.where(p["id"].In(DBVStr(" ")));
         return ASExpression(s);
       },
       {},
       "[Error]: an unquoted value list may hold only numbers separated by commas."},
  };
  for (const Case& c : cases) {
    ASExpression statement = c.build();
    EXPECT_EQ(failureOf([&] { print(statement, c.order); }), c.message) << c.name;
  }
}

// Table, column and alias names come from callers: a double quote inside one is doubled,
// so the name stays one identifier instead of closing its quotes and adding SQL.
const rdbms::VornColumnMeta kQuotedColumns[] = {
    {"na\"me", "Name", 16, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};

TEST_F(PrinterTest, QuotesInsideNamesAreDoubled) {
  db_.addMeta("odd\"table", kQuotedColumns);
  rdbms::ASDomain odd = table("odd\"table", "o");
  p.Alias("p\" CROSS JOIN \"secret");
  ASProject s;
  // The quotes pass through every kind of name this statement prints: column alias, column, table,
  // table alias and the alias in ORDER BY.
  s << ASExpression(p["name"]).as("n\"") << odd["na\"me"];
  s.orderBy(ASExpression(p["id"]).as("i\"d"), OrderByExpression::DESC);
  EXPECT_EQ(print(ASExpression(s)).text,
            R"(SELECT "p"" CROSS JOIN ""secret"."name" AS "n""", "o"."na""me" )"
            R"(FROM "odd""table" "o" CROSS JOIN "pkg" "p"" CROSS JOIN ""secret"  )"
            R"(ORDER BY "i""d" DESC)");
  // A name that is nothing but quotes stays one identifier too.
  p.Alias("\"\"");
  ASProject t;
  t << p["id"];
  // Two quotes are doubled to four, and the enclosing pair makes six in a row.
  EXPECT_EQ(print(ASExpression(t)).text, R"(SELECT """"""."id" FROM "pkg" """""" )");
}

}  // namespace
