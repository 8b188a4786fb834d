/*
 * Expression values handed around by query code are small handles on reference-counted nodes. Most
 * constructors and builder methods allocate a node that holds handles on its operands, so nested
 * calls grow a tree. Copying a handle shares its node, and the alias, binding and quoting setters
 * write into that node, so their effect shows through every handle on it. clone() and copy()
 * produce a separate tree, and visit() passes a visitor on to the node.
 */
#include "rdbms/ASExpression.h"

#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/driver/ExpressionVisitor.h"

#include <vector>

namespace rdbms {

ASExpression::ASExpression() : ref_(*new EmptyExpressionImp()) {}
ASExpression::ASExpression(ExpressionImp& body) : ref_(body) {}
ASExpression::ASExpression(const base_buffer& value) : ref_(*new BufferExpressionImp(value)) {}
ASExpression::ASExpression(const ASAttribute& column) : ref_(*new ColumnExpressionImp(column)) {}
ASExpression::ASExpression(const ASDomain& table) : ref_(*new TableExpressionImp(table)) {}
ASExpression::ASExpression(const ASProject& select) : ref_(*new SelectorExpressionImp(select)) {}
ASExpression::ASExpression(const ASUnionProject& select)
    : ref_(*new UnionSelectorExpressionImp(select)) {}
ASExpression::ASExpression(const ASExpression& operand, Operator op)
    : ref_(*new UnaryExpressionImp(operand, op)) {}
ASExpression::ASExpression(const ASExpression& left, Operator op, const ASExpression& right)
    : ref_(*new BinaryExpressionImp(left, op, right)) {}

ASExpression::ASExpression(const ASExpression& other) = default;
ASExpression::ASExpression(ASExpression&& other) noexcept = default;
ASExpression& ASExpression::operator=(const ASExpression& other) = default;
ASExpression& ASExpression::operator=(ASExpression&& other) noexcept = default;
// For (a AND b) AND c, the outer node's children, the inner AND and c, go into orphans first. c is
// popped and freed, then the inner AND gives up a and b before it is freed in turn. By the time a
// node is deleted its child handles are null, so their destructors return at the first check.
ASExpression::~ASExpression() {
  // The last handle of a node moves the children of every node it is about to free into a
  // work list first, so freeing a chain of any length never recurses.
  ExpressionImp* node = ref_.get();
  // A moved-from handle has no node. With a count above 1 another handle still needs the children,
  // so they must stay in place.
  if (node == nullptr || node->refCount() != 1) return;
  std::vector<ASExpression*> slots;
  std::vector<ASExpression> orphans;
  auto adopt = [&](ExpressionImp& parent) {
    parent.childSlots(slots);
    for (ASExpression* slot : slots) {
      if (slot->ref_.get() != nullptr) orphans.push_back(std::move(*slot));
    }
    // childSlots() appends, so slots left from the previous parent would be visited again after
    // that parent is gone.
    slots.clear();
  };
  adopt(*node);
  while (!orphans.empty()) {
    // Moved out into a local because adopt() below pushes to orphans, which may reallocate the
    // vector. The node is freed when this local leaves scope, after its children were taken.
    ASExpression next = std::move(orphans.back());
    orphans.pop_back();
    // A child shared elsewhere only loses this share; one held only here gives up its
    // children before it goes, so its own destruction finds none.
    if (next.ref_->refCount() == 1) adopt(*next.ref_);
  }
}

ASExpression ASExpression::Between(const ASExpression& low, const ASExpression& high) const {
  return ASExpression(*new BetweenExpressionImp(*this, low, high));
}

// The flag is set on the list's own node, not on a copy, so other handles on that list see it too.
ASExpression ASExpression::In(const ASExpression& list) const {
  list.ref_->doNotQuote = true;
  return ASExpression(*this, Operator::IN, list);
}

ASExpression ASExpression::IsNull() const { return ASExpression(*new IsNullExpressionImp(*this)); }

ASExpression ASExpression::Like(const ASExpression& pattern) const {
  return ASExpression(*new LikeExpressionImp(*this, pattern));
}

ASExpression ASExpression::If(const ASExpression& thenValue, const ASExpression& elseValue) const {
  return ASExpression(*new IfExpressionImp(*this, thenValue, elseValue));
}
ASExpression ASExpression::If(const ASExpression& thenValue, const ASAttribute& elseValue) const {
  return If(thenValue, ASExpression(elseValue));
}
ASExpression ASExpression::If(const ASAttribute& thenValue, const ASAttribute& elseValue) const {
  return If(ASExpression(thenValue), ASExpression(elseValue));
}
ASExpression ASExpression::If(const ASAttribute& thenValue, const ASExpression& elseValue) const {
  return If(ASExpression(thenValue), elseValue);
}

namespace {
// The text carries the opening parenthesis, and for CountDistinct the DISTINCT keyword as well.
// The closing one is not part of the node.
ASExpression function(const char* text, const ASExpression& argument) {
  return ASExpression(*new FunctionExpression1Imp(text, argument));
}
ASExpression aggregate(const char* text, const ASExpression& argument) {
  return ASExpression(*new AggregateFunctionExpression1Imp(text, argument));
}
}  // namespace

ASExpression ASExpression::Lower() const { return function("LOWER(", *this); }
ASExpression ASExpression::Upper() const { return function("UPPER(", *this); }
ASExpression ASExpression::Average() const { return aggregate("AVG(", *this); }
ASExpression ASExpression::Count() const { return aggregate("COUNT(", *this); }
ASExpression ASExpression::CountDistinct() const { return aggregate("COUNT (DISTINCT ", *this); }
ASExpression ASExpression::Max() const { return aggregate("MAX(", *this); }
ASExpression ASExpression::Min() const { return aggregate("MIN(", *this); }
ASExpression ASExpression::Sum() const { return aggregate("SUM(", *this); }

// Names the node rather than this handle, and returns the handle for chaining.
ASExpression& ASExpression::as(const std::string& alias) {
  ref_->alias = alias;
  return *this;
}
const std::string& ASExpression::alias() const { return ref_->alias; }

ASExpression& ASExpression::bind(const base_buffer& buffer) {
  ref_->binding = buffer;
  return *this;
}
base_buffer ASExpression::getBinding() const { return ref_->binding; }

ASExpression& ASExpression::doNotQuote(bool flag) {
  ref_->doNotQuote = flag;
  return *this;
}

bool ASExpression::isEmpty() const { return ref_->opcode.opcode() == Operator::EMPTY; }

// Both calls copy the tree below the node. clone() gives every copied node the autoFrom value
// passed in, while copy() keeps the value each source node had.
ASExpression ASExpression::clone(bool autoFrom) const {
  return ASExpression(*ref_->clone(autoFrom));
}
ASExpression ASExpression::copy() const { return ASExpression(*ref_->copy()); }

ASExpression ASExpression::visit(ExpressionVisitor& visitor) const { return ref_->visit(visitor); }

}  // namespace rdbms
