/*
 * Expands templates such as "/app{/path}{?id}" by replacing each braced expression with text built
 * from a map of variable names to value lists. expand finds the braces and copies the literal text
 * between them, expandExpression parses one expression, and expandVariable renders one variable of
 * it. The operator table supplies the punctuation, so parsing and rendering share one code path
 * for all operators. A syntax error throws out of expand, and the partial result is lost.
 */
#include "xib/Util/URITemplate.h"

#include "xib/Util/Exception.h"

#include <string>

namespace Xib {
namespace Controller {

namespace {

// The throw site that this library has always reported for template errors.
const char kSourceFile[] = "Utils\\URITemplate";
const int kThrowLine = 186;

const char kEmptyExpression[] = "Empty expression or expression with operator only.";
const char kBadVariableName[] = "Failed to parse template variable name.";
const char kMalformedExpression[] = "Malformed expression.";

// One row of punctuation per operator. `first` goes before the first non-empty variable and
// `between` before each later one; `listSeparator` and `nameJoiner` apply inside a variable that
// has several values and a modifier.
struct Operator {
  char symbol;  // '\0' for none
  const char* first;
  const char* listSeparator;
  const char* nameJoiner;
  const char* between;
};

// The row without an operator must stay first, because expandExpression takes element 0 as its
// default. The '+' row has the same punctuation as that default.
const Operator kOperators[] = {
    {'\0', "", ",", ".", ","}, {'+', "", ",", ".", ","},  {'.', ".", ".", ".", "."},
    {'/', "/", "/", ".", "/"}, {';', ";", ";", "=", ";"}, {'?', "?", "&", "=", "&"},
};

// Explicit ASCII ranges keep the result independent of the locale; bytes of multi-byte characters
// end a name.
bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The first character outside this set ends a default value, and the parser then accepts only a
// comma or the end of the expression.
bool isDefaultChar(char c) { return isNameChar(c) || c == '-' || c == '.' || c == '~'; }

// The position is a zero-based offset into the whole template, not into the expression: "{a-b}" is
// reported as "{a-b}:2: Malformed expression."
[[noreturn]] void fail(const std::string& text, std::size_t position, const char* reason) {
  throw Util::Exception(kSourceFile, kThrowLine,
                        text + ":" + std::to_string(position) + ": " + reason);
}

struct VariableSpec {
  std::string name;
  std::string defaultValue;
  char modifier = '\0';
};

// The default value is used only when the variable is absent from the map. A variable that is
// present with an empty list expands to nothing, even if the template gives a default.
std::string expandVariable(const Operator& op, const VariableSpec& spec,
                           const URITemplate::Variables& variables) {
  const auto found = variables.find(spec.name);
  if (found == variables.end()) return spec.defaultValue;
  const std::vector<std::string>& values = found->second;
  if (values.empty()) return std::string();
  // A single value ignores the modifier. Under ';' and '?' it carries its name, so id with "7"
  // gives "id=7", and id with an empty value gives just "id".
  if (values.size() == 1) {
    if (op.symbol == ';' || op.symbol == '?') {
      return values[0].empty() ? spec.name : spec.name + "=" + values[0];
    }
    return values[0];
  }
  // Without a modifier the values are joined by commas whatever the operator: for a and b, "{/p}"
  // gives "/a,b" while "{/p*}" gives "/a/b".
  const char* separator = spec.modifier ? op.listSeparator : ",";
  std::string piece;
  for (const std::string& value : values) {
    // The test is on the text built so far, so empty values at the head of the list leave no
    // separator behind unless '+' puts the name in front of them.
    if (!piece.empty()) piece += separator;
    // The '+' modifier repeats the name for each value: "{?p+}" with a and b gives "?p=a&p=b".
    if (spec.modifier == '+') {
      piece += spec.name;
      piece += op.nameJoiner;
    }
    piece += value;
  }
  // An unmodified list in a query gets its name once, in front of the joined values: "{?p}" with a
  // and b gives "?p=a,b".
  if (op.symbol == '?' && !spec.modifier && !piece.empty()) piece = spec.name + "=" + piece;
  return piece;
}

// Parses and expands the expression text[begin, end) (between the braces).
std::string expandExpression(const std::string& text, std::size_t begin, std::size_t end,
                             const URITemplate::Variables& variables) {
  std::size_t pos = begin;
  const Operator* op = &kOperators[0];
  if (pos < end) {
    for (const Operator& candidate : kOperators) {
      // The first test skips the row without an operator; otherwise a NUL byte in the template
      // would match its '\0' symbol.
      if (candidate.symbol && candidate.symbol == text[pos]) {
        op = &candidate;
        ++pos;
        break;
      }
    }
  }
  // Catches both "{}" and an operator alone, as in "{?}". The reported position is the one just
  // after the opening brace in either case.
  if (pos == end) fail(text, begin, kEmptyExpression);

  std::string result;
  while (pos < end) {
    VariableSpec spec;
    const std::size_t nameStart = pos;
    while (pos < end && isNameChar(text[pos])) ++pos;
    if (pos == nameStart) fail(text, pos, kBadVariableName);
    spec.name.assign(text, nameStart, pos - nameStart);
    // A '+' here, after the name, is the modifier; the operator '+' is recognised only at the
    // start of the expression.
    if (pos < end && (text[pos] == '*' || text[pos] == '+')) spec.modifier = text[pos++];
    if (pos < end && text[pos] == '=') {
      const std::size_t valueStart = ++pos;
      while (pos < end && isDefaultChar(text[pos])) ++pos;
      spec.defaultValue.assign(text, valueStart, pos - valueStart);
    }
    // After a variable only a comma or the end may follow. The comma is consumed here, so a
    // trailing one, as in "{a,}", simply ends the loop.
    if (pos < end) {
      if (text[pos] != ',') fail(text, pos, kMalformedExpression);
      ++pos;
    }

    const std::string piece = expandVariable(*op, spec, variables);
    // An empty piece adds no punctuation, so the prefix goes to the first variable that yields
    // text: "{?a,b}" with only b set to 2 gives "?b=2".
    if (!piece.empty()) {
      result += result.empty() ? op->first : op->between;
      result += piece;
    }
  }
  return result;
}

}  // namespace

// Holds the template text, which nothing changes after construction.
class URITemplate::Impl {
 public:
  explicit Impl(const std::string& text) : text_(text) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

URITemplate::URITemplate(const std::string& text) : impl_(std::make_shared<Impl>(text)) {}
// The default copy shares the Impl instead of duplicating the text; this works because expand only
// reads it.
URITemplate::URITemplate(const URITemplate& other) = default;
URITemplate& URITemplate::operator=(const URITemplate& other) = default;
URITemplate::~URITemplate() = default;

// Expressions are matched from left to right, each ending at the first '}' after its '{'. Text
// without a complete pair of braces is returned unchanged and is never parsed, so it cannot throw.
std::string URITemplate::expand(const Variables& variables) {
  const std::string& text = impl_->text();
  std::size_t open = text.find('{');
  if (open == std::string::npos) return text;
  std::size_t close = text.find('}', open + 1);
  if (close == std::string::npos) return text;

  std::string result(text, 0, open);
  // At the top of each pass, open and close mark one complete expression, and everything before
  // open is already in the result.
  for (;;) {
    result += expandExpression(text, open + 1, close, variables);
    open = text.find('{', close + 1);
    if (open == std::string::npos) {
      result.append(text, close + 1, std::string::npos);
      return result;
    }
    // Copies the literal text between two expressions. In "{a}{b}" close is 2 and open is 3, so
    // the length is 0 and nothing is added.
    result.append(text, close + 1, open - close - 1);
    close = text.find('}', open + 1);
    if (close == std::string::npos) {
      // An opening brace that is never closed is kept as literal text, together with all that
      // follows it.
      result.append(text, open, std::string::npos);
      return result;
    }
  }
}

}  // namespace Controller
}  // namespace Xib
