#include "meta/expressions/RequirementParsers.h"

// GCC 12 cannot see that the character parsers read the character of a match only when one
// was stored: a failed match carries an empty boost::optional<char> that is copied along,
// never read (a known false positive inside Boost's headers, seen in the sanitizer build).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cctype>
#include <memory>
#include <utility>

namespace Xib {
namespace Meta {

namespace {

namespace sp = boost::spirit::classic;

// Raised by an action to refuse a text beyond the limits; `at` is where the refused part
// begins.
struct TooComplex {
  const char* at;
};

struct RCAttributeCreator {
  RCLParser* grammar;
  void operator()(const char* first, const char* last) const {
    std::string text(first, last);
    // Each alternative of a declaration matches the attribute again after a failed attempt.
    if (!grammar->attributeStack.empty() && grammar->attributeStack.back() == text) return;
    grammar->attributeStack.push_back(std::move(text));
  }
};

struct RCPrimitiveCreator {
  RCLParser* grammar;
  void operator()(const char* first, const char* last) const {
    grammar->pendingValues.emplace_back(first, last);
  }
};

struct RCDeclarationCreator {
  RCLParser* grammar;
  int kind;
  void operator()(const char* first, const char*) const {
    if (grammar->declarations_.size() >= kMaxTerms) throw TooComplex{first};
    std::string attribute;
    if (!grammar->attributeStack.empty()) {
      attribute = grammar->attributeStack.back();
      grammar->attributeStack.pop_back();
    }
    grammar->declarations_.emplace_back(kind, attribute, grammar->pendingValues);
    grammar->pendingValues.clear();
  }
};

struct ASTPrimitiveCreator {
  RDLParser* grammar;
  void operator()(const char* first, const char* last) const {
    grammar->tokenStack.emplace_back(first, last);
  }
};

std::string popBack(std::deque<std::string>& stack) {
  if (stack.empty()) return std::string();
  std::string text = std::move(stack.back());
  stack.pop_back();
  return text;
}

struct ASTExprNodeCreator {
  RDLParser* grammar;
  std::string op;
  void operator()(const char* first, const char*) const {
    if (++grammar->terms > kMaxTerms) throw TooComplex{first};
    std::string value = popBack(grammar->tokenStack);
    std::string attribute = popBack(grammar->tokenStack);
    std::unique_ptr<ASTNode> node(new ASTExpressionNode(op, attribute, value));
    grammar->nodeStack.push_back(node.get());
    node.release();
  }
};

struct ASTCompNodeCreator {
  RDLParser* grammar;
  std::string op;
  void operator()(const char*, const char*) const {
    std::deque<ASTNode*>& stack = grammar->nodeStack;
    // Both operands are there whenever this fires; the check keeps a broken stack harmless.
    if (stack.size() < 2) return;
    ASTNode* right = stack.back();
    ASTNode* left = stack[stack.size() - 2];
    std::unique_ptr<ASTNode> node(new ASTCompositeNode(op, left, right));
    stack.pop_back();
    stack.back() = node.release();
  }
};

struct ASTNotNodeCreator {
  RDLParser* grammar;
  void operator()(const char*, const char*) const {
    if (!grammar->nodeStack.empty()) grammar->nodeStack.back()->negated = true;
  }
};

struct ASTGroupNodeCreator {
  RDLParser* grammar;
  void operator()(const char*, const char*) const {
    if (!grammar->nodeStack.empty()) grammar->nodeStack.back()->grouped = true;
  }
};

// One character of a word: a letter or digit (the test of sp::alnum_p), "." or "_". A single
// character parser rather than an alternative of three: an alternative hands the failed
// match of each branch on to the next, a copy of an empty character value.
struct WordCharParser : sp::char_parser<WordCharParser> {
  using self_t = WordCharParser;
  bool test(char ch) const {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.' || ch == '_';
  }
};

// Letters, digits, "." and "_", possibly none.
inline auto word() { return *WordCharParser(); }

// The characters between the quotes: any character but the closing quote or a backslash, or an
// escape sequence. A backslash may be followed by any character; after "x" or "X" it needs one
// or two hexadecimal digits of a value up to 7F (octal digits need no check of their own:
// every character may follow a backslash).
inline auto hexEscape() {
  return sp::lexeme_d[(sp::range_p('0', '7') >> !sp::xdigit_p) |
                      ((sp::xdigit_p - sp::range_p('0', '7')) >> ~sp::eps_p(sp::xdigit_p))];
}
inline auto escapeSequence() {
  return sp::ch_p('\\') >>
         ((sp::chset_p("xX") >> hexEscape()) | (sp::anychar_p - sp::chset_p("xX")));
}
inline auto quotedContent() { return *((sp::anychar_p - sp::chset_p("\\\"")) | escapeSequence()); }

// The rules of one parse, built for the phrase scanner that sp::parse uses with sp::space_p and
// parsed from their start rule. The rules refer to each other by address, so a set is never
// copied. They are plain rules, not a grammar of the facility: its definition cache allocates
// shared helpers behind every parse and needs a lock per thread, none of which one parse uses.
using Rule = sp::rule<sp::phrase_scanner_t>;

struct RCLRules {
  Rule rclDeclarations, declaration, attributeName, valueList, alternatives, value, quotedValue,
      wordValue;

  explicit RCLRules(RCLParser* g) {
    rclDeclarations = declaration >> *(',' >> declaration) >> sp::end_p;
    declaration = (attributeName >> '=' >>
                   (valueList | value))[RCDeclarationCreator{g, RCDeclaration::EQUALS}] |
                  (attributeName >> "->" >>
                   alternatives)[RCDeclarationCreator{g, RCDeclaration::ALTERNATIVES}] |
                  attributeName[RCDeclarationCreator{g, RCDeclaration::ANY}];
    attributeName = word()[RCAttributeCreator{g}];
    valueList = '[' >> value >> *(',' >> value) >> ']';
    alternatives = value >> +('|' >> value);
    value = quotedValue | wordValue;
    quotedValue = '"' >> quotedContent()[RCPrimitiveCreator{g}] >> '"';
    wordValue = word()[RCPrimitiveCreator{g}];
  }
  RCLRules(const RCLRules&) = delete;
  RCLRules& operator=(const RCLRules&) = delete;
  const Rule& start() const { return rclDeclarations; }
};

struct RDLRules {
  Rule rdlExpression, orExpression, andExpression, unary, primary, comparison, attributeName, value,
      quotedValue, wordValue;

  explicit RDLRules(RDLParser* g) {
    rdlExpression =
        orExpression >> *((',' >> orExpression)[ASTCompNodeCreator{g, "&"}]) >> sp::end_p;
    orExpression = andExpression >> *(('|' >> andExpression)[ASTCompNodeCreator{g, "|"}]);
    andExpression = unary >> *(('&' >> unary)[ASTCompNodeCreator{g, "&"}]);
    unary = ('!' >> primary)[ASTNotNodeCreator{g}] | primary;
    primary = ('(' >> orExpression >> ')')[ASTGroupNodeCreator{g}] | comparison;
    comparison = attributeName >> ((sp::str_p("==") >> value)[ASTExprNodeCreator{g, "=="}] |
                                   (sp::str_p("!=") >> value)[ASTExprNodeCreator{g, "!="}] |
                                   (sp::str_p("|=") >> value)[ASTExprNodeCreator{g, "|="}] |
                                   (sp::str_p(">=") >> value)[ASTExprNodeCreator{g, ">="}] |
                                   (sp::ch_p('>') >> value)[ASTExprNodeCreator{g, ">"}] |
                                   (sp::str_p("<=") >> value)[ASTExprNodeCreator{g, "<="}] |
                                   (sp::ch_p('<') >> value)[ASTExprNodeCreator{g, "<"}]);
    attributeName = word()[ASTPrimitiveCreator{g}];
    value = quotedValue | wordValue;
    quotedValue = '"' >> quotedContent()[ASTPrimitiveCreator{g}] >> '"';
    wordValue = word()[ASTPrimitiveCreator{g}];
  }
  RDLRules(const RDLRules&) = delete;
  RDLRules& operator=(const RDLRules&) = delete;
  const Rule& start() const { return rdlExpression; }
};

// The offset of the first opening parenthesis (outside quoted values) that lies deeper than
// kMaxNesting, or npos. The recursive descent would need one stack level per parenthesis.
std::size_t tooDeep(const std::string& text) {
  std::size_t depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      if (++depth > kMaxNesting) return i;
    } else if (c == ')') {
      if (depth > 0) --depth;
    }
  }
  return std::string::npos;
}

template <typename Rules>
ParseOutcome run(const std::string& text, const Rules& rules) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  try {
    sp::parse_info<const char*> info = sp::parse(begin, end, rules.start(), sp::space_p);
    return ParseOutcome{info.hit && info.full, static_cast<std::size_t>(info.stop - begin)};
  } catch (const TooComplex& refused) {
    return ParseOutcome{false, static_cast<std::size_t>(refused.at - begin)};
  }
}

}  // namespace

RCLParser::RCLParser() = default;

RCLParser::~RCLParser() = default;

ParseOutcome RCLParser::parse(const std::string& text) {
  const RCLRules rules(this);
  return run(text, rules);
}

RDLParser::RDLParser() = default;

RDLParser::~RDLParser() {
  for (ASTNode* node : nodeStack) delete node;
}

ParseOutcome RDLParser::parse(const std::string& text) {
  const std::size_t deep = tooDeep(text);
  if (deep != std::string::npos) return ParseOutcome{false, deep};
  const RDLRules rules(this);
  return run(text, rules);
}

ASTNode* RDLParser::root() const { return nodeStack.empty() ? nullptr : nodeStack.back(); }

}  // namespace Meta
}  // namespace Xib
