// Expression trees: conditions, select-list items, ORDER BY items and SET values.
//
// ASExpression is a handle over one node (ExpressionImp.h). Copies share the node and trees
// share sub-trees; builders never change their receiver or arguments (except In, which marks
// its list do-not-quote). Only as, bind and doNotQuote change a node after it is built, and
// they act on every tree that shares it. Nothing fails while a tree is built; failures arise
// when it is printed. A tree and its bound buffers belong to one thread at a time.
#pragma once

#include "rdbms/Operator.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ExpressionImp;
class ExpressionVisitor;
class ASAttribute;
class ASDomain;
class ASProject;
class ASUnionProject;

class SQLWEAVE_EXPORT ASExpression {
 public:
  ASExpression(const ASExpression& other);
  ASExpression(ASExpression&& other) noexcept;
  ASExpression& operator=(const ASExpression& other);
  ASExpression& operator=(ASExpression&& other) noexcept;
  ~ASExpression();
  // The empty expression (operator code 22); adds nothing to a statement.
  ASExpression();
  // Takes a share of a node made with `new`.
  ASExpression(ExpressionImp& body);
  // A value: printed as a "?" parameter bound to `value` (shared, not copied).
  ASExpression(const base_buffer& value);
  // A column of a table instance; its binding is the column's buffer.
  ASExpression(const ASAttribute& column);
  // All columns of a table instance ("*").
  ASExpression(const ASDomain& table);
  // A sub-select and a union, shared.
  ASExpression(const ASProject& select);
  ASExpression(const ASUnionProject& select);
  ASExpression(const ASExpression& operand, Operator op);
  ASExpression(const ASExpression& left, Operator op, const ASExpression& right);

  ASExpression Between(const ASExpression& low, const ASExpression& high) const;
  // Marks `list` do-not-quote (a text list of numbers is then written into the SQL itself;
  // any other text is refused when printed) and builds this IN list.
  ASExpression In(const ASExpression& list) const;
  ASExpression IsNull() const;
  ASExpression Like(const ASExpression& pattern) const;
  // CASE WHEN this THEN thenValue ELSE elseValue END.
  ASExpression If(const ASExpression& thenValue, const ASExpression& elseValue) const;
  ASExpression If(const ASExpression& thenValue, const ASAttribute& elseValue) const;
  ASExpression If(const ASAttribute& thenValue, const ASAttribute& elseValue) const;
  ASExpression If(const ASAttribute& thenValue, const ASExpression& elseValue) const;
  ASExpression Lower() const;
  ASExpression Upper() const;
  // Aggregates keep the default binding.
  ASExpression Average() const;
  ASExpression Count() const;
  ASExpression CountDistinct() const;
  ASExpression Max() const;
  ASExpression Min() const;
  ASExpression Sum() const;

  ASExpression& as(const std::string& alias);
  const std::string& alias() const;
  ASExpression& bind(const base_buffer& buffer);
  base_buffer getBinding() const;
  ASExpression& doNotQuote(bool flag);
  bool isEmpty() const;

  // A copy of the tree with its own nodes; buffers, columns, tables and sub-selects stay
  // shared. Every node of the copy gets `autoFrom`: false keeps its tables out of the FROM
  // list that a printer collects.
  ASExpression clone(bool autoFrom) const;
  ASExpression autoFromOff() const { return clone(false); }
  // A copy of the tree that keeps every node's own flags.
  ASExpression copy() const;

  ASExpression visit(ExpressionVisitor& visitor) const;

  ExpressionImp* body() const { return ref_.get(); }

 private:
  CountedRef<ExpressionImp> ref_;
};

inline ASExpression operator&&(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::AND, b);
}
inline ASExpression operator||(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::OR, b);
}
inline ASExpression operator!(const ASExpression& a) { return ASExpression(a, Operator::NOT); }
inline ASExpression operator+(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::ADD, b);
}
inline ASExpression operator-(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::SUBTRACT, b);
}
inline ASExpression operator==(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::EQUAL, b);
}
inline ASExpression operator!=(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::NOT_EQUAL, b);
}
inline ASExpression operator<(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::LESS, b);
}
inline ASExpression operator<=(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::LESS_EQUAL, b);
}
inline ASExpression operator>(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::GREATER, b);
}
inline ASExpression operator>=(const ASExpression& a, const ASExpression& b) {
  return ASExpression(a, Operator::GREATER_EQUAL, b);
}

}  // namespace rdbms
