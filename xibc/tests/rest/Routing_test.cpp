// The endpoint's routing tree: which paths reach which route with which variables, how
// template segments are parsed and ordered, route removal, and request paths written to break
// a matcher (expression syntax, huge segments, encoded separators).
#include "rest/Routing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RESTfull::RouteMatch;
using Xib::Controller::RESTfull::RoutingNode;
using Xib::Controller::RESTfull::splitUriTemplate;
using Xib::Controller::RESTfull::UriSegmentTemplate;
using Xib::Controller::RESTfull::UriSegmentTemplateLess;
using Variables = std::map<std::string, std::string>;

// The two routes of the endpoint, as its factory builds them.
struct EndpointRoutes : ::testing::Test {
  EndpointRoutes() {
    root.addRoute("/resource")->setRouteId(1);
    root.addRoute("/resource/{resourceID}")->setRouteId(2);
  }
  int route(const std::string& path, Variables* variables = nullptr) {
    RouteMatch match = root.matchRoute(path);
    if (variables != nullptr) *variables = match.variables;
    return match.node == nullptr ? 0 : match.node->routeId();
  }
  RoutingNode root;
};

TEST_F(EndpointRoutes, PathsAndTheirRoutes) {
  struct Case {
    std::string path;
    int route;
    Variables variables;
  };
  const std::vector<Case> cases = {
      {"/resource", 1, {}},
      {"/resource/", 1, {}},
      {"//resource", 1, {}},
      {"/RESOURCE", 1, {}},
      {"resource", 1, {}},
      {"/resource/abc", 2, {{"resourceID", "abc"}}},
      {"/Resource/ABC///", 2, {{"resourceID", "ABC"}}},
      {"/resource/abc/def", 0, {}},
      {"/resource?x=1", 0, {}},
      {"/resource/abc?x=1", 0, {}},
      {"/resource/abc#top", 0, {}},
      {"/resource//abc", 0, {}},
      {"/", 0, {}},
      {"", 0, {}},
      {"///", 0, {}},
      {"/resources", 0, {}},
      {"/resourc", 0, {}},
      {"/other/abc", 0, {}},
      // Encoded characters are not decoded: an encoded slash stays inside the id.
      {"/resource/a%2Fb", 2, {{"resourceID", "a%2Fb"}}},
      {"/resource%2Fabc", 0, {}},
      {"/resource/%7B1%7D", 2, {{"resourceID", "%7B1%7D"}}},
  };
  for (const Case& c : cases) {
    Variables variables;
    EXPECT_EQ(c.route, route(c.path, &variables)) << '"' << c.path << '"';
    EXPECT_EQ(c.variables, variables) << c.path;
  }
}

TEST_F(EndpointRoutes, ExpressionSyntaxInARequestIsPlainText) {
  // Each would change what a pattern built from the request matches; here each is an id.
  for (const std::string id : {".*", "(a|b)*", "[", "\\", "^$", "a{2}", "\\d+", "*", "(((((((((((",
                               "+", "$1", "${resourceID}", "{resourceID}"}) {
    Variables variables;
    EXPECT_EQ(2, route("/resource/" + id, &variables)) << id;
    EXPECT_EQ(id, variables["resourceID"]);
  }
  // "?" and "#" end what a variable takes, so these reach nothing.
  for (const std::string id : {"(?i)x", "+?", "a#b"}) EXPECT_EQ(0, route("/resource/" + id)) << id;
  // And none of them makes the literal segment match something else.
  for (const std::string segment : {".*", "resourc.", "(resource)", "[r]esource", "resource*"}) {
    EXPECT_EQ(0, route("/" + segment)) << segment;
  }
}

TEST_F(EndpointRoutes, HugeAndOddPathsEndCleanly) {
  const std::string huge(1 << 20, 'a');
  Variables variables;
  EXPECT_EQ(2, route("/resource/" + huge, &variables));
  EXPECT_EQ(huge.size(), variables["resourceID"].size());
  EXPECT_EQ(0, route("/resource/" + huge + "?"));
  EXPECT_EQ(0, route(std::string(100000, '/') + "x"));
  EXPECT_EQ(0, route("/resource" + std::string(100000, '/') + "x/y"));
  EXPECT_EQ(1, route(std::string(100000, '/') + "resource" + std::string(100000, '/')));
  EXPECT_EQ(2, route(std::string("/resource/a\0b", 13), &variables));
  EXPECT_EQ(3u, variables["resourceID"].size());
  EXPECT_EQ(2, route("/resource/\xff\xfe\xc3\xa9", &variables));
}

TEST(UriTemplateSegmentTest, PartsOfASegment) {
  struct Case {
    std::string segment;
    std::vector<std::pair<bool, std::string>> parts;
  };
  const std::vector<Case> cases = {
      {"resource", {{false, "resource"}}},
      {"{resourceID}", {{true, "resourceID"}}},
      {"item-{id}.json", {{false, "item-"}, {true, "id"}, {false, ".json"}}},
      {"{ id }", {{true, "id"}}},
      {"{id:[0-9]+}", {{true, "id"}}},
      {"{a.b-c_d}", {{true, "a.b-c_d"}}},
      {"{a}{b}", {{true, "a"}, {true, "b"}}},
      {"", {}},
      {"{}", {{false, "{}"}}},
      {"{-x}", {{false, "{-x}"}}},
      {"x{a{b}", {{false, "x{a"}, {true, "b"}}},
      {"{open", {{false, "{open"}}},
  };
  for (const Case& c : cases) {
    const UriSegmentTemplate t = splitUriTemplate(c.segment);
    std::vector<std::pair<bool, std::string>> parts;
    for (const auto& part : t.parts) parts.emplace_back(part.isVariable, part.text);
    EXPECT_EQ(c.parts, parts) << c.segment;
  }
}

TEST(UriTemplateSegmentTest, LiteralsAroundAVariableMatchExactly) {
  RoutingNode root;
  root.addRoute("/item-{id}.json")->setRouteId(7);
  RouteMatch match = root.matchRoute("/item-42.json");
  ASSERT_NE(nullptr, match.node);
  EXPECT_EQ("42", match.variables["id"]);
  // The dot is a dot, not "any character".
  EXPECT_EQ(nullptr, root.matchRoute("/item-42xjson").node);
  EXPECT_EQ("a.json", root.matchRoute("/ITEM-a.json.JSON").variables["id"]);
}

TEST(UriTemplateSegmentTest, Ordering) {
  const UriSegmentTemplateLess less;
  auto t = [](const std::string& s) { return splitUriTemplate(s); };
  EXPECT_TRUE(less(t("{x}"), t("a{x}")));  // fewer parts first
  EXPECT_TRUE(less(t("abc"), t("{x}")));   // a literal before a variable
  EXPECT_FALSE(less(t("{x}"), t("{y}")));  // variables are equal whatever their names
  EXPECT_FALSE(less(t("{y}"), t("{x}")));
  EXPECT_FALSE(less(t("ABC"), t("abc")));  // literals without regard to case
  EXPECT_FALSE(less(t("abc"), t("ABC")));
  EXPECT_TRUE(less(t("ab"), t("abc")));
}

TEST(RoutingTreeTest, AVariableSegmentIsSharedBetweenRoutes) {
  RoutingNode root;
  RoutingNode* first = root.addRoute("/a/{x}");
  RoutingNode* second = root.addRoute("/a/{y}/b");
  second->setRouteId(5);
  EXPECT_EQ(first, root.addRoute("/a/{z}"));
  RouteMatch match = root.matchRoute("/a/1/b");
  ASSERT_EQ(second, match.node);
  EXPECT_EQ((Variables{{"x", "1"}}), match.variables);
  EXPECT_EQ(&root, root.addRoute(""));
}

TEST(RoutingTreeTest, LiteralChildrenAreTriedBeforeVariables) {
  RoutingNode root;
  root.addRoute("/r/{id}")->setRouteId(1);
  root.addRoute("/r/new")->setRouteId(2);
  EXPECT_EQ(2, root.matchRoute("/r/NEW").node->routeId());
  EXPECT_EQ(1, root.matchRoute("/r/old").node->routeId());
}

TEST(RoutingTreeTest, EarlierSegmentsKeepTheirValues) {
  RoutingNode root;
  root.addRoute("/{x}/{x}")->setRouteId(1);
  root.addRoute("/p/{n}-{n}")->setRouteId(2);
  EXPECT_EQ((Variables{{"x", "first"}}), root.matchRoute("/first/second").variables);
  // Within one segment the later part wins.
  EXPECT_EQ((Variables{{"n", "c"}}), root.matchRoute("/p/a-b-c").variables);
}

TEST(RoutingTreeTest, RemovingRoutes) {
  RoutingNode root;
  root.addRoute("/resource")->setRouteId(1);
  root.addRoute("/resource/{resourceID}")->setRouteId(2);
  root.addRoute("/x/y/z");
  EXPECT_FALSE(root.removeRoute(""));
  EXPECT_FALSE(root.removeRoute("/x/y"));          // not the end of a route
  EXPECT_FALSE(root.removeRoute("/resource/id"));  // a literal is not the variable's key
  EXPECT_FALSE(root.removeRoute("/nowhere"));
  EXPECT_EQ(2u, root.childCount());

  EXPECT_TRUE(root.removeRoute("/x/y/z"));
  EXPECT_EQ(1u, root.childCount());  // the branch is pruned
  EXPECT_FALSE(root.removeRoute("/x/y/z"));

  EXPECT_TRUE(root.removeRoute("/resource/{other}"));
  EXPECT_EQ(1, root.matchRoute("/resource").node->routeId());
  EXPECT_EQ(nullptr, root.matchRoute("/resource/abc").node);
  EXPECT_TRUE(root.removeRoute("/RESOURCE"));
  EXPECT_EQ(0u, root.childCount());
}

}  // namespace
