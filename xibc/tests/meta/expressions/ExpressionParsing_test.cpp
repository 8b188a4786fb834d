/*
 * Checks the path from requirement text to an expression tree. There are two grammars: declaration
 * lists, read by parseRCLExpression, and boolean expressions, read by parseRDLExpression. Both
 * parse the text first and then build nodes whose value types come from the TypeLibrary entry for
 * the given resource type. Syntax errors and unknown attributes end in a ParsingException, an
 * unknown resource type in a TypeLibraryException. The last tests cover size limits and parsing on
 * several threads.
 */
#include "xib/Meta/ExpressionParsing.h"

#include "meta/expressions/RCDeclaration.h"
#include "meta/expressions/RequirementParsers.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/GroupNode.h"
#include "xib/Meta/ParsingException.h"
#include "xib/Meta/TypeLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Xib::Meta;

const std::string& env() { return Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE; }

// The declarations of a declaration-list text, one text form each, or "<fails at N>".
std::string declarationsOf(const std::string& text) {
  RCLParser parser;
  // The parser keeps the declarations it read, so they are fetched from it only after a hit. On a
  // miss, stop is the zero-based byte offset at which parsing ended.
  ParseOutcome outcome = parser.parse(text);
  if (!outcome.hit) return "<fails at " + std::to_string(outcome.stop) + ">";
  return RCDeclarationList(parser.declarations()).toString();
}

TEST(RequirementGrammarTest, DeclarationLists) {
  const struct {
    // Names and values may be empty, so "" is one nameless declaration and "memory," is two. The
    // arrow needs at least two alternatives: "os.type -> linux" stops at 8, where "->" begins.
    // Quoted values are trimmed, and their escapes are checked but kept as written. A non-ASCII
    // byte ends a name, hence offset 3 for "mem" followed by such a byte.
    const char* text;
    const char* expected;
  } cases[] = {
      {"", " {ANY}"},
      {"memory", "memory {ANY}"},
      {"memory, os.type", "memory {ANY},\nos.type {ANY}"},
      {"os.type = linux", "os.type = linux"},
      {"os.type = [linux]", "os.type = linux"},
      {"os.type = [linux, windows]", "os.type = [linux, windows]"},
      {"os.type -> linux | windows", "os.type -> linux | windows"},
      {"os.type -> linux", "<fails at 8>"},
      {"os.type =", "os.type = "},
      {"os.type = \" x y \"", "os.type = x y"},
      {"os.type = \"a\\\"b\"", "os.type = a\\\"b"},
      {"os.type = \"\\x7F\\101\\q\"", "os.type = \\x7F\\101\\q"},
      // The parse stops at the opening quote of a value that is not closed properly.
      {"os.type = \"\\x80\"", "<fails at 10>"},
      {"os.type = \"\\x\"", "<fails at 10>"},
      {"os.type = \"open", "<fails at 10>"},
      {"memory,", "memory {ANY},\n {ANY}"},
      {"os type = red hat", "os type = red hat"},
      {" memory \t,\nos.type ", "memory {ANY},\nos.type {ANY}"},
      {"a = [x, y", "<fails at 4>"},
      {"a = b = c", "<fails at 6>"},
      {"mem\xc3\xa9", "<fails at 3>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, declarationsOf(c.text)) << c.text;
}

TEST(RequirementGrammarTest, BooleanExpressionShapes) {
  const struct {
    // The tree text is name, comparison code and value, then the operator code and the right side.
    // A composite adds no parentheses of its own, so "a0 b1 c" reads the same for either nesting;
    // TypesComeFromTheLibrary below checks the nodes themselves for the comma case. An empty value
    // as in "memory ==" prints as nothing, not as "ANY".
    const char* text;
    const char* tree;
  } cases[] = {
      // AND 0, OR 1, NOT 2; comparisons 0 < 1 <= 2 > 3 >= 4 == 5 != 6 |=.
      {"memory >= 512", "memory3512"},
      {"memory <= 5", "memory15"},
      {"memory < 5", "memory05"},
      {"memory > 5", "memory25"},
      {"memory != 5", "memory55"},
      {"memory |= 5", "memory65"},
      {"os.type==a | os.type==b, memory==1", "os.type4a1 os.type4b0 memory41"},
      {"os.type==a & os.type==b | memory==1", "os.type4a0 os.type4b1 memory41"},
      {"os.type==a | os.type==b & memory==1", "os.type4a1 os.type4b0 memory41"},
      {"!(os.type==a | os.type==b)", "2 (os.type4a1 os.type4b)"},
      {"!os.type==a", "2 os.type4a"},
      {"(os.type==a)", "(os.type4a)"},
      {"memory ==", "memory4"},
      {"os.type == \" red hat \"", "os.type4red hat"},
  };
  for (const auto& c : cases) {
    // The parse functions return a raw pointer that the caller owns.
    std::unique_ptr<Node> model(parseRDLExpression(env(), c.text));
    EXPECT_EQ(c.tree, model->toString()) << c.text;
  }
}

std::string failureOf(const std::string& text, bool boolean = true) {
  try {
    std::unique_ptr<Node> model(boolean ? parseRDLExpression(env(), text)
                                        : parseRCLExpression(env(), text));
  } catch (const ParsingException& e) {
    // Only ParsingException is turned into text. A TypeLibraryException, raised for an unknown
    // resource type, passes through to the test.
    return e.what();
  }
  return "<parsed>";
}

TEST(RequirementGrammarTest, BooleanExpressionFailures) {
  // The message ends with the text left over where parsing stopped. Here "memory <" is complete
  // with an empty value, so "= 5" remains.
  EXPECT_EQ("Parsing failed: = 5", failureOf("memory < = 5"));
  // A comma joins terms only at the top level, not inside parentheses, so nothing is consumed.
  EXPECT_EQ("Parsing failed: (memory==1, memory==2)", failureOf("(memory==1, memory==2)"));
  // A bare name lacks its comparison although the text is used up, which leaves an empty
  // remainder.
  EXPECT_EQ("Parsing failed: ", failureOf("memory"));
  // After "|" another comparison is expected. Since "y" has no operator, the parser goes back to
  // before the bar.
  EXPECT_EQ("Parsing failed: |y", failureOf("memory == x|y"));
  EXPECT_EQ("Parsing failed: !!memory==1", failureOf("!!memory==1"));
  EXPECT_EQ("Parsing failed: -> linux", failureOf("os.type -> linux", false));
  // "== 1" alone compares the empty attribute, which the type library does not know.
  EXPECT_EQ("Problem(s) occurred while building expression model", failureOf("== 1"));
}

TEST(ExpressionModelBuildingTest, TypesComeFromTheLibrary) {
  std::unique_ptr<Node> model(
      parseRDLExpression(env(), "os.type == linux | os.type == windows, memory > 256"));
  // The comma binds more loosely than "|", so the root is the AND and the whole disjunction
  // becomes its left operand.
  auto* conjunction = dynamic_cast<CompositeNode*>(model.get());
  ASSERT_NE(nullptr, conjunction);
  EXPECT_EQ(CompositeNode::AND, conjunction->logicalOperator());
  auto* disjunction = dynamic_cast<const CompositeNode*>(conjunction->left());
  ASSERT_NE(nullptr, disjunction);
  EXPECT_EQ(CompositeNode::OR, disjunction->logicalOperator());
  EXPECT_EQ("string", dynamic_cast<const ExpressionNode&>(*disjunction->left()).valueType());
  EXPECT_EQ("string", dynamic_cast<const ExpressionNode&>(*disjunction->right()).valueType());
  const auto& memory = dynamic_cast<const ExpressionNode&>(*conjunction->right());
  // The text does not state a type; "integer" is what the library registers for memory.
  EXPECT_EQ("integer", memory.valueType());
  EXPECT_EQ(ExpressionNode::GREATER, memory.comparisonOperator());
  EXPECT_EQ("256", *memory.value());

  std::unique_ptr<Node> negated(parseRDLExpression(env(), "!(php.safe_mode == true)"));
  auto* negation = dynamic_cast<CompositeNode*>(negated.get());
  ASSERT_NE(nullptr, negation);
  EXPECT_EQ(CompositeNode::NOT, negation->logicalOperator());
  EXPECT_EQ(nullptr, negation->left());
  // The parentheses in the text survive as a GroupNode between the negation and its comparison.
  auto* group = dynamic_cast<const GroupNode*>(negation->right());
  ASSERT_NE(nullptr, group);
  EXPECT_EQ("boolean", dynamic_cast<const ExpressionNode&>(group->child()).valueType());

  std::unique_ptr<Node> floats(parseRDLExpression(env(), "test.attribute.float < 1.5"));
  EXPECT_EQ("float", dynamic_cast<ExpressionNode&>(*floats).valueType());
}

TEST(ExpressionModelBuildingTest, DeclarationListModels) {
  const struct {
    // Both forms with several values become a group of comparisons joined by OR (1). They differ
    // in the comparison: "->" uses |= (6) and "= [...]" uses == (4). Separate declarations are
    // joined by AND (0), and one without a value compares with "ANY".
    const char* text;
    const char* tree;
  } cases[] = {
      {"os.type -> linux | windows", "(os.type6linux1 os.type6windows)"},
      {"memory, php.extensions = [gd, mysql]",
       "memory4ANY0 (php.extensions4gd1 php.extensions4mysql)"},
      {"os.type = linux", "os.type4linux"},
      {"memory, disk.space, os.type", "memory4ANY0 disk.space4ANY0 os.type4ANY"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Node> model(parseRCLExpression(env(), c.text));
    EXPECT_EQ(c.tree, model->toString()) << c.text;
  }
  std::unique_ptr<Node> model(parseRCLExpression(env(), "memory = 5"));
  EXPECT_EQ("integer", dynamic_cast<ExpressionNode&>(*model).valueType());
  // The value check accepts anything.
  std::unique_ptr<Node> lots(parseRDLExpression(env(), "memory >= lots"));
  EXPECT_EQ("memory3lots", lots->toString());
}

TEST(ExpressionModelBuildingTest, ProblemsAreCollected) {
  for (bool boolean : {true, false}) {
    try {
      std::unique_ptr<Node> model(
          boolean ? parseRDLExpression(env(), "Memory == 1 & memory == 2 | cpu == 3")
                  : parseRCLExpression(env(), "Memory, memory, cpu = 3"));
      FAIL() << "parsed";
    } catch (const ParsingException& e) {
      EXPECT_STREQ("Problem(s) occurred while building expression model", e.what());
      // An unknown attribute does not stop the building, so both bad names are reported in text
      // order. The lower-case memory between them is found, which shows that names are
      // case-sensitive.
      ASSERT_EQ(2u, e.problems().size());
      EXPECT_STREQ("No registered attribute with id='Memory' found", e.problems()[0]->what());
      EXPECT_STREQ("No registered attribute with id='cpu' found", e.problems()[1]->what());
      ParsingException copy(e);
      // This compares pointers: a copied exception refers to the same problem objects.
      EXPECT_EQ(e.problems()[1], copy.problems()[1]);
    }
  }
  try {
    // Empty text is valid syntax for one declaration with an empty name, so the failure comes from
    // the attribute lookup.
    std::unique_ptr<Node> model(parseRCLExpression(env(), ""));
    FAIL() << "parsed";
  } catch (const ParsingException& e) {
    ASSERT_EQ(1u, e.problems().size());
    EXPECT_STREQ("No registered attribute with id='' found", e.problems()[0]->what());
  }
}

TEST(ExpressionModelBuildingTest, ResourceTypeIsCheckedAfterTheText) {
  try {
    std::unique_ptr<Node> model(parseRDLExpression("xib.nothing", "memory == 1"));
    FAIL() << "parsed";
  } catch (const ParsingException&) {
    // This handler stands first, so it would also catch a TypeLibraryException if that class
    // derived from ParsingException.
    FAIL() << "ParsingException";
  } catch (const TypeLibrary::TypeLibraryException& e) {
    EXPECT_STREQ("No registered resource type with id='xib.nothing' found", e.what());
  }
  EXPECT_THROW(parseRCLExpression("", "memory"), TypeLibrary::TypeLibraryException);
  try {
    std::unique_ptr<Node> model(parseRDLExpression("xib.nothing", "memory =="));
  } catch (const TypeLibrary::TypeLibraryException&) {
  }
  // Both the text and the resource type are bad here. Getting the ParsingException proves that the
  // text is checked first.
  EXPECT_THROW(parseRDLExpression("xib.nothing", "memory < = 1"), ParsingException);
}

TEST(TypeLibraryTest, Lookups) {
  TypeLibrary library;
  const TypeLibrary::ResourceType& type = library.getResourceType("xib.environment");
  // The count and the first and last ids below pin the registered set and its order, so adding an
  // attribute means updating them.
  EXPECT_EQ(13u, type.attributes().size());
  EXPECT_EQ("integer", type.getAttribute("memory").type());
  EXPECT_EQ("boolean", type.getAttribute("php.safe_mode").type());
  EXPECT_EQ("float", type.getAttribute("test.attribute.float").type());
  EXPECT_EQ("string", type.getAttribute("os.type").type());
  EXPECT_EQ("engines", type.attributes().front().id());
  EXPECT_EQ("test.attribute.boolean", type.attributes().back().id());
  try {
    type.getAttribute("");
    FAIL();
  } catch (const TypeLibrary::TypeLibraryException& e) {
    EXPECT_STREQ("No registered attribute with id='' found", e.what());
  }
  EXPECT_THROW(type.getAttribute("Memory"), TypeLibrary::TypeLibraryException);
  // Ids must match exactly: neither case nor a trailing space is forgiven.
  for (const char* id : {"", "XIB.environment", "xib.environment "}) {
    try {
      library.getResourceType(id);
      FAIL() << id;
    } catch (const TypeLibrary::TypeLibraryException& e) {
      EXPECT_EQ("No registered resource type with id='" + std::string(id) + "' found", e.what());
    }
  }
}

std::string repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Texts shaped to exhaust a recursive parser or a recursive tree are refused, never crash.
TEST(RequirementGrammarTest, HugeNestingIsRefused) {
  const size_t deep = 100000;
  // Parentheses and negations nest in the text itself, while the chain of "&" and the list are
  // flat text that would make a very deep tree. That is why nesting and the number of terms are
  // limited separately.
  const std::string nested = repeat("(", deep) + "memory==1" + repeat(")", deep);
  const std::string negated = repeat("!(", deep) + "memory==1" + repeat(")", deep);
  const std::string chain = "memory==1" + repeat(" & memory==1", deep);
  const std::string list = "memory" + repeat(", memory", deep);
  for (const std::string* text : {&nested, &negated, &chain}) {
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this prefix.
    EXPECT_EQ(0u, failureOf(*text).rfind("Parsing failed: ", 0));
  }
  EXPECT_EQ(0u, failureOf(list, false).rfind("Parsing failed: ", 0));
  // Exactly kMaxNesting parentheses are accepted; the remainder starts at the first one beyond the
  // limit.
  EXPECT_EQ("Parsing failed: " + nested.substr(kMaxNesting), failureOf(nested));

  // Up to the limits the texts still parse.
  const std::string fits = repeat("(", kMaxNesting) + "memory==1" + repeat(")", kMaxNesting);
  std::unique_ptr<Node> model(parseRDLExpression(env(), fits));
  // Parentheses around parentheses make one group.
  EXPECT_EQ("(memory41)", model->toString());
  // The leading comparison plus kMaxTerms - 1 repetitions makes exactly kMaxTerms terms, the
  // largest number allowed.
  std::unique_ptr<Node> longChain(
      parseRDLExpression(env(), "memory==1" + repeat(" | memory==1", kMaxTerms - 1)));
  EXPECT_NE(nullptr, longChain);
  std::unique_ptr<Node> longList(
      parseRCLExpression(env(), "memory" + repeat(",memory", kMaxTerms - 1)));
  EXPECT_NE(nullptr, longList);
  // Parentheses inside quoted values do not count.
  std::unique_ptr<Node> quoted(
      parseRDLExpression(env(), "os.type == \"" + repeat("(", 1000) + "\""));
  EXPECT_NE(nullptr, quoted);
}

TEST(RequirementGrammarTest, ParsesOnManyThreads) {
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed. Growing it during the run would move the elements.
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    threads.emplace_back([i, &results] {
      for (int round = 0; round < 50; ++round) {
        std::unique_ptr<Node> a(
            parseRDLExpression(env(), "memory > " + std::to_string(i) + " & !(os.type == linux)"));
        std::unique_ptr<Node> b(parseRCLExpression(env(), "os.type -> a | b, memory"));
        results[i] = a->toString() + " " + b->toString();
      }
    });
  }
  // Joining comes before the results are read, and a std::thread destroyed while still joinable
  // would terminate the program.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    // For i = 3 the first tree reads "memory230 2 (os.type4linux)": comparison 2 (>), value 3, AND
    // 0, then NOT 2 and its group. Text from another thread's input would show up as a wrong
    // number.
    EXPECT_EQ(
        "memory2" + std::to_string(i) + "0 2 (os.type4linux) (os.type6a1 os.type6b)0 memory4ANY",
        results[i]);
  }
}

}  // namespace
