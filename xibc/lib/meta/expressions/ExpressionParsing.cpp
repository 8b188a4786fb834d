/*
 * Entry points that turn requirement text into an expression model owned by the caller. Both run
 * in the same order: parse, refuse text that was not matched whole, look up the resource type,
 * build. Problems met while building are gathered in one exception and thrown together at the end.
 */
#include "xib/Meta/ExpressionParsing.h"

#include "meta/expressions/RequirementParsers.h"
#include "xib/Meta/ParsingException.h"
#include "xib/Meta/TypeLibrary.h"

#include <algorithm>
#include <memory>

namespace Xib {
namespace Meta {

namespace {

const char* const kBuildProblems = "Problem(s) occurred while building expression model";

void requireWhole(const std::string& text, const ParseOutcome& outcome) {
  // With the text "a == 1)" and a stop of 6 the message ends in ")". The min keeps substr from
  // throwing when stop lies past the end.
  if (!outcome.hit) {
    throw ParsingException("Parsing failed: " + text.substr(std::min(outcome.stop, text.size())));
  }
}

}  // namespace

Node* parseRCLExpression(const std::string& resourceTypeId, const std::string& text) {
  RCLParser parser;
  requireWhole(text, parser.parse(text));
  TypeLibrary library;
  const TypeLibrary::ResourceType type = library.getResourceType(resourceTypeId);
  ParsingException problems(kBuildProblems);
  std::unique_ptr<Node> model(RCDeclarationList(parser.declarations()).buildModel(type, problems));
  if (!problems.problems().empty()) throw problems;
  return model.release();
}

Node* parseRDLExpression(const std::string& resourceTypeId, const std::string& text) {
  RDLParser parser;
  requireWhole(text, parser.parse(text));
  TypeLibrary library;
  const TypeLibrary::ResourceType type = library.getResourceType(resourceTypeId);
  ParsingException problems(kBuildProblems);
  // The parser keeps owning the tree, so it must outlive buildModel.
  ASTNode* root = parser.root();
  if (root == nullptr) throw problems;
  std::unique_ptr<Node> model(root->buildModel(type, problems));
  if (!problems.problems().empty()) throw problems;
  return model.release();
}

}  // namespace Meta
}  // namespace Xib
