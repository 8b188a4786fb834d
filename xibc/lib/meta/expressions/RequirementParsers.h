// The two requirement grammars (declaration list and boolean expression) and what their
// actions leave behind. Each parser object serves one parse.
//
// Parses are phrase-level: white space is skipped before every token and every character that
// a character rule matches, so "os type" is one word; two-character operators must be
// contiguous. Words are letters, digits, "." and "_" and may be empty. Quoted values keep their
// escape sequences as written.
//
// Nesting deeper than kMaxNesting parentheses and more than kMaxTerms comparisons or
// declarations are refused before they can exhaust the stack: parse() then reports a failed
// parse stopped at the offending place.
#pragma once

#include "meta/expressions/ASTNode.h"
#include "meta/expressions/RCDeclaration.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {

constexpr std::size_t kMaxNesting = 64;
constexpr std::size_t kMaxTerms = 1024;

// Where a parse ended: `hit` when the start rule matched (which includes the end of the
// text), `stop` the offset where parsing stopped.
struct ParseOutcome {
  bool hit;
  std::size_t stop;
};

class RCLParser {
 public:
  RCLParser();
  ~RCLParser();
  RCLParser(const RCLParser&) = delete;
  RCLParser& operator=(const RCLParser&) = delete;

  ParseOutcome parse(const std::string& text);
  const std::vector<RCDeclaration>& declarations() const { return declarations_; }

  // Filled by the grammar's actions.
  std::deque<std::string> attributeStack;
  std::vector<std::string> pendingValues;
  std::vector<RCDeclaration> declarations_;
};

class RDLParser {
 public:
  RDLParser();
  // Deletes every parse-tree node still on the stack, the root included.
  ~RDLParser();
  RDLParser(const RDLParser&) = delete;
  RDLParser& operator=(const RDLParser&) = delete;

  ParseOutcome parse(const std::string& text);
  // The top of the node stack (the root after a successful parse), or null; still owned here.
  ASTNode* root() const;

  // Filled by the grammar's actions.
  std::deque<std::string> tokenStack;
  std::deque<ASTNode*> nodeStack;
  std::size_t terms = 0;
};

}  // namespace Meta
}  // namespace Xib
