/*
 * Expands URI templates against a shared table of variables and compares the whole result, or the
 * whole error message when a template is malformed. The tables are the working description of the
 * syntax: an expression in braces may start with an operator, lists names separated by commas, and
 * each name may carry a modifier or a default. Further tests check that values are inserted
 * without escaping and that copies of a template stay independent.
 */
#include "xib/Util/URITemplate.h"

#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Xib::Controller::URITemplate;

// "empty" holds one empty string and "none" holds no value at all. Both are defined, which sets
// them apart from a missing name: "{none=dflt}" expands to nothing, while "{?undef=7}" uses its
// default.
const URITemplate::Variables kVars = {
    {"x", {"1024"}}, {"empty", {""}},       {"list", {"red", "green", "blue"}},
    {"none", {}},    {"path", {"a/b?c&d"}}, {"pair", {"", "second"}},
};

// Builds a new template for each call, so a parse error and an expansion error both surface here.
std::string expand(const std::string& text, const URITemplate::Variables& vars = kVars) {
  return URITemplate(text).expand(vars);
}

TEST(URITemplate, ExpandsEachOperatorAndModifier) {
  struct Case {
    std::string in;
    std::string out;
  };
  // An operator is written only if something follows it, so "{/undef}" gives nothing. A default is
  // inserted without its name, as in "?7&x=1024". Empty values are dropped from a plain list, but
  // ";" and "?" still write the name, as in ";x=1024;empty". A brace that is never closed is
  // ordinary text.
  const Case cases[] = {
      {"{x,undef}", "1024"},
      {"{+x}", "1024"},
      {"{x}", "1024"},
      {"{;x,empty}", ";x=1024;empty"},
      {"{?x,empty}", "?x=1024&empty"},
      {"{list}", "red,green,blue"},
      {"{list*}", "red,green,blue"},
      {"{list+}", "list.red,list.green,list.blue"},
      {"{.list*}", ".red.green.blue"},
      {"{/list*}", "/red/green/blue"},
      {"{;list}", ";red,green,blue"},
      {"{;list+}", ";list=red;list=green;list=blue"},
      {"{?list}", "?list=red,green,blue"},
      {"{?list*}", "?red&green&blue"},
      {"{?list+}", "?list=red&list=green&list=blue"},
      {"{?undef=7,x}", "?7&x=1024"},
      {"{/undef}", ""},
      {"{.list}", ".red,green,blue"},
      {"{/list+}", "/list.red/list.green/list.blue"},
      {"{.list+}", ".list.red.list.green.list.blue"},
      {"{+list*}", "red,green,blue"},
      {"{x*}", "1024"},
      {"{;undef=d-1.x_~}", ";d-1.x_~"},
      {"{?undef=}", ""},
      {"{none,x}", "1024"},
      {"{none=dflt}", ""},
      {"{;empty}", ";empty"},
      {"{empty,x}", "1024"},
      {"{pair}", "second"},
      {"{pair*}", "second"},
      {"{?pair}", "?pair=second"},
      {"{a,}", ""},
      {"{x,}", "1024"},
      {"{/x,list*}", "/1024/red/green/blue"},
      {"/path{?a,b}", "/path"},
      {"no braces", "no braces"},
      {"open { only", "open { only"},
      {"a}b{x}c}", "a}b1024c}"},
      {"a{x}b{x", "a1024b{x"},
      {"{x}{x}", "10241024"},
      {"{x}-{x}-", "1024-1024-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.in), c.out) << c.in;
  }
}

TEST(URITemplate, ValuesAreCopiedUnescaped) {
  for (const std::string op : {"", "+", ".", "/", ";", "?"}) {
    // Searches instead of comparing, because some operators add a sign or the name in front, such
    // as "?path=".
    const std::string out = expand("{" + op + "path}");
    EXPECT_NE(out.find("a/b?c&d"), std::string::npos) << op << " gave " << out;
  }
  EXPECT_EQ(expand("a{x}b{y", {{"x", {"1"}}}), "a1b{y");
  EXPECT_EQ(expand("/path{?a,b}", {}), "/path");
}

TEST(URITemplate, MalformedExpressionsReportTemplateOffsetAndReason) {
  struct Case {
    std::string in;
    std::size_t offset;
    std::string reason;
  };
  const std::string empty = "Empty expression or expression with operator only.";
  const std::string name = "Failed to parse template variable name.";
  const std::string malformed = "Malformed expression.";
  // Offsets count from 0 in the whole template, not in the expression: in "{x} ok {y%20}" the
  // percent sign is at 9. For an expression with an operator only, the offset is that of the
  // operator, 1 in "{?}".
  const Case cases[] = {
      {"{}", 1, empty},
      {"{?}", 1, empty},
      {"ab{+}", 3, empty},
      {"{a,,b}", 3, name},
      {"{,a}", 1, name},
      {"{#x}", 1, name},
      {"{&x}", 1, name},
      {"{-x}", 1, name},
      {"{ x}", 1, name},
      {"{?x, y}", 4, name},
      {"{a b}", 2, malformed},
      {"{a.b}", 2, malformed},
      {"{x=a/b}", 4, malformed},
      {"{x*+}", 3, malformed},
      {"{a:3}", 2, malformed},
      {"{a{b}", 2, malformed},
      {"{x} ok {y%20}", 9, malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      expand(c.in);
      ADD_FAILURE() << "no exception";
    } catch (const Xib::Util::Exception& e) {
      // For "{a b}" the message reads "{a b}:2: Malformed expression."
      EXPECT_EQ(std::string(e.what()), c.in + ":" + std::to_string(c.offset) + ": " + c.reason);
      EXPECT_STREQ(e.debug_info(), "[Utils\\URITemplate:186]");
    }
  }
}

TEST(URITemplate, CopiesShareTheTemplate) {
  URITemplate a("{x}");
  URITemplate b(a);
  URITemplate c("{list}");
  c = a;
  // Replacing a after it was copied must change neither b nor c.
  a = URITemplate("other");
  EXPECT_EQ(b.expand(kVars), "1024");
  EXPECT_EQ(c.expand(kVars), "1024");
  EXPECT_EQ(a.expand(kVars), "other");
}

}  // namespace
