// Entry points read from a service's presentation: method and class defaults, variables and
// their shared values, URL expansion and its fallback.
#include "xib/Provision/EntryPoint.h"

#include "MetaTestUtil.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Xib::Provision::EntryPoint;
using Xib::Provision::EntryPointVariable;
using Strings = std::vector<std::string>;

// The first entry point of a one-service package whose entry holds `attributes` and `body`.
EntryPoint entryPoint(std::string attributes, const std::string& body = "") {
  // Escapes the '&' characters so that the text stays well-formed inside an XML attribute. The
  // search resumes at `at + 1`, past the '&' that "&amp;" itself starts with; resuming at `at`
  // would find that one again and never end. A text that already held an entity would be escaped
  // twice, so cases pass plain characters.
  for (std::size_t at = attributes.find('&'); at != std::string::npos;
       at = attributes.find('&', at + 1))
    attributes.replace(at, 1, "&amp;");
  Xib::Meta::PackageInfo package(metatest::descriptor(
      "<name>App</name><service id='s'><presentation><entry-points><entry " + attributes + ">" +
          body + "</entry></entry-points></presentation></service>",
      "version='1.1'"));
  Xib::Util::SharedList<Xib::Meta::EntryPoint> entries =
      package.rootService().presentation().entryPoints();
  EXPECT_FALSE(entries.empty());
  return EntryPoint(*entries.begin());
}

// Writes the map key next to the variable's own name, in map order, so one string comparison
// checks both the order and that key and name agree.
std::string names(const EntryPoint::Variables& variables) {
  std::string out;
  for (const auto& v : variables) out += v.first + "=" + v.second.getName() + ";";
  return out;
}

// A missing method reads as GET and a missing class as empty, while a given method keeps its
// letter case ("post" stays "post"). The enter action is needed for "action" and
// "multi-step-login" only among these classes, and "Action" shows that the comparison respects
// case.
TEST(EntryPoint, MethodAndClassFromDescriptor) {
  struct Case {
    std::string attributes, method, entryClass;
    bool enterAction;
  } cases[] = {
      {"dst='/'", "GET", "", false},
      {"dst='/' method='POST' class='login'", "POST", "login", false},
      {"dst='/' method='post' class='action'", "post", "action", true},
      {"dst='/' class='multi-step-login'", "GET", "multi-step-login", true},
      {"dst='/' class='Action'", "GET", "Action", false},
      {"dst='/' class='frontpage'", "GET", "frontpage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EntryPoint e = entryPoint(c.attributes);
    EXPECT_EQ(c.method, e.getRequestMethod());
    EXPECT_EQ(c.entryClass, e.getEntryClass());
    EXPECT_EQ(c.enterAction, e.requiresEnterAction());
  }
}

TEST(EntryPoint, DefaultsAndSharing) {
  EntryPoint empty;
  // An entry point made without a descriptor has an empty method; GET appears only when an entry
  // is read from a presentation.
  EXPECT_EQ("", empty.getRequestMethod());
  EXPECT_EQ("", empty.getEntryClass());
  EXPECT_TRUE(empty.getVariables().empty());
  EXPECT_EQ("", empty.getURL());
  EXPECT_FALSE(empty.requiresEnterAction());
  EXPECT_EQ("Not implemented.", metatest::messageOf([&] { empty.enter(); }));

  EntryPoint copy(empty);
  copy.setEntryClass("action");
  EXPECT_EQ("action", empty.getEntryClass()) << "copies share one record";
  EXPECT_TRUE(empty.requiresEnterAction());

  EntryPointVariable unnamed;
  EXPECT_EQ("undefined", unnamed.getName());
  unnamed.resetValues();
  EXPECT_TRUE(unnamed.getValues().empty());
  // `alias` is a second handle on the same variable, so the changes made through it are read back
  // through `unnamed`. Setting {"x", "x"} keeps the duplicate and appending adds at the end,
  // giving x, x, y.
  EntryPointVariable alias = unnamed;
  alias.setValues({"x", "x"});
  alias.appendValue("y");
  alias.setVariableClass("locale");
  EXPECT_EQ((Strings{"x", "x", "y"}), unnamed.getValues());
  EXPECT_EQ("locale", unnamed.getVariableClass());
  alias.resetValues();
  EXPECT_TRUE(unnamed.getValues().empty());
}

TEST(EntryPoint, VariablesFromParameters) {
  EntryPoint e = entryPoint("dst='/a{?user,lang,none}'",
                            "<variable name='lang'>a</variable>"
                            "<variable name='user' class='login' value-of-setting='admin'/>"
                            "<variable name='lang'>b</variable>"
                            "<variable name='lang'></variable>"
                            "<variable name='Lang'>c</variable>"
                            "<variable name='user_x'>d</variable>");
  EntryPoint::Variables vars = e.getVariables();
  // Byte order: capitals first, a name before a longer one that begins with it.
  EXPECT_EQ("Lang=Lang;lang=lang;user=user;user_x=user_x;", names(vars));
  // Three elements named "lang" become one variable: "a" and "b" are collected in document order,
  // and the empty third element adds no value, not even an empty string.
  EXPECT_EQ((Strings{"a", "b"}), vars["lang"].getValues());
  EXPECT_TRUE(vars["user"].getValues().empty());
  EXPECT_EQ("", vars["user"].getVariableClass()) << "the descriptor's class is not read";
  // `user` has no values and `none` has no variable, so the template drops both, and the '?' goes
  // in front of the first name that remains. The two values of `lang` are joined by a comma under
  // one name.
  EXPECT_EQ("/a?lang=a,b", e.getURL());

  // The returned map is a copy; its handles share the stored variables.
  vars.erase("Lang");
  EXPECT_EQ(4u, e.getVariables().size());
  EntryPointVariable earlier = e.getVariables().at("user");
  e.updateVariableValues("user", {"root", "admin"});
  EXPECT_EQ((Strings{"root", "admin"}), earlier.getValues());
  // The order of the query follows the template, not the map, where "lang" sorts before "user".
  EXPECT_EQ("/a?user=root,admin&lang=a,b", e.getURL());

  // "none" stands in the template but was never declared, and "USER" differs from a declared name
  // only by case. Had "none" been added, the URL would end in "&none=z".
  e.updateVariableValues("none", {"z"});
  e.updateVariableValues("USER", {"z"});
  EXPECT_EQ(4u, e.getVariables().size()) << "unknown names add nothing";
  EXPECT_EQ("/a?user=root,admin&lang=a,b", e.getURL());
}

// The search part starts at the first '?', so the second one in "x=1?y" goes with it, while a '#'
// part stays. `{+base}` keeps ':' and '/' unescaped, and `{/missing}` vanishes together with its
// slash. A template that cannot be parsed comes back whole: in "/bad{a b}?q={user}" even the valid
// `{user}` is left as written, yet the cut at '?' still applies.
TEST(EntryPoint, URLExpansionAndSearchPart) {
  struct Case {
    std::string dst, url, withoutSearch;
  } cases[] = {
      {"/login.php?user={user}&x=1?y", "/login.php?user=admin&x=1?y", "/login.php"},
      {"/index.php#top", "/index.php#top", "/index.php#top"},
      {"{+base}/adm", "http://h/app/adm", "http://h/app/adm"},
      {"/broken{user", "/broken{user", "/broken{user"},
      {"/bad{a b}?q={user}", "/bad{a b}?q={user}", "/bad{a b}"},
      {"/empty{}", "/empty{}", "/empty{}"},
      {"/none{/missing}", "/none", "/none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dst);
    EntryPoint e = entryPoint("dst='" + c.dst + "'",
                              "<variable name='user'>admin</variable>"
                              "<variable name='base'>http://h/app</variable>");
    EXPECT_EQ(c.url, e.getURL());
    EXPECT_EQ(c.withoutSearch, e.getURLWithoutSearchPart());
  }
}

}  // namespace
