#include "rdbms/driver/ExpressionImp.h"

#include "rdbms/DBStr.h"
#include "rdbms/driver/ExpressionVisitor.h"

namespace rdbms {

base_buffer placeholderBinding() {
  // Never destroyed: nodes held by other process-wide objects may outlive static teardown.
  static const base_buffer* const kPlaceholder = new DBStr(1u);
  return *kPlaceholder;
}

ExpressionImp::ExpressionImp(Operator op)
    : opcode(op), doNotQuote(false), autoFrom(true), binding(placeholderBinding()) {}

ExpressionImp::~ExpressionImp() = default;

ExpressionImp* ExpressionImp::clone(bool autoFromFlag) const {
  return copyWith(CopyMode{false, autoFromFlag});
}

ExpressionImp* ExpressionImp::copy() const { return copyWith(CopyMode{true, false}); }

ExpressionImp* ExpressionImp::copyWith(const CopyMode& mode) const {
  ExpressionImp* node = copyNode(mode);
  node->opcode = opcode;
  node->doNotQuote = doNotQuote;
  node->alias = alias;
  node->binding = binding;
  node->autoFrom = mode.keep ? autoFrom : mode.autoFrom;
  return node;
}

ASExpression ExpressionImp::copyChild(const ASExpression& child, const CopyMode& mode) {
  return mode.keep ? child.copy() : child.clone(mode.autoFrom);
}

// Empty

EmptyExpressionImp::EmptyExpressionImp() : ExpressionImp(Operator::EMPTY) { autoFrom = false; }
ASExpression EmptyExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* EmptyExpressionImp::copyNode(const CopyMode&) const {
  return new EmptyExpressionImp();
}

// Value

BufferExpressionImp::BufferExpressionImp(const base_buffer& value) : ExpressionImp(Operator::NONE) {
  binding = value;
  autoFrom = false;
}
ASExpression BufferExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* BufferExpressionImp::copyNode(const CopyMode&) const {
  return new BufferExpressionImp(binding);
}

// Column

ColumnExpressionImp::ColumnExpressionImp(const ASAttribute& column)
    : ExpressionImp(Operator::NONE), attribute(column) {
  binding = column.getBinding();
}
ASExpression ColumnExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* ColumnExpressionImp::copyNode(const CopyMode&) const {
  return new ColumnExpressionImp(attribute);
}

ColumnNameExpressionImp::ColumnNameExpressionImp(const std::string& table,
                                                 const std::string& column, const JoinedTable& from)
    : ExpressionImp(Operator::NONE), tableAlias(table), columnName(column), source(from) {}
ASExpression ColumnNameExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* ColumnNameExpressionImp::copyNode(const CopyMode&) const {
  return new ColumnNameExpressionImp(tableAlias, columnName, source);
}

TableExpressionImp::TableExpressionImp(const ASDomain& table)
    : ExpressionImp(Operator::NONE), domain(table) {}
ASExpression TableExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* TableExpressionImp::copyNode(const CopyMode&) const {
  return new TableExpressionImp(domain);
}

SelectorExpressionImp::SelectorExpressionImp(const ASProject& select)
    : ExpressionImp(Operator::NONE), project(select) {}
ASExpression SelectorExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* SelectorExpressionImp::copyNode(const CopyMode&) const {
  return new SelectorExpressionImp(project);
}

UnionSelectorExpressionImp::UnionSelectorExpressionImp(const ASUnionProject& select)
    : ExpressionImp(Operator::NONE), unionProject(select) {}
ASExpression UnionSelectorExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* UnionSelectorExpressionImp::copyNode(const CopyMode&) const {
  return new UnionSelectorExpressionImp(unionProject);
}

// Operators

UnaryExpressionImp::UnaryExpressionImp(const ASExpression& x, Operator op)
    : ExpressionImp(op), operand(x) {}
ASExpression UnaryExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* UnaryExpressionImp::copyNode(const CopyMode& mode) const {
  return new UnaryExpressionImp(copyChild(operand, mode), opcode);
}

IsNullExpressionImp::IsNullExpressionImp(const ASExpression& x)
    : UnaryExpressionImp(x, Operator::IS_NULL) {}
ASExpression IsNullExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* IsNullExpressionImp::copyNode(const CopyMode& mode) const {
  return new IsNullExpressionImp(copyChild(operand, mode));
}

BinaryExpressionImp::BinaryExpressionImp(const ASExpression& l, Operator op, const ASExpression& r)
    : ExpressionImp(op), left(l), right(r) {}
ASExpression BinaryExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* BinaryExpressionImp::copyNode(const CopyMode& mode) const {
  ASExpression l = copyChild(left, mode);
  ASExpression r = copyChild(right, mode);
  return new BinaryExpressionImp(l, opcode, r);
}

BetweenExpressionImp::BetweenExpressionImp(const ASExpression& x, const ASExpression& a,
                                           const ASExpression& b)
    : ExpressionImp(Operator::BETWEEN), value(x), low(a), high(b) {}
ASExpression BetweenExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* BetweenExpressionImp::copyNode(const CopyMode& mode) const {
  ASExpression x = copyChild(value, mode);
  ASExpression a = copyChild(low, mode);
  ASExpression b = copyChild(high, mode);
  return new BetweenExpressionImp(x, a, b);
}

LikeExpressionImp::LikeExpressionImp(const ASExpression& x, const ASExpression& p)
    : ExpressionImp(Operator::LIKE), value(x), pattern(p) {}
ASExpression LikeExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* LikeExpressionImp::copyNode(const CopyMode& mode) const {
  ASExpression x = copyChild(value, mode);
  ASExpression p = copyChild(pattern, mode);
  return new LikeExpressionImp(x, p);
}

IfExpressionImp::IfExpressionImp(const ASExpression& c, const ASExpression& a,
                                 const ASExpression& b)
    : ExpressionImp(Operator::IF), condition(c), thenValue(a), elseValue(b) {}
ASExpression IfExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* IfExpressionImp::copyNode(const CopyMode& mode) const {
  ASExpression c = copyChild(condition, mode);
  ASExpression a = copyChild(thenValue, mode);
  ASExpression b = copyChild(elseValue, mode);
  return new IfExpressionImp(c, a, b);
}

FunctionExpression1Imp::FunctionExpression1Imp(const std::string& text, const ASExpression& arg)
    : ExpressionImp(Operator::NONE), functionText(text), argument(arg) {}
ASExpression FunctionExpression1Imp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* FunctionExpression1Imp::copyNode(const CopyMode& mode) const {
  return new FunctionExpression1Imp(functionText, copyChild(argument, mode));
}

AggregateFunctionExpression1Imp::AggregateFunctionExpression1Imp(const std::string& text,
                                                                 const ASExpression& arg)
    : FunctionExpression1Imp(text, arg) {}
ASExpression AggregateFunctionExpression1Imp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* AggregateFunctionExpression1Imp::copyNode(const CopyMode& mode) const {
  return new AggregateFunctionExpression1Imp(functionText, copyChild(argument, mode));
}

VornSpecificJoinExpressionImp::VornSpecificJoinExpressionImp(const ASAttribute& column,
                                                             const ASExpression& c)
    : ExpressionImp(Operator::NONE), joinedColumn(column), condition(c) {}
ASExpression VornSpecificJoinExpressionImp::visit(ExpressionVisitor& v) { return v(*this); }
ExpressionImp* VornSpecificJoinExpressionImp::copyNode(const CopyMode& mode) const {
  auto* node = new VornSpecificJoinExpressionImp(joinedColumn, copyChild(condition, mode));
  node->referencedTables = referencedTables;
  return node;
}

}  // namespace rdbms
