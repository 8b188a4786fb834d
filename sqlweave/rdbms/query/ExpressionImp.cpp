/*
 * Implements the nodes behind expression handles: values, columns, tables, subqueries, operators
 * and functions. Each concrete node supplies visit(), which picks the visitor overload for its
 * type, and copyNode(), which builds a node of the same type. Nodes with operands also list them
 * through childSlots(), which drives both deep copying here and the teardown in the handle's
 * destructor. Comparison nodes pass secrecy from a column to the value beside it as they are
 * built.
 */
#include "rdbms/driver/ExpressionImp.h"

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/DBStr.h"
#include "rdbms/driver/ExpressionVisitor.h"

namespace rdbms {

// Gives a new node a binding until it gets a real one. Value and column nodes overwrite it in
// their constructors, and bind() can replace it later.
base_buffer placeholderBinding() {
  // Never destroyed: nodes held by other process-wide objects may outlive static teardown.
  static const base_buffer* const kPlaceholder = new DBStr(1u);
  return *kPlaceholder;
}

namespace {

// A value compared with, or written into, a secret column is a secret too: its buffer is
// marked so the statement's log lines hide it.
bool isSecretColumn(const ASExpression& node) {
  const auto* column = dynamic_cast<const ColumnExpressionImp*>(node.body());
  return column != nullptr && column->attribute.meta().isSecret();
}

// Marks the binding inside the node itself, so every handle that shares the value sees the mark.
// Other node types are left alone.
void markIfValue(const ASExpression& node) {
  if (auto* value = dynamic_cast<BufferExpressionImp*>(node.body())) value->binding.markSecret();
}

// Checks both directions, so column = value and value = column hide the value alike.
void shareSecrecy(const ASExpression& a, const ASExpression& b) {
  if (isSecretColumn(a)) markIfValue(b);
  if (isSecretColumn(b)) markIfValue(a);
}

}  // namespace

ExpressionImp::ExpressionImp(Operator op)
    : opcode(op), doNotQuote(false), autoFrom(true), binding(placeholderBinding()) {}

ExpressionImp::~ExpressionImp() = default;

// Default for nodes without operands. A node that holds child expressions must override this and
// append each of them without clearing the vector: a child left out would stay shared after a deep
// copy, and would be freed by recursion.
void ExpressionImp::childSlots(std::vector<ASExpression*>&) {}

ExpressionImp* ExpressionImp::clone(bool autoFromFlag) const {
  return copyWith(false, autoFromFlag);
}

// The second argument has no effect here, since keep makes copyOne() take the source's own
// autoFrom.
ExpressionImp* ExpressionImp::copy() const { return copyWith(true, false); }

// Copies one node and leaves its children shared. copyNode() runs a constructor, which sets
// default fields, so the source's fields have to be assigned afterwards.
ExpressionImp* ExpressionImp::copyOne(bool keep, bool autoFromFlag) const {
  ExpressionImp* node = copyNode();
  node->opcode = opcode;
  node->doNotQuote = doNotQuote;
  node->alias = alias;
  node->binding = binding;
  // This also overrides the false that empty and value nodes set in their constructors, so
  // clone(true) yields true for them as well.
  node->autoFrom = keep ? autoFrom : autoFromFlag;
  return node;
}

// Copying a = 1 first makes a new comparison node that shares both operands. Both slots go on the
// list; the slot of 1 is popped and given its own copy, then the slot of a. The source tree keeps
// its operands throughout.
ExpressionImp* ExpressionImp::copyWith(bool keep, bool autoFromFlag) const {
  // Each copied node starts out sharing the source's children; a work list then replaces
  // every shared child by its own copy, so the depth of the tree costs heap, not stack.
  ASExpression root(*copyOne(keep, autoFromFlag));
  std::vector<ASExpression*> pending;
  root.body()->childSlots(pending);
  while (!pending.empty()) {
    // The pointer stays valid while the list grows, because it points at a member of a copied heap
    // node that root keeps alive, not into the vector.
    ASExpression* slot = pending.back();
    pending.pop_back();
    // A handle whose node was moved away has nothing to copy.
    if (slot->body() == nullptr) continue;
    *slot = ASExpression(*slot->body()->copyOne(keep, autoFromFlag));
    // Must come after the replacement: the slots listed have to be those of the new copy,
    // otherwise the source tree would be rewritten.
    slot->body()->childSlots(pending);
  }
  // Hand the copy over at count 0, as a new node is.
  ExpressionImp* result = root.body();
  // root holds the only share. Adding one makes 2, emptying root leaves 1, and releaseRef() brings
  // it to 0 without freeing. Without the extra share, emptying root would free the copy. The
  // caller must wrap the result in a handle.
  result->addRef();
  root = ASExpression();
  result->releaseRef();
  return result;
}

// Empty

EmptyExpressionImp::EmptyExpressionImp() : ExpressionImp(Operator::EMPTY) { autoFrom = false; }
ASExpression EmptyExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* EmptyExpressionImp::copyNode() const { return new EmptyExpressionImp(); }

// Value

BufferExpressionImp::BufferExpressionImp(const base_buffer& value) : ExpressionImp(Operator::NONE) {
  binding = value;
  autoFrom = false;
}
ASExpression BufferExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* BufferExpressionImp::copyNode() const { return new BufferExpressionImp(binding); }

// Column

ColumnExpressionImp::ColumnExpressionImp(const ASAttribute& column)
    : ExpressionImp(Operator::NONE), attribute(column) {
  // copyNode() reads the column's binding again through this line, then copyOne() puts back the
  // source node's binding, so one set with bind() survives a copy.
  binding = column.getBinding();
}
ASExpression ColumnExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* ColumnExpressionImp::copyNode() const { return new ColumnExpressionImp(attribute); }

// Names a column by table alias and text instead of by attribute, and keeps the table it comes
// from alongside.
ColumnNameExpressionImp::ColumnNameExpressionImp(const std::string& table,
                                                 const std::string& column, const JoinedTable& from)
    : ExpressionImp(Operator::NONE), tableAlias(table), columnName(column), source(from) {}
ASExpression ColumnNameExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* ColumnNameExpressionImp::copyNode() const {
  return new ColumnNameExpressionImp(tableAlias, columnName, source);
}

TableExpressionImp::TableExpressionImp(const ASDomain& table)
    : ExpressionImp(Operator::NONE), domain(table) {}
ASExpression TableExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* TableExpressionImp::copyNode() const { return new TableExpressionImp(domain); }

SelectorExpressionImp::SelectorExpressionImp(const ASProject& select)
    : ExpressionImp(Operator::NONE), project(select) {}
ASExpression SelectorExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
// A deep copy of the tree stops here: the new node gets another handle on the same project, not a
// copy of the select. The union node below does likewise.
ExpressionImp* SelectorExpressionImp::copyNode() const {
  return new SelectorExpressionImp(project);
}

UnionSelectorExpressionImp::UnionSelectorExpressionImp(const ASUnionProject& select)
    : ExpressionImp(Operator::NONE), unionProject(select) {}
ASExpression UnionSelectorExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* UnionSelectorExpressionImp::copyNode() const {
  return new UnionSelectorExpressionImp(unionProject);
}

// Operators

UnaryExpressionImp::UnaryExpressionImp(const ASExpression& x, Operator op)
    : ExpressionImp(op), operand(x) {}
ASExpression UnaryExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void UnaryExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&operand);
}
ExpressionImp* UnaryExpressionImp::copyNode() const {
  return new UnaryExpressionImp(operand, opcode);
}

IsNullExpressionImp::IsNullExpressionImp(const ASExpression& x)
    : UnaryExpressionImp(x, Operator::IS_NULL) {}
ASExpression IsNullExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
// Overridden although the base could copy the operand, because a plain unary node would be sent to
// a different visitor overload. The child slot is inherited.
ExpressionImp* IsNullExpressionImp::copyNode() const { return new IsNullExpressionImp(operand); }

// The operands share their nodes with the caller's handles, so a value compared with a secret
// column is marked there too.
BinaryExpressionImp::BinaryExpressionImp(const ASExpression& l, Operator op, const ASExpression& r)
    : ExpressionImp(op), left(l), right(r) {
  shareSecrecy(left, right);
}
ASExpression BinaryExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void BinaryExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&left);
  slots.push_back(&right);
}
ExpressionImp* BinaryExpressionImp::copyNode() const {
  return new BinaryExpressionImp(left, opcode, right);
}

// The tested value is paired with each bound separately: for a secret column between 1 and 5, both
// 1 and 5 are marked.
BetweenExpressionImp::BetweenExpressionImp(const ASExpression& x, const ASExpression& a,
                                           const ASExpression& b)
    : ExpressionImp(Operator::BETWEEN), value(x), low(a), high(b) {
  shareSecrecy(value, low);
  shareSecrecy(value, high);
}
ASExpression BetweenExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void BetweenExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&value);
  slots.push_back(&low);
  slots.push_back(&high);
}
ExpressionImp* BetweenExpressionImp::copyNode() const {
  return new BetweenExpressionImp(value, low, high);
}

LikeExpressionImp::LikeExpressionImp(const ASExpression& x, const ASExpression& p)
    : ExpressionImp(Operator::LIKE), value(x), pattern(p) {
  shareSecrecy(value, pattern);
}
ASExpression LikeExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void LikeExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&value);
  slots.push_back(&pattern);
}
ExpressionImp* LikeExpressionImp::copyNode() const { return new LikeExpressionImp(value, pattern); }

IfExpressionImp::IfExpressionImp(const ASExpression& c, const ASExpression& a,
                                 const ASExpression& b)
    : ExpressionImp(Operator::IF), condition(c), thenValue(a), elseValue(b) {}
ASExpression IfExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void IfExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&condition);
  slots.push_back(&thenValue);
  slots.push_back(&elseValue);
}
ExpressionImp* IfExpressionImp::copyNode() const {
  return new IfExpressionImp(condition, thenValue, elseValue);
}

// The operator code stays NONE, so the function is identified by its text alone.
FunctionExpression1Imp::FunctionExpression1Imp(const std::string& text, const ASExpression& arg)
    : ExpressionImp(Operator::NONE), functionText(text), argument(arg) {}
ASExpression FunctionExpression1Imp::visit(ExpressionVisitor& v) { return v(*this); }
void FunctionExpression1Imp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&argument);
}
ExpressionImp* FunctionExpression1Imp::copyNode() const {
  return new FunctionExpression1Imp(functionText, argument);
}

AggregateFunctionExpression1Imp::AggregateFunctionExpression1Imp(const std::string& text,
                                                                 const ASExpression& arg)
    : FunctionExpression1Imp(text, arg) {}
ASExpression AggregateFunctionExpression1Imp::visit(ExpressionVisitor& v) { return v(*this); }
// Needed so that a copied aggregate stays an aggregate. The inherited version would return a plain
// function node.
ExpressionImp* AggregateFunctionExpression1Imp::copyNode() const {
  return new AggregateFunctionExpression1Imp(functionText, argument);
}

VornSpecificJoinExpressionImp::VornSpecificJoinExpressionImp(const ASAttribute& column,
                                                             const ASExpression& c)
    : ExpressionImp(Operator::NONE), joinedColumn(column), condition(c) {}
ASExpression VornSpecificJoinExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
void VornSpecificJoinExpressionImp::childSlots(std::vector<ASExpression*>& slots) {
  slots.push_back(&condition);
}
// referencedTables is not a constructor argument, so it has to be carried over by hand or the copy
// would lose it.
ExpressionImp* VornSpecificJoinExpressionImp::copyNode() const {
  auto* node = new VornSpecificJoinExpressionImp(joinedColumn, condition);
  node->referencedTables = referencedTables;
  return node;
}

}  // namespace rdbms
