// The interface of everything that walks expression trees and FROM elements: SQL printers
// and the FROM-table collector. A visitor visits a node's children itself; the expression it
// returns replaces the visited node in a rewriting visitor and is that node otherwise.
#pragma once

#include "rdbms/ASExpression.h"

namespace rdbms {

class JoinImp;
class JoinJoinedTableImp;
class SelectorJoinedTableImp;
class TableJoinedTableImp;
struct OrderByExpression;
class VornSpecificJoinExpressionImp;
class AggregateFunctionExpression1Imp;
class FunctionExpression1Imp;
class UnionSelectorExpressionImp;
class SelectorExpressionImp;
class EmptyExpressionImp;
class BufferExpressionImp;
class ColumnNameExpressionImp;
class ColumnExpressionImp;
class TableExpressionImp;
class IsNullExpressionImp;
class UnaryExpressionImp;
class BinaryExpressionImp;
class IfExpressionImp;
class LikeExpressionImp;
class BetweenExpressionImp;

class ExpressionVisitor {
 public:
  // FROM elements; `forUpdate` is passed down unchanged.
  virtual void operator()(JoinImp& join, bool forUpdate) = 0;
  virtual void operator()(JoinJoinedTableImp& element, bool forUpdate) = 0;
  virtual void operator()(SelectorJoinedTableImp& element, bool forUpdate) = 0;
  virtual void operator()(TableJoinedTableImp& element, bool forUpdate) = 0;
  virtual void operator()(OrderByExpression& item) = 0;
  virtual ASExpression operator()(VornSpecificJoinExpressionImp& node) = 0;
  virtual ASExpression operator()(AggregateFunctionExpression1Imp& node) = 0;
  virtual ASExpression operator()(FunctionExpression1Imp& node) = 0;
  virtual ASExpression operator()(UnionSelectorExpressionImp& node) = 0;
  virtual ASExpression operator()(SelectorExpressionImp& node) = 0;
  virtual ASExpression operator()(EmptyExpressionImp& node) = 0;
  virtual ASExpression operator()(BufferExpressionImp& node) = 0;
  virtual ASExpression operator()(ColumnNameExpressionImp& node) = 0;
  virtual ASExpression operator()(ColumnExpressionImp& node) = 0;
  virtual ASExpression operator()(TableExpressionImp& node) = 0;
  virtual ASExpression operator()(IsNullExpressionImp& node) = 0;
  virtual ASExpression operator()(UnaryExpressionImp& node) = 0;
  virtual ASExpression operator()(BinaryExpressionImp& node) = 0;
  virtual ASExpression operator()(IfExpressionImp& node) = 0;
  virtual ASExpression operator()(LikeExpressionImp& node) = 0;
  virtual ASExpression operator()(BetweenExpressionImp& node) = 0;

 protected:
  // Concrete visitors carry their own virtual destructor; none is deleted through this one.
  ~ExpressionVisitor() = default;
};

}  // namespace rdbms
