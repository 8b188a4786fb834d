// Update conditions evaluated against an installed version: vercmp comparisons, the rewrite
// of comparisons, XPath results judged as predicates, and conditions that cannot match.
#include "xib/Controller/UpgradeMatcher.h"

#include "MetaTestUtil.h"
#include "xib/Controller/Vercmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Xib::Controller::UpgradeMatcher;

// One installed version and release, a condition, and whether it should match.
struct MatchCase {
  const char* version;
  const char* release;
  const char* condition;
  bool expected;
};

// A condition that cannot be evaluated counts as no match and raises nothing: a wrong number of
// arguments, an unknown function, a missing operand and an empty text all give false.
TEST(UpgradeMatcherTest, ConditionTable) {
  const MatchCase cases[] = {
      {"1.5", "2", "version >= '1.0'", true},
      {"1.5", "2", "version >= '2.0'", false},
      {"1.5", "2", "/application/release > 1", true},
      {"1.5", "2", "/application/version >= \"1.5\"", true},
      // Numeric parts compare as numbers, not as text.
      {"1.10", "1", "version > '1.9'", true},
      {"1.10", "1", "version < '1.2'", false},
      // Bounds are inclusive at both ends.
      {"1.2", "1", "version >= '1.2' and version <= '1.10'", true},
      {"1.10", "1", "version >= '1.2' and version <= '1.10'", true},
      {"1.11", "1", "version >= '1.2' and version <= '1.10'", false},
      {"1.1", "1", "version >= '1.2' and version <= '1.10'", false},
      {"1.9", "3", "version = '1.9' and release < 4", true},
      // "!=" is a plain string comparison.
      {"1.0", "1", "version != '1.0'", false},
      {"1.0", "1", "version != '1'", true},
      // A hyphen cuts the value: the rest does not parse.
      {"1.0", "1", "version = '1.0-1'", false},
      // A non-empty node set matches; a plain number never does.
      {"1.0", "1", "version", true},
      {"1.0", "1", "1", false},
      {"1.0", "1", "vercmp(version)", false},
      {"1.0", "1", "vercmp(version, '1', '2')", false},
      {"1.0", "1", "nosuchfunction(version)", false},
      {"1.0", "1", "version >=", false},
      {"1.0", "1", "", false},
      // Markup in the installed texts stays text.
      {"1.0&amp;", "1", "version = '1.0&amp;'", false},
      {"<x/>", "1", "version = '<x/>'", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "-" + c.release + ": " + c.condition);
    EXPECT_EQ(c.expected, UpgradeMatcher(c.version, c.release).matches(c.condition));
  }
}

// A comparison with a quoted value becomes a vercmp call compared with 0, since XPath alone would
// compare numbers or plain text. The "/application/" in front is dropped and the quotes become
// double. In the last case the value ends at the hyphen and the leftover "-1'" has an unbalanced
// quote, which is why that condition is false in the table above.
TEST(UpgradeMatcherTest, RewriteTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"version >= '2.0'", "(vercmp(version, \"2.0\")>= 0)"},
      {"/application/release>1", "(vercmp(release, \"1\")> 0)"},
      {"version != '1'", "version != '1'"},
      {"version = '1.0-1'", "(vercmp(version, \"1.0\")= 0)-1'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, UpgradeMatcher::rewriteCondition(c.first));
}

TEST(UpgradeMatcherTest, LatestOfTheMatchingVersions) {
  const std::vector<std::pair<std::string, std::string>> installed = {
      {"1.2", "1"}, {"1.10", "1"}, {"1.9", "3"}};
  // Holds "version-release" strings, the form in which vercmp compares them below.
  std::vector<std::string> matching;
  for (const auto& v : installed) {
    if (UpgradeMatcher(v.first, v.second).matches("version >= '1.2'")) {
      matching.push_back(v.first + "-" + v.second);
    }
  }
  // Must hold before the result of max_element is dereferenced, which would be the end iterator
  // for an empty list.
  ASSERT_EQ(3u, matching.size());
  const auto latest = std::max_element(
      matching.begin(), matching.end(),
      [](const std::string& a, const std::string& b) { return Xib::Controller::vercmp(a, b) < 0; });
  // As plain text "1.9-3" would be the largest; vercmp compares 10 with 9 as numbers.
  EXPECT_EQ("1.10-1", *latest);
}

TEST(UpgradeMatcherTest, EmptyCopiedAndAssignedMatchers) {
  UpgradeMatcher empty;
  EXPECT_FALSE(empty.matches("version"));
  // A matcher without an installed version refuses even a condition that is true by itself.
  EXPECT_FALSE(empty.matches("true()"));
  UpgradeMatcher built("2.0", "1");
  UpgradeMatcher copy(built);
  empty = built;
  // Assigning an object to itself must leave it usable. The next line then replaces it, and the
  // copies made before must keep version 2.0.
  built = built;
  built = UpgradeMatcher("1.0", "1");
  EXPECT_TRUE(copy.matches("version = '2.0'"));
  EXPECT_TRUE(empty.matches("version = '2.0'"));
  EXPECT_TRUE(built.matches("version = '1.0'"));
  // Assigning an empty matcher must clear the old version, not keep it.
  empty = UpgradeMatcher();
  EXPECT_FALSE(empty.matches("version"));
  // An oversized condition is refused, not evaluated.
  EXPECT_FALSE(built.matches("version = '" + std::string(100000, '1') + "'"));
  // The version comparison is false here, so only "or true()" can make it match; that shows the
  // condition of about 1000 characters was really evaluated.
  EXPECT_TRUE(built.matches("version = '" + std::string(1000, '1') + "' or true()"));
}

TEST(UpgradeMatcherTest, AnyUpdateOfADescriptor) {
  // The patch asks for version 9 and the upgrade for anything below 2.0, written with &lt; because
  // the condition is an XML attribute.
  const Xib::Meta::PackageInfo package(metatest::descriptor(
      "<id>app-uid</id><name>app</name><version>2.0</version><release>1</release>"
      "<service id=\"svc\"><settings></settings></service>"
      "<patch match=\"version = '9'\"/><upgrade match=\"version &lt; '2.0'\"/>",
      "version=\"1.1\""));
  // Makes sure both updates were read, or the negative results below could come from an empty
  // list.
  ASSERT_EQ(2u, package.updates().size());
  // 1.5 fits the upgrade but not the patch, so one match is enough. 2.0 fits neither, as the bound
  // is strict.
  EXPECT_TRUE(anyUpdateMatches(UpgradeMatcher("1.5", "1"), package));
  EXPECT_FALSE(anyUpdateMatches(UpgradeMatcher("2.0", "1"), package));
  EXPECT_FALSE(anyUpdateMatches(UpgradeMatcher(), package));
}

}  // namespace
