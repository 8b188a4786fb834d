/*
 * Checks matching of parsed expressions against resource properties, in two ways. The first half
 * evaluates expression trees in memory against a PropertyList and also covers filling in default
 * values. The second half turns the same kind of trees into SQL joins over the registry view and
 * looks for fragments in the printed text, with no server involved. Both halves start from text
 * parsed by rdl or rcl. The SQL fragments depend on view aliases being numbered in the order they
 * are requested, so a change in that order shows up as a failed search.
 */
#include "xib/Matching/Matching.h"

#include "xib/Hosting/ResourceTypes.h"
#include "xib/Matching/ExpressionNodesCollector.h"
#include "xib/Matching/ResourceVisitor.h"
#include "xib/Matching/SQLExpressionVisitor.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/ExpressionParsing.h"
#include "xib/Meta/GroupNode.h"
#include "xib/Util/Exception.h"

#include <RecordingDriver.h>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <rdbms/ASProject.h>
#include <rdbms/odbc/ODBCExpressionPrintingVisitor.h>
#include <rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h>

#include <list>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace Xib::Matching;
using Xib::Meta::CompositeNode;
using Xib::Meta::ExpressionNode;
using Xib::Meta::GroupNode;
using Xib::Meta::Node;

// Parses the expression form with comparisons, !, &, |, commas and groups. The parser returns a
// raw pointer, which the unique_ptr takes over.
std::unique_ptr<Node> rdl(const std::string& text) {
  return std::unique_ptr<Node>(
      Xib::Meta::parseRDLExpression(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, text));
}

// Parses the declaration form: property names, optionally with a value, a bracketed list or a
// choice after an arrow.
std::unique_ptr<Node> rcl(const std::string& text) {
  return std::unique_ptr<Node>(
      Xib::Meta::parseRCLExpression(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, text));
}

// A resource with a single-valued, a multi-valued and a valueless property; test.attribute.text
// is missing.
const PropertyList& resource() {
  // Built once and shared by the tests, hence const. The expected results below depend on these
  // values, so changing one can flip rows in several tables.
  static const PropertyList properties{
      {"os.type", {"linux"}},
      {"memory", {"512"}},
      {"disk.space", {"1", "5"}},
      {"php.safe_mode", {}},
      {"php.extensions", {"gd", "mysql"}},
      {"test.attribute.float", {"1.5"}},
      {"test.attribute.boolean", {"1"}},
  };
  return properties;
}

TEST(ResourceMatchingTest, ExpressionsAgainstAResource) {
  // Some rows worked out: disk.space holds 1 and 5, so "disk.space > 3" fails on 1 under AND,
  // while after "os.type == bsd |" the 5 is enough. With "!disk.space == 1" the negated test fails
  // for 1, so the whole is false. "os.type == linux & php.safe_mode == 1 & os.type == bsd" is true
  // because the walk stops at the valueless property and keeps the result reached so far. A
  // missing property makes the order of operands matter: it spoils a true left side, but a true
  // right side can still recover the group.
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"os.type == linux", true},
      {"os.type == windows", false},
      {"memory > 256", true},
      {"memory > 256 & os.type == windows", false},
      {"os.type == windows | memory > 256", true},
      {"!os.type == windows", true},
      {"!(os.type == windows | memory < 256)", true},
      {"!(os.type == linux | memory < 256)", false},
      // NOT inside groups.
      {"(!os.type == windows & memory > 256)", true},
      {"(!os.type == linux | memory > 256)", true},
      {"(memory > 256 & !os.type == linux) | memory == 512", true},
      {"(memory > 256 & !os.type == linux) & memory == 512", false},
      {"(!(os.type == linux) & memory == 512) | os.type == linux", true},
      {"(memory == 512 | !os.type == linux) & os.type == linux", true},
      {"(!os.type == linux | !memory == 512), os.type == linux", false},
      {"(memory == 1 | !(os.type == linux & memory == 512)) | memory == 512", true},
      {"(memory == 1 | !(os.type == linux & memory == 512)) & memory == 512", false},
      {"os.type == linux & (!memory == 1 & (!os.type == bsd | memory == 2))", true},
      // "&" binds tighter than "|", and "|" than ",".
      {"os.type == linux | os.type == bsd & memory == 1", true},
      {"os.type == bsd & memory == 1 | os.type == linux", true},
      {"os.type == bsd, os.type == bsd | memory == 512", false},
      {"os.type == linux, os.type == bsd | memory == 512", true},
      // Every value under AND, one under OR; NOT applies to each value.
      {"disk.space > 3", false},
      {"disk.space > 0", true},
      {"os.type == bsd | disk.space > 3", true},
      {"!disk.space == 1", false},
      {"!disk.space == 7", true},
      {"php.extensions == gd", false},
      {"php.extensions != xyz", true},
      // A missing property fails its group, under OR and NOT too.
      {"test.attribute.text == x", false},
      {"!test.attribute.text == x", false},
      {"os.type == linux | test.attribute.text == x", false},
      {"test.attribute.text == x | os.type == linux", true},
      {"(test.attribute.text == x | os.type == linux) & memory == 512", true},
      // A property without values passes |= and stops the walk otherwise.
      {"php.safe_mode |= 1", true},
      {"php.safe_mode |= 1 & os.type == linux", true},
      {"os.type == bsd & php.safe_mode == 1", false},
      {"os.type == linux & php.safe_mode == 1 & os.type == bsd", true},
      // Comparison by type.
      {"os.type < m", true},
      {"os.type > m", false},
      {"test.attribute.float >= 1.5", true},
      {"test.attribute.float < 1.25", false},
      {"test.attribute.boolean == 1", true},
      {"memory >= 0512", true},
  };
  for (const auto& c : cases) {
    // The parsed tree is a temporary that lives until the end of the full expression, long enough
    // for the match. The text is streamed so that a failure names its row.
    EXPECT_EQ(c.expected, matchResource(resource(), *rdl(c.text))) << c.text;
  }
}

TEST(ResourceMatchingTest, DeclarationListsAgainstAResource) {
  // One matching alternative is enough: os.type is linux, the first of the two choices.
  EXPECT_TRUE(matchResource(resource(), *rcl("os.type -> linux | windows")));
  EXPECT_FALSE(matchResource(resource(), *rcl("os.type -> bsd | windows")));
  // A bare name asks just for the property to exist, so memory passes whatever its value.
  EXPECT_TRUE(matchResource(resource(), *rcl("memory, os.type = linux")));
  // Entries of the list must hold together: memory is there, but test.attribute.text is not.
  EXPECT_FALSE(matchResource(resource(), *rcl("memory, test.attribute.text")));
  // The property holds two values, and the bracketed list names both.
  EXPECT_TRUE(matchResource(resource(), *rcl("php.extensions = [gd, mysql]")));
  EXPECT_TRUE(matchResource(PropertyList(), *rcl("memory = 1")) == false);
}

TEST(ResourceMatchingTest, BuiltTrees) {
  // Double negation cancels out.
  CompositeNode twice(
      CompositeNode::NOT,
      new CompositeNode(CompositeNode::NOT,
                        new ExpressionNode("string", 4, "os.type", std::string("linux"))));
  // The inner test holds for linux, the first NOT makes it false and the outer one true again.
  EXPECT_TRUE(matchResource(resource(), twice));
  // Other value types compare as text equality, whatever the operator.
  ExpressionNode date("date", ExpressionNode::LESS, "os.type", std::string("linux"));
  // "linux" is not less than itself, so a true result shows that LESS was ignored for this type.
  EXPECT_TRUE(matchResource(resource(), date));
  EXPECT_TRUE(
      matchPropertyValue("2020-01-01", ExpressionNode("date", 2, "d", std::string("2020-01-01"))));
  // A comparison without value asks only for the property.
  EXPECT_TRUE(matchPropertyValue("x", ExpressionNode("integer", 2, "d", boost::none)));
}

TEST(ResourceMatchingTest, ValuesThatAreNotNumbersRaise) {
  // Both values are present but cannot be read as numbers, which raises instead of counting as a
  // mismatch.
  const PropertyList words{{"test.attribute.boolean", {"true"}}, {"memory", {"lots"}}};
  EXPECT_THROW(matchResource(words, *rdl("test.attribute.boolean == 1")), boost::bad_lexical_cast);
  EXPECT_THROW(matchResource(words, *rdl("memory > 1")), boost::bad_lexical_cast);
  // Here the property is a proper number and the constant in the expression is the one that fails
  // to convert.
  EXPECT_THROW(matchResource(resource(), *rdl("memory > lots")), boost::bad_lexical_cast);
  // 99999999999 is beyond the 32-bit maximum of 2147483647. The conversion raises rather than
  // wrapping to some smaller number.
  EXPECT_THROW(matchResource(resource(), *rdl("memory > 99999999999")), boost::bad_lexical_cast);
}

TEST(ResourceMatchingTest, PopOrDefault) {
  // Values come off the back, so 2 is returned before 1. The default is used just when the stack
  // is empty, and it is not pushed.
  std::vector<int32_t> stack{1, 2};
  EXPECT_EQ(2, popOrDefault(stack, 0));
  EXPECT_EQ(1, popOrDefault(stack, 0));
  EXPECT_EQ(7, popOrDefault(stack, 7));
  EXPECT_TRUE(stack.empty());
}

TEST(ResourceMatchingTest, DefaultValues) {
  // Three situations in one list: a valueless property with defaults in the tree, one that already
  // has a value, and a valueless one the tree does not mention.
  const PropertyList properties{{"php.safe_mode", {}}, {"memory", {"512"}}, {"os.type", {}}};
  std::unique_ptr<Node> tree = rdl("php.safe_mode |= 1 & memory |= 7 & (php.safe_mode |= 0)");
  const PropertyList filled = applyDefaultValues(properties, *tree);
  ASSERT_EQ(3u, filled.properties().size());
  // The tree gives php.safe_mode two defaults, 1 and then 0 inside the group, and the later one is
  // kept.
  EXPECT_EQ(std::vector<std::string>{"0"}, filled.properties()[0].values);
  // The default of 7 is not used, because a property that has a value keeps it.
  EXPECT_EQ(std::vector<std::string>{"512"}, filled.properties()[1].values);
  EXPECT_TRUE(filled.properties()[2].values.empty());
  // The input list is left unchanged; the defaults go into the returned copy.
  EXPECT_TRUE(properties.properties()[0].values.empty());

  ExpressionNodesCollector collector;
  tree->accept(collector);
  // The comparison inside the parentheses is collected as well, and the nodes come in the order of
  // the text, which puts memory at index 1.
  ASSERT_EQ(3u, collector.nodes.size());
  EXPECT_EQ("memory", collector.nodes[1]->attributeName());
  // A bare name carries no value, so there is no default to return.
  EXPECT_FALSE(defaultValueOf(*rcl("os.type -> a | b, memory"), "memory"));
  // Of several alternatives the last one is the default: b, not a.
  EXPECT_EQ("b", *defaultValueOf(*rcl("os.type -> a | b, memory"), "os.type"));
}

// The registry's view and a main table, registered in an in-process database.
const rdbms::VornColumnMeta kViewColumns[] = {
    {"registry_object_id", "RegistryObjectId", 0, rdbms::DBT_INTEGER, 0},
    {"name", "Name", 64, rdbms::DBT_VARCHAR, 0},
    {"type", "Type", 64, rdbms::DBT_VARCHAR, 0},
    {"value", "Value", 4000, rdbms::DBT_VARCHAR, 0},
    {"bool_value", "BoolValue", 0, rdbms::DBT_INTEGER, 0},
    {"int_value", "IntValue", 0, rdbms::DBT_BIGINT, 0},
    {"float_value", "FloatValue", 0, rdbms::DBT_DOUBLE, 0},
    {"date_value", "DateValue", 0, rdbms::DBT_TIMESTAMP, 0},
    {"string_value", "StringValue", 4000, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};
// Both column tables close with a row of nulls. Keep that row last when adding a column.
const rdbms::VornColumnMeta kObjectColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, 0x11},
    {"kind", "Kind", 16, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// Hands out view instances with the aliases v1, v2 ... so the printed text is fixed.
class NumberedViews : public DomainSource {
 public:
  explicit NumberedViews(rdbms::ASDatabase database) : database_(database) {}
  rdbms::ASDomain domain(const std::string& table) override {
    // The number is raised before use, so the first instance is v1. The alias goes on the instance
    // just obtained, which gives separate joins of one view distinct names.
    rdbms::ASDomain d = database_.domain(table);
    d.Alias("v" + std::to_string(++count));
    return d;
  }
  // Tells a test how many view instances were requested. It is not reset between calls within one
  // test.
  int count = 0;

 private:
  DatabaseDomainSource database_;
};

class ResourceJoinTest : public ::testing::Test {
 public:
  // The same table is used twice, so the two instances need different aliases to be told apart in
  // the ON clause.
  ResourceJoinTest() : db_(database()), views_(db_) {
    main_.Alias("o");
    other_.Alias("p");
  }

  // The callback given to the driver ignores its text, because these tests look at the SQL printed
  // by print() instead.
  static rdbms::ASDatabase database() {
    // sqlweave's own test driver: no server, table descriptions from registered records.
    rdbms::ASDatabase db(
        *new recording::Database(rdbms::Config(), nullptr, [](const std::string&) {}));
    db.addMeta("xib_v_resource_configuration", kViewColumns);
    db.addMeta("xib_object", kObjectColumns);
    return db;
  }

  // The SELECT over the join that buildResourceJoin leaves for `text`.
  std::string sqlFor(const std::string& text) {
    std::unique_ptr<Node> tree = rdl(text);
    // Starts from a join that already has two tables, so the views must be added to an existing
    // join rather than to a single table.
    rdbms::Join join = main_.innerJoin(other_).on(main_["id"] == other_["id"]);
    // main_ is passed separately to say which side of the join the views attach to: their
    // registry_object_id is compared with o.id, not p.id.
    rdbms::Join result = buildResourceJoin(join, *tree, views_, main_);
    return print(result);
  }

  // Wraps the join in a SELECT of o.id, since the printer works on a whole expression. Constants
  // are collected in `bindings` and appear as ? in the text, so the tests can check columns and
  // operators but not the compared values.
  std::string print(const rdbms::Join& join) {
    rdbms::ASProject select;
    select << main_["id"];
    select.from(join);
    std::ostringstream out;
    std::list<rdbms::base_buffer> bindings;
    const rdbms::ODBCExpressionPrintingVisitor::SelectOrder order;
    rdbms::ODBCExpressionPrintingVisitorFactory<rdbms::ODBCStandardPrintingVisitor> factory(order);
    rdbms::ODBCExpressionPrintingVisitor::GroupByList groupBy;
    auto printer = factory.createVisitor(out, bindings, groupBy);
    rdbms::ASExpression(select).visit(*printer);
    return out.str();
  }

  // Declaration order matters: views_, main_ and other_ are initialised from db_, so db_ has to
  // come first.
  rdbms::ASDatabase db_;
  NumberedViews views_;
  rdbms::ASDomain main_ = db_.domain("xib_object");
  rdbms::ASDomain other_ = db_.domain("xib_object");
};

TEST_F(ResourceJoinTest, TestsOutsideGroupsJoinOneViewEach) {
  // The two comparisons are not in parentheses, so they may be met by different rows of the view:
  // memory uses v1 and disk.space uses v2.
  const std::string sql = sqlFor("memory == 1 & disk.space >= 2");
  EXPECT_EQ(2, views_.count);
  EXPECT_NE(std::string::npos, sql.find(R"("v1"."registry_object_id") = ("o"."id"))")) << sql;
  EXPECT_NE(std::string::npos, sql.find(R"(("v1"."int_value") = (?))")) << sql;
  EXPECT_NE(std::string::npos, sql.find(R"(("v2"."int_value") >= (?))")) << sql;
  // The property name is a bound value too, so the text shows a placeholder where disk.space is
  // compared.
  EXPECT_NE(std::string::npos, sql.find(R"(("v2"."name") = (?))")) << sql;
}

TEST_F(ResourceJoinTest, GroupIsOneJoinOnOneRow) {
  // Three comparisons share one pair of parentheses and one property name, so they are tested on a
  // single view row. The |= comparison also accepts a row without a value, which is where IS NULL
  // comes from.
  const std::string sql = sqlFor("(memory >= 2 & !memory < 5 | memory |= 9)");
  EXPECT_EQ(1, views_.count) << sql;
  EXPECT_NE(std::string::npos, sql.find(R"(NOT)")) << sql;
  EXPECT_NE(std::string::npos, sql.find(R"(IS NULL)")) << sql;
  // Confirms in the text what the counter says: no second alias was used.
  EXPECT_EQ(std::string::npos, sql.find(R"("v2")")) << sql;
}

TEST_F(ResourceJoinTest, ValueColumnsByType) {
  // The fixture lives for the whole test, so the alias rises with each sqlFor call: v1 here, then
  // v2 and v3 below. Reordering these checks means renumbering the aliases. The operator != is
  // printed as <>.
  EXPECT_NE(std::string::npos, sqlFor("os.type != linux").find(R"(("v1"."string_value") <> (?))"));
  EXPECT_NE(std::string::npos, sqlFor("php.safe_mode == yes").find(R"("v2"."bool_value")"));
  EXPECT_NE(std::string::npos,
            sqlFor("test.attribute.float < 1.5").find(R"(("v3"."float_value") < (?))"));
}

TEST_F(ResourceJoinTest, Failures) {
  // The group starts with a nested group instead of a comparison, so no property name is found for
  // it.
  EXPECT_THROW(sqlFor("((memory == 1) & memory == 2)"), Xib::Util::Exception);
  // Run again to read the message. There is no FAIL() here because the check above already
  // requires the exception.
  try {
    sqlFor("((memory == 1) & memory == 2)");
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Could not find Attribute name", e.what());
  }
  ExpressionNode date("date", 4, "d", std::string("2020-01-01"));
  try {
    // Called directly with a date comparison, a type for which no value column is chosen.
    typedValueExpression(db_.domain("xib_v_resource_configuration"), date);
    // Reached just when nothing was thrown; without it the test would pass silently in that case.
    FAIL();
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Version is not supported yet", e.what());
  }
  // The constant is converted while the join is being built, so bad input is reported before there
  // is any SQL to run.
  EXPECT_THROW(sqlFor("memory == lots"), boost::bad_lexical_cast);
  // An empty group has no comparison to take a name from, and this raises instead of returning an
  // empty name.
  EXPECT_THROW(attributeNameOfGroup({}), Xib::Util::Exception);
}

}  // namespace
