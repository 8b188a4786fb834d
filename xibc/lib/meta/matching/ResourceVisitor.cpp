/*
 * Evaluates a requirement tree against properties during a single walk, folding each operand into
 * a running value. It relies on an operator being visited between its operands. Each explicit
 * group, and each composite on the right of another, gets a frame with its own running value;
 * closing the frame folds that value into the enclosing one. There is always one more result than
 * there are frames.
 */
#include "xib/Matching/ResourceVisitor.h"

#include "xib/Matching/Matching.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/GroupNode.h"

#include <string>

namespace Xib {
namespace Matching {

namespace {

// The node whose visit is the last one of the walk of `node`.
const Meta::Node* lastVisited(const Meta::Node* node) {
  while (const auto* composite = dynamic_cast<const Meta::CompositeNode*>(node)) {
    node = composite->right();
  }
  return node;
}

// NOT has been stripped by takeOperator(), so any code other than AND means OR.
bool combine(bool running, int32_t code, bool value) {
  return code == Meta::CompositeNode::AND ? running && value : running || value;
}

}  // namespace

ResourceVisitor::ResourceVisitor(const PropertySource& properties) : properties_(properties) {
  results_.push_back(true);
}

ResourceVisitor::~ResourceVisitor() = default;

// Pops down to the operator that joins the next operand, flipping negate for each NOT: OR, NOT,
// NOT gives OR without negation. It stops at the frame's base, so a group cannot consume operators
// of the enclosing one.
int32_t ResourceVisitor::takeOperator(bool& negate) {
  const std::size_t base = frames_.empty() ? 0 : frames_.back().operatorBase;
  auto pop = [&]() -> int32_t {
    if (operators_.size() <= base) return Meta::CompositeNode::AND;
    return popOrDefault(operators_, Meta::CompositeNode::AND);
  };
  negate = false;
  int32_t code = pop();
  while (code == Meta::CompositeNode::NOT) {
    negate = !negate;
    code = pop();
  }
  return code;
}

void ResourceVisitor::openFrame(const Meta::Node* end) {
  // The base is recorded before the AND is pushed, so closing the frame removes that too. Starting
  // from true with AND makes the first operand the group's value.
  frames_.push_back(Frame{operators_.size(), end});
  results_.push_back(true);
  operators_.push_back(Meta::CompositeNode::AND);
}

void ResourceVisitor::closeFrame() {
  bool value = results_.back();
  results_.pop_back();
  operators_.resize(frames_.back().operatorBase);
  // The frame must go before takeOperator() runs, so that the operator comes from the enclosing
  // group.
  frames_.pop_back();
  bool negate = false;
  const int32_t code = takeOperator(negate);
  if (negate) value = !value;
  if (results_.empty()) results_.push_back(true);
  results_.back() = combine(results_.back(), code, value);
}

void ResourceVisitor::closeImpliedAt(const Meta::Node* node) {
  // Several frames can end at one node. In a AND (b OR (c AND d)) both end at d; with only b
  // false, the inner gives true, then false OR true, then true AND true.
  while (!frames_.empty() && frames_.back().end != nullptr && frames_.back().end == node) {
    closeFrame();
  }
}

bool ResourceVisitor::enterGroup(const Meta::GroupNode&) {
  openFrame(nullptr);
  return true;
}

bool ResourceVisitor::leaveGroup(const Meta::GroupNode& node) {
  // Implied groups still open inside this one were cut short by a stopped walk.
  while (!frames_.empty() && frames_.back().end != nullptr) closeFrame();
  if (!frames_.empty()) closeFrame();
  // The group just left may itself be the last operand of implied groups around it.
  closeImpliedAt(&node);
  return true;
}

bool ResourceVisitor::visitComposite(const Meta::CompositeNode& node) {
  operators_.push_back(node.logicalOperator());
  const auto* right = dynamic_cast<const Meta::CompositeNode*>(node.right());
  // A NOT gets no frame, because its operand must see both the NOT and the operator pushed before
  // it.
  if (right != nullptr && right->logicalOperator() != Meta::CompositeNode::NOT) {
    openFrame(lastVisited(right));
  }
  return true;
}

bool ResourceVisitor::visitExpression(const Meta::ExpressionNode& node) {
  bool negate = false;
  // Taken before the lookup so that the early returns below do not leave a stale operator for the
  // next operand.
  const int32_t code = takeOperator(negate);
  std::vector<std::string> values;
  if (!properties_.lookup(node.attributeName(), values)) {
    results_.back() = false;
    closeImpliedAt(&node);
    return true;
  }
  if (values.empty()) {
    // Returning false stops the walk; an unset property under EQUAL_OR_UNSET leaves the running
    // value as it is.
    if (node.comparisonOperator() != Meta::ExpressionNode::EQUAL_OR_UNSET) return false;
    closeImpliedAt(&node);
    return true;
  }
  for (const std::string& value : values) {
    bool outcome = matchPropertyValue(value, node);
    if (negate) outcome = !outcome;
    // The same operator joins every value: after AND all values must match, after OR one is
    // enough.
    results_.back() = combine(results_.back(), code, outcome);
  }
  closeImpliedAt(&node);
  return true;
}

bool ResourceVisitor::result() const {
  // Implied groups left open by a stopped walk count with what they hold so far.
  ResourceVisitor rest(properties_);
  // Works on copies, so asking for the result does not disturb a walk in progress.
  rest.operators_ = operators_;
  rest.results_ = results_;
  rest.frames_ = frames_;
  while (!rest.frames_.empty() && rest.frames_.back().end != nullptr) rest.closeFrame();
  return rest.results_.empty() ? true : rest.results_.back();
}

}  // namespace Matching
}  // namespace Xib
