// Conditions as long as a large IN list written out as ORs: printing, collecting, copying and
// freeing them must not depend on the stack.
#include "QueryFixture.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/driver/ExpressionImp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::Buffer_t;
using rdbms::Operator;

class DeepExpressionTest : public sqlweave_test::QueryTest {
 public:
  DeepExpressionTest() : p(table("pkg", "p")) {}
  rdbms::ASDomain p;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(DeepExpressionTest, LongOrChainsPrintInEitherDirection) {
  constexpr std::size_t kTerms = 100000;
  Buffer_t<int, int> value(1);
  for (bool leftDeep : {true, false}) {
    SCOPED_TRACE(leftDeep ? "left-deep" : "right-deep");
    ASExpression chain = p["id"] == ASExpression(value);
    for (std::size_t i = 1; i < kTerms; ++i) {
      const ASExpression term = p["id"] == ASExpression(value);
      chain = leftDeep ? (chain || term) : (term || chain);
    }
    ASProject select;
    select << p["name"];
    select.where(chain);
    const sqlweave_test::Printed printed = sqlweave_test::print(ASExpression(select));
    EXPECT_EQ(kTerms, printed.bindings.size());
    EXPECT_EQ(kTerms - 1, occurrences(printed.text, " OR "));
    EXPECT_EQ(0u, printed.text.find(R"(SELECT "p"."name" FROM "pkg" "p"  WHERE )"));
    EXPECT_EQ(occurrences(printed.text, "("), occurrences(printed.text, ")"));

    // A short chain prints exactly as before.
    if (leftDeep) {
      ASExpression three = (p["id"] == ASExpression(value) || p["id"] < ASExpression(value)) ||
                           p["id"] > ASExpression(value);
      EXPECT_EQ(R"(((("p"."id") = (?)) OR (("p"."id") < (?))) OR (("p"."id") > (?)))",
                sqlweave_test::print(three).text);
    }
  }
}

TEST_F(DeepExpressionTest, LongChainsCopyAndCollect) {
  constexpr std::size_t kTerms = 100000;
  Buffer_t<int, int> value(1);
  ASExpression chain = p["id"] == ASExpression(value);
  for (std::size_t i = 1; i < kTerms; ++i) chain = chain && (p["name"] == ASExpression(value));
  const ASExpression copied = chain.copy();
  EXPECT_NE(chain.body(), copied.body());
  const ASExpression cloned = chain.clone(false);
  EXPECT_FALSE(cloned.body()->autoFrom);
  EXPECT_EQ(sqlweave_test::print(chain).text, sqlweave_test::print(copied).text);

  // The FROM collector walks the whole chain: a table named only in its last term is found.
  rdbms::ASDomain r = table("res", "r");
  ASExpression withTable = chain && (r["kind"] == ASExpression(value));
  ASProject select;
  select << p["id"];
  select.where(withTable);
  const std::string text = sqlweave_test::print(ASExpression(select)).text;
  EXPECT_NE(std::string::npos, text.find(R"(FROM "pkg" "p" CROSS JOIN "res" "r")"));
}

TEST_F(DeepExpressionTest, MillionTermChainIsFreedWithoutRecursion) {
  constexpr std::size_t kTerms = 1000000;
  Buffer_t<int, int> value(1);
  // One shared comparison keeps the test's memory to the chain's own nodes.
  const ASExpression term = p["id"] == ASExpression(value);
  ASExpression kept;
  {
    ASExpression chain = term;
    for (std::size_t i = 1; i < kTerms; ++i) {
      chain = chain || term;
      if (i == kTerms / 2) kept = chain;  // a sub-chain held elsewhere must survive
    }
  }
  // The middle of the chain is still whole: freeing the rest left it alone.
  ASExpression shorter = kept;
  std::size_t depth = 0;
  while (shorter.body() != term.body() && depth <= kTerms) {
    auto* node = dynamic_cast<rdbms::BinaryExpressionImp*>(shorter.body());
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(term.body(), node->right.body());
    shorter = node->left;
    ++depth;
  }
  EXPECT_EQ(kTerms / 2, depth);
  kept = ASExpression();
  // Unary chains (NOT NOT ...) are freed the same way.
  ASExpression negated = term;
  for (std::size_t i = 0; i < kTerms; ++i) negated = ASExpression(negated, Operator::NOT);
}

}  // namespace
