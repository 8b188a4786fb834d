/*
 * Turns attribute declarations into the expression model and back into text. A declaration becomes
 * one leaf, or a group of leaves joined by OR when it lists values; the list then joins its
 * declarations by AND. An unknown attribute is recorded in the shared `problems` and the work goes
 * on, so one pass finds them all.
 */
#include "meta/expressions/RCDeclaration.h"

#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/GroupNode.h"
#include "xib/Util/Exception.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <stdexcept>

namespace Xib {
namespace Meta {

namespace {

// Both operands stay owned here until the composite exists; releasing them earlier would leak them
// if its allocation failed.
std::unique_ptr<Node> join(int32_t op, std::unique_ptr<Node> left, std::unique_ptr<Node> right) {
  std::unique_ptr<Node> node(new CompositeNode(op, left.get(), right.get()));
  left.release();
  right.release();
  return node;
}

}  // namespace

RCDeclaration::RCDeclaration(int kind, const std::string& attribute,
                             const std::vector<std::string>& values)
    : kind_(kind), attribute_(attribute), values_(values) {}

std::string RCDeclaration::toString() const {
  std::string text = attribute_;
  if (kind_ == ANY) return text + " {ANY}";
  if (kind_ == EQUALS) {
    if (values_.size() == 1) return text + " = " + values_.front();
    text += " = [";
    for (size_t i = 0; i < values_.size(); ++i) text += (i > 0 ? ", " : "") + values_[i];
    return text + "]";
  }
  text += " -> ";
  for (size_t i = 0; i < values_.size(); ++i) text += (i > 0 ? " | " : "") + values_[i];
  return text;
}

Node* RCDeclaration::buildModel(const TypeLibrary::ResourceType& type,
                                ParsingException& problems) const {
  std::string valueType;
  try {
    valueType = type.getAttribute(attribute_).type();
  } catch (const TypeLibrary::TypeLibraryException& e) {
    problems.addProblem(boost::make_shared<TypeLibrary::TypeLibraryException>(e));
    // This leaf has no value and serves to keep the result non-null, since join needs a right
    // operand for the next declaration.
    return new ExpressionNode("string", ExpressionNode::EQUAL, attribute_, boost::none);
  }
  if (kind_ == ANY) {
    return new ExpressionNode(valueType, ExpressionNode::EQUAL, attribute_, boost::none);
  }
  if (kind_ == EQUALS && values_.size() == 1) {
    return new ExpressionNode(valueType, ExpressionNode::EQUAL, attribute_, values_.front());
  }
  // "a = [1, 2]" compares with EQUAL, "a -> 1 | 2" with EQUAL_OR_UNSET.
  const int32_t comparison =
      kind_ == EQUALS ? ExpressionNode::EQUAL : ExpressionNode::EQUAL_OR_UNSET;
  std::unique_ptr<Node> chain;
  for (const std::string& value : values_) {
    std::unique_ptr<Node> next(new ExpressionNode(valueType, comparison, attribute_, value));
    if (!chain) {
      chain = std::move(next);
    } else {
      // The chain grows to the left: three values give ((1 OR 2) OR 3).
      chain = join(CompositeNode::OR, std::move(chain), std::move(next));
    }
  }
  // Reached when a declaration of either listing kind has no values.
  if (!chain) XIB_THROW("CompositeNode is null");
  // The group keeps the alternatives together under the list's AND: "a = [1, 2], b = 3" becomes (a
  // is 1 OR a is 2) AND b is 3.
  return new GroupNode(chain.release());
}

RCDeclarationList::RCDeclarationList(const std::vector<RCDeclaration>& declarations)
    : std::vector<RCDeclaration>(declarations) {}

std::string RCDeclarationList::toString() const {
  std::string text;
  for (size_t i = 0; i < size(); ++i) text += (i > 0 ? ",\n" : "") + (*this)[i].toString();
  return text;
}

Node* RCDeclarationList::buildModel(const TypeLibrary::ResourceType& type,
                                    ParsingException& problems) const {
  std::unique_ptr<Node> result;
  for (const RCDeclaration& declaration : *this) {
    std::unique_ptr<Node> next(declaration.buildModel(type, problems));
    if (!result) {
      result = std::move(next);
    } else {
      // The first model is taken as it is, so a list of one declaration gets no composite around
      // it.
      result = join(CompositeNode::AND, std::move(result), std::move(next));
    }
  }
  return result.release();
}

}  // namespace Meta
}  // namespace Xib
