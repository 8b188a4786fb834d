// Resource-matching expressions over registry data: property sets tested and completed with
// defaults, and matching joins over the configuration view run on the harness's server.
#include "xib/Matching/RegistryMatching.h"

#include "RegistryTestUtil.h"
#include "ResourceRows.h"
#include "ScratchRegistry.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/DBVStr.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/ExpressionParsing.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Xib::Meta::CompositeNode;
using Xib::Meta::ExpressionNode;
using Xib::Meta::Node;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;

// The parser returns a plain pointer, and the wrapper takes ownership at once. A temporary result
// dereferenced inside a call lives until the end of that full expression.
std::unique_ptr<Node> rdl(const std::string& text) {
  return std::unique_ptr<Node>(
      Xib::Meta::parseRDLExpression(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, text));
}

// An empty list gives a property that exists but has no values, which the expressions treat
// differently from a missing one.
Property property(const std::string& name, const std::vector<std::string>& values) {
  Property p(name);
  for (const std::string& value : values) p.appendValue(value);
  return p;
}

std::vector<std::string> valuesOf(const PropertySet& set, const std::string& name) {
  std::vector<std::string> values;
  const Property* p = set.get(name);
  // The marker keeps a missing property apart from one without values, which gives an empty list.
  if (p == nullptr) return {"<missing>"};
  for (unsigned i = 0; i < p->size(); ++i) values.push_back(p->getValue(i));
  return values;
}

TEST(RegistryMatchingTest, PropertySetsAgainstExpressions) {
  // Disk.space has two values to show how the operators treat several: "> 3" fails although 5
  // passes it, while "== 5" holds although 1 does not equal it. Memory sits exactly on the limit,
  // so ">= 512" holds and "> 512" does not.
  const PropertySet properties{property("os.type", {"linux"}), property("memory", {"512"}),
                               property("disk.space", {"1", "5"}), property("php.safe_mode", {})};
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"os.type == linux & memory >= 512", true},
      {"memory > 512", false},
      {"disk.space > 0", true},
      {"disk.space > 3", false},
      {"os.type == windows | disk.space == 5", true},
      {"test.attribute.text == x", false},
      {"php.safe_mode |= 1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Xib::Matching::matchProperties(properties, *rdl(c.text))) << c.text;
  }
  // A property the set lacks fails its test.
  EXPECT_FALSE(Xib::Matching::matchProperties(PropertySet(), *rdl("php.safe_mode |= 1")));
}

TEST(RegistryMatchingTest, DefaultValuesFillOnlyPropertiesWithoutValues) {
  // Three properties are empty and b has a value, so each can show a different outcome of the
  // defaults in the expression below.
  const PropertySet given{property("a", {}), property("b", {"1"}), property("c", {}),
                          property("d", {})};
  // a |= x AND b |= 2 AND c == y AND (d |= 1 OR d |= 2) AND "a " |= z
  std::unique_ptr<Node> expression(new CompositeNode(
      CompositeNode::AND,
      new CompositeNode(CompositeNode::AND, new ExpressionNode("string", 6, "a", std::string("x")),
                        new ExpressionNode("string", 6, "b", std::string("2"))),
      new CompositeNode(
          CompositeNode::AND, new ExpressionNode("string", 4, "c", std::string("y")),
          new CompositeNode(
              CompositeNode::AND,
              new CompositeNode(CompositeNode::OR,
                                new ExpressionNode("string", 6, "d", std::string("1")),
                                new ExpressionNode("string", 6, "d", std::string("2"))),
              new ExpressionNode("string", 6, "a ", std::string("z"))))));
  // Here 6 is the |= operator and 4 is ==. The empty a takes x, b keeps its 1 instead of taking 2,
  // and c stays empty. For d both branches of the OR are visited, and the later 2 wins over the 1.
  const PropertySet filled = Xib::Matching::applyDefaultValues(given, *expression);
  EXPECT_EQ(valuesOf(filled, "a"), std::vector<std::string>{"x"});
  EXPECT_EQ(valuesOf(filled, "b"), std::vector<std::string>{"1"});
  EXPECT_EQ(valuesOf(filled, "c"), std::vector<std::string>{}) << "== gives no default";
  EXPECT_EQ(valuesOf(filled, "d"), std::vector<std::string>{"2"}) << "the last one visited";
  // The name "a " with a trailing space matches none of the four, so it neither adds a fifth
  // property nor gives its z to a.
  EXPECT_EQ(filled.size(), 4u);
  // The given set is unchanged and shares nothing with the result.
  EXPECT_EQ(valuesOf(given, "a"), std::vector<std::string>{});
  // The set is const but still hands out a property that can be changed. If the two sets shared
  // it, the 9 would show up in the given set as well.
  filled.get("b")->appendValue("9");
  EXPECT_EQ(valuesOf(given, "b"), std::vector<std::string>{"1"});
}

// Resources m1..m6 with memory = 1..6, os.type of three kinds, one with a memory text that is
// not a number, selected by expressions through the configuration view.
class MatchingJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xibtest::ResourceRows rows(registry_);
    const auto app = rows.application("app", 0);
    const char* systems[] = {"linux", "freebsd", "windows"};
    for (int i = 1; i <= 6; ++i) {
      const auto r = rows.resource("m" + std::to_string(i), app, 0, "s", "env");
      rows.setting(r.objectId, "memory", std::to_string(i));
      // The remainder picks the system: 1 and 4 are freebsd, 2 and 5 are windows, 3 and 6 are
      // linux.
      rows.setting(r.objectId, "os.type", systems[i % 3]);
    }
    // This resource tests two edges at once. Its memory must stay out of numeric ranges, so
    // "memory < 2 | memory >= 6" gives m1 and m6 without it, and its os.type contains a quote.
    const auto odd = rows.resource("odd", app, 0, "s", "env");
    rows.setting(odd.objectId, "memory", "lots");
    rows.setting(odd.objectId, "os.type", "it's");
  }

  // The UIDs of the resources the expression selects.
  std::set<std::string> select(const std::string& text) {
    // The matching context is given the expression by reference, so the tree is held in a local
    // for the whole query.
    std::unique_ptr<Node> expression = rdl(text);
    Xib::Controller::RdbmsSession session =
        Xib::Controller::getRdbmsSession(registry_.descriptor());
    rdbms::ASDomain resource = session.domain("xib_resource");
    rdbms::ASDomain object = session.domain("xib_registry_object");
    // The UID lies in the object table, so the resources are joined to their objects first; the
    // object domain is also what the matching context receives.
    rdbms::Join join =
        resource.innerJoin(object).on(object["id"] == resource["registry_object_id"]);
    const rdbms::Join extended = Xib::Matching::buildMatchingJoin(
        join, Xib::Matching::MatchingContext(*expression, session, object));
    rdbms::ASCursor cursor = session.cursor();
    // The buffer is bound to the selected column, and each fetch overwrites it, so the value has
    // to be copied out before the next one.
    rdbms::DBVStr uid(36u);
    cursor.Project().distinct();
    cursor.Project() << rdbms::ASExpression(object["uid"]).bind(uid);
    cursor.Project().from(extended);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    std::set<std::string> uids;
    while (cursor.Fetch() == 1) uids.insert(uid.value());
    return uids;
  }

  xibtest::ScratchRegistry registry_;
};

TEST_F(MatchingJoinTest, SelectsTheMatchingResources) {
  using Set = std::set<std::string>;
  // The negation covers the whole comparison: "!memory == 3" takes m3 out of m2 to m6. In "os.type
  // < g" just freebsd sorts before g, and "Linux" with a capital finds nothing because the case
  // counts. The last case tests two settings of one resource: linux gives m3 and m6, memory above
  // 3 gives m4 to m6, and m6 is in both.
  const struct {
    const char* text;
    Set expected;
  } cases[] = {
      {"memory >= 2 & memory < 5", {"m2", "m3", "m4"}},
      {"(memory >= 2 & memory < 5)", {"m2", "m3", "m4"}},
      {"(memory < 2 | memory >= 6)", {"m1", "m6"}},
      {"(memory >= 2 & !memory == 3)", {"m2", "m4", "m5", "m6"}},
      {"memory == 4", {"m4"}},
      // Strings through the view's string column, byte-wise.
      {"os.type == linux", {"m3", "m6"}},
      {"os.type != linux", {"m1", "m2", "m4", "m5", "odd"}},
      {"os.type < g", {"m1", "m4"}},
      {"os.type == Linux", {}},
      {"os.type == linux & memory > 3", {"m6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.text), c.expected) << c.text;
}

// Values reach the server as bound parameters: a text that would end a quoted literal is
// compared as it stands.
TEST_F(MatchingJoinTest, ValuesAreBound) {
  // The node is built directly, so the quote does not have to pass through the expression syntax.
  std::unique_ptr<Node> expression(
      new ExpressionNode("string", ExpressionNode::EQUAL, "os.type", std::string("it's")));
  Xib::Controller::RdbmsSession session = Xib::Controller::getRdbmsSession(registry_.descriptor());
  rdbms::ASDomain resource = session.domain("xib_resource");
  rdbms::ASDomain object = session.domain("xib_registry_object");
  rdbms::Join join = resource.innerJoin(object).on(object["id"] == resource["registry_object_id"]);
  // The returned join is not used; the query below runs on the join passed in, so this test also
  // relies on the call extending its argument.
  Xib::Matching::buildMatchingJoin(join,
                                   Xib::Matching::MatchingContext(*expression, session, object));
  rdbms::ASCursor cursor = session.cursor();
  rdbms::DBVStr uid(36u);
  cursor.Project() << rdbms::ASExpression(object["uid"]).bind(uid);
  cursor.Project().from(join);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  ASSERT_EQ(cursor.Fetch(), 1);
  EXPECT_EQ(uid.value(), "odd");
  // No distinct is asked for here, so the end after one row also shows that the join does not
  // repeat the resource.
  EXPECT_EQ(cursor.Fetch(), 0);
}

// The view's string column is registered: a session knows it without asking the server, and
// it holds every value's text.
TEST_F(MatchingJoinTest, StringValueColumnIsRegistered) {
  Xib::Controller::RdbmsSession session = Xib::Controller::getRdbmsSession(registry_.descriptor());
  rdbms::ASDomain view = session.domain("xib_v_resource_configuration");
  rdbms::ASCursor cursor = session.cursor();
  rdbms::DBVStr text(4000u);
  cursor.Project() << rdbms::ASExpression(view["string_value"]).bind(text);
  // Both conditions apply to the same row of the view, so the text found is the memory value of
  // the odd resource.
  cursor.Project().where(view["name"] == std::string("memory") &&
                         view["string_value"] == std::string("lots"));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  ASSERT_EQ(cursor.Fetch(), 1);
  EXPECT_EQ(text.value(), "lots");
  // The <=> operator also counts two nulls as equal, so a setting without a value is not lost from
  // the count. Equal totals mean that each stored setting, 6 * 2 + 2 = 14 of them from SetUp, has
  // its own text in the string column.
  EXPECT_EQ(registry_.queryInt("SELECT COUNT(*) FROM xib_v_resource_configuration"
                               " WHERE string_value <=> value"),
            registry_.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting"));
}

}  // namespace
