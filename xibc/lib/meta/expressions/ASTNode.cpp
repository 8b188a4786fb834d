/*
 * Turns the parse tree of the boolean requirement language into the expression model. Each node
 * builds its own part: a composite first builds both operands and joins them, an expression looks
 * its attribute up in the resource type. The parentheses and negation flags, set by the parser
 * after a node is made, become extra model nodes in wrap. Lookup problems are collected on the
 * way, so a walk goes on past the first one.
 */
#include "meta/expressions/ASTNode.h"

#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/GroupNode.h"

#include <boost/make_shared.hpp>

#include <memory>

namespace Xib {
namespace Meta {

namespace {

// Wraps `node` as the parse node asked: parentheses first, then the negation.
Node* wrap(std::unique_ptr<Node> node, bool grouped, bool negated) {
  // release() empties `node` before reset() stores the new parent, so the child is handed over and
  // not deleted. With both flags set the result is NOT around the group.
  if (grouped) node.reset(new GroupNode(node.release()));
  if (negated) node.reset(new CompositeNode(CompositeNode::NOT, node.release()));
  return node.release();
}

}  // namespace

int32_t comparisonOperatorOf(const std::string& op) {
  if (op == "==") return ExpressionNode::EQUAL;
  if (op == "!=") return ExpressionNode::NOT_EQUAL;
  if (op == "|=") return ExpressionNode::EQUAL_OR_UNSET;
  if (op == ">=") return ExpressionNode::GREATER_EQUAL;
  if (op == ">") return ExpressionNode::GREATER;
  if (op == "<=") return ExpressionNode::LESS_EQUAL;
  if (op == "<") return ExpressionNode::LESS;
  return ExpressionNode::EQUAL;
}

ASTNode::ASTNode(const std::string& op) : op(op) {}

ASTNode::~ASTNode() = default;

ASTCompositeNode::ASTCompositeNode(const std::string& op, ASTNode* left, ASTNode* right)
    : ASTNode(op), left(left), right(right) {}

ASTCompositeNode::~ASTCompositeNode() {
  delete left;
  delete right;
}

// The parser's rules already store "&" for a comma, so "|" is the one text that needs a test.
int32_t ASTCompositeNode::logicalOperator() const {
  return op == "|" ? CompositeNode::OR : CompositeNode::AND;
}

Node* ASTCompositeNode::buildModel(const TypeLibrary::ResourceType& type,
                                   ParsingException& problems) const {
  // The right side is built even when the left recorded problems, so two unknown attributes give
  // two entries.
  std::unique_ptr<Node> leftModel(left->buildModel(type, problems));
  std::unique_ptr<Node> rightModel(right->buildModel(type, problems));
  std::unique_ptr<Node> node(
      new CompositeNode(logicalOperator(), leftModel.get(), rightModel.get()));
  // Until the constructor has returned, the two pointers above still own the operands; now the
  // composite does.
  leftModel.release();
  rightModel.release();
  return wrap(std::move(node), grouped, negated);
}

ASTExpressionNode::ASTExpressionNode(const std::string& op, const std::string& attribute,
                                     const std::string& value)
    : ASTNode(op), attribute(attribute), value(value) {}

int32_t ASTExpressionNode::comparisonOperator() const { return comparisonOperatorOf(op); }

std::string ASTExpressionNode::toString() const {
  std::string text = negated ? "! " : "";
  if (grouped) text += "(";
  text += attribute + " " + op + " " + value;
  if (grouped) text += ")";
  return text;
}

Node* ASTExpressionNode::buildModel(const TypeLibrary::ResourceType& type,
                                    ParsingException& problems) const {
  try {
    const TypeLibrary::Attribute& found = type.getAttribute(attribute);
    found.checkValue(value);
    std::unique_ptr<Node> node(
        new ExpressionNode(found.type(), comparisonOperator(), attribute, value));
    return wrap(std::move(node), grouped, negated);
  } catch (const TypeLibrary::TypeLibraryException& e) {
    problems.addProblem(boost::make_shared<TypeLibrary::TypeLibraryException>(e));
    return new ExpressionNode("string", comparisonOperator(), attribute, value);
  }
}

}  // namespace Meta
}  // namespace Xib
