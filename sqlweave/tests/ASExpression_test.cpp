/*
 * Checks the expression trees built by the column operators: operator text, node flags, and which
 * buffer ends up on each side of a comparison. An ASExpression is a handle on a shared node, so
 * the tests cast body() to the concrete node class and walk left and right. Buffers are compared
 * by body address, which tells a shared buffer from an equal copy.
 */
#include "QueryFixture.h"
#include "rdbms/Operator.h"
#include "rdbms/driver/ExpressionImp.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using rdbms::ASExpression;
using rdbms::Operator;
using sqlweave_test::failureOf;

TEST(OperatorTest, WritesItsText) {
  // Indexed by operator code. A nullptr marks a code that must be refused, while codes 0 and 23
  // are valid and write nothing.
  const char* const texts[] = {"",   "AND",   "OR",      "<",   "<=", ">",    ">=",    "=",
                               "<>", nullptr, nullptr,   "*",   "/",  "+",    "-",     "&",
                               "^",  "|",     "IS NULL", "NOT", "IN", "LIKE", nullptr, ""};
  for (int code = 0; code <= 24; ++code) {
    std::ostringstream out;
    std::string failure =
        failureOf([&] { out << Operator(static_cast<Operator::OpCode_t>(code)); });
    // Code 24 is one past the table, so the bound has to be tested before texts is read.
    if (code < 24 && texts[code]) {
      EXPECT_EQ(out.str(), texts[code]) << code;
    } else {
      EXPECT_EQ(failure, "[Operator::toStream]: unsupported operator code.") << code;
      // A refused code must leave the stream untouched.
      EXPECT_EQ(out.str(), "");
    }
  }
}

class ASExpressionTest : public sqlweave_test::QueryTest {};

TEST_F(ASExpressionTest, NodeFlags) {
  ASExpression empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.clone(true).isEmpty());
  rdbms::ASDomain p = table("pkg", "p");
  EXPECT_FALSE(ASExpression(p["id"]).isEmpty());
  EXPECT_FALSE(ASExpression(rdbms::DBVStr("x")).isEmpty());

  ASExpression list(rdbms::DBVStr("1, 2"));
  p["id"].In(list);
  // In() marks the node it was given, not a copy, so the flag shows through the caller's handle.
  // The text "1, 2" is then not quoted as a single string.
  EXPECT_TRUE(list.body()->doNotQuote);

  ASExpression named = ASExpression(p["name"]);
  ASExpression copy = named;
  copy.as("n");
  // Copying the handle shares the node, so an alias set through one is seen through the other.
  EXPECT_EQ(named.alias(), "n");

  ASExpression value(rdbms::DBVStr("v"));
  EXPECT_FALSE(value.body()->autoFrom);
  // The argument sets the flag on the clone: a value node starts with autoFrom off and its
  // clone(true) has it on.
  EXPECT_TRUE(value.clone(true).body()->autoFrom);
  ASExpression condition = p["id"] == 1 && p["name"] == "x";
  ASExpression off = condition.autoFromOff();
  auto* offBinary = static_cast<rdbms::BinaryExpressionImp*>(off.body());
  auto* offLeft = static_cast<rdbms::BinaryExpressionImp*>(offBinary->left.body());
  // The flag has to reach the leaves: from the AND node to the first comparison, then to its id
  // column.
  EXPECT_FALSE(offLeft->left.body()->autoFrom);
  auto* original = static_cast<rdbms::BinaryExpressionImp*>(condition.body());
  // autoFromOff() works on a copy, so the column in the original condition keeps its flag.
  EXPECT_TRUE(
      static_cast<rdbms::BinaryExpressionImp*>(original->left.body())->left.body()->autoFrom);
  // The copy is a tree of its own over the same buffers.
  EXPECT_NE(offLeft, original->left.body());
  EXPECT_EQ(
      offLeft->right.getBinding().body(),
      static_cast<rdbms::BinaryExpressionImp*>(original->left.body())->right.getBinding().body());
  // copy() keeps each node's own flag.
  EXPECT_FALSE(off.copy().body()->autoFrom);
  const ASExpression copied = condition.copy();
  auto* kept = static_cast<rdbms::BinaryExpressionImp*>(
      static_cast<rdbms::BinaryExpressionImp*>(copied.body())->left.body());
  EXPECT_TRUE(kept->left.body()->autoFrom);
  // The column had the flag on and the constant had it off. Checking both shows that copy() does
  // not force one setting on the whole tree, unlike clone(true).
  EXPECT_FALSE(kept->right.body()->autoFrom);
}

// The type of the C++ value decides the buffer, not the type of the column. The integer column id
// compared with "5" binds a VARCHAR, and with 2.5 a DOUBLE.
TEST_F(ASExpressionTest, ColumnComparisonsBindNewBuffersOfTheValueType) {
  rdbms::ASDomain p = table("pkg", "p");
  struct Case {
    ASExpression expression;
    Operator::OpCode_t code;
    rdbms::DBType type;
  } cases[] = {
      {p["id"] == 5, Operator::EQUAL, rdbms::DBT_INTEGER},
      {p["id"] == "5", Operator::EQUAL, rdbms::DBT_VARCHAR},
      {p["id"] != std::string("5"), Operator::NOT_EQUAL, rdbms::DBT_VARCHAR},
      {p["id"] < 2.5, Operator::LESS, rdbms::DBT_DOUBLE},
      {p["id"] <= 1, Operator::LESS_EQUAL, rdbms::DBT_INTEGER},
      {p["id"] > 1, Operator::GREATER, rdbms::DBT_INTEGER},
      {p["id"] >= "a", Operator::GREATER_EQUAL, rdbms::DBT_VARCHAR},
  };
  for (const Case& c : cases) {
    auto* node = static_cast<rdbms::BinaryExpressionImp*>(c.expression.body());
    EXPECT_EQ(node->opcode.opcode(), c.code);
    EXPECT_NE(dynamic_cast<rdbms::ColumnExpressionImp*>(node->left.body()), nullptr);
    EXPECT_EQ(node->right.getBinding().getRDBMSType(), c.type);
  }
  ASExpression a = p["id"] == 5;
  ASExpression b = p["id"] == 5;
  // Two comparisons with the same constant must not share a buffer, or changing one value would
  // change the other condition.
  EXPECT_NE(static_cast<rdbms::BinaryExpressionImp*>(a.body())->right.getBinding().body(),
            static_cast<rdbms::BinaryExpressionImp*>(b.body())->right.getBinding().body());
  // With a column on the right, the node stays a column reference and is not turned into a bound
  // value.
  ASExpression columns = p["id"] == p["name"];
  EXPECT_NE(dynamic_cast<rdbms::ColumnExpressionImp*>(
                static_cast<rdbms::BinaryExpressionImp*>(columns.body())->right.body()),
            nullptr);
}

// Unlike a plain constant, a buffer is used as it is. The caller can assign a new value to it
// later and the condition sees that value.
TEST_F(ASExpressionTest, ComparingAColumnWithABufferBindsThatBuffer) {
  rdbms::ASDomain p = table("pkg", "p");
  rdbms::Buffer_t<int, int> number(5);
  rdbms::DBVStr text(std::string("x"));
  const std::pair<ASExpression, const void*> cases[] = {
      {p["id"] == number, number.body()}, {p["id"] != number, number.body()},
      {p["id"] < number, number.body()},  {p["name"] == text, text.body()},
      {p["name"] >= text, text.body()},
  };
  for (const auto& c : cases) {
    auto* node = static_cast<rdbms::BinaryExpressionImp*>(c.first.body());
    EXPECT_EQ(node->right.getBinding().body(), c.second);
  }
}

TEST_F(ASExpressionTest, AggregatesOfAColumnFetchIntoItsBuffer) {
  rdbms::ASDomain p = table("pkg", "p");
  const void* placeholder = rdbms::placeholderBinding().body();
  // A count need not have the column's type, so it does not use the column's buffer; the three
  // forms share one placeholder.
  EXPECT_EQ(p["id"].Count().getBinding().body(), placeholder);
  EXPECT_EQ(p["id"].CountDistinct().getBinding().body(), placeholder);
  EXPECT_EQ(p.Count().getBinding().body(), placeholder);
  // These four results go to the column's own buffer, so fetching one overwrites the value held
  // there.
  for (const ASExpression& e : {p["id"].Max(), p["id"].Min(), p["id"].Sum(), p["id"].Average()}) {
    EXPECT_EQ(e.getBinding().body(), p["id"].getBinding().body());
  }
}

}  // namespace
