// Prepares one SELECT level for printing: gathers the tables its expressions mention (the
// implicit FROM list), notices aggregates (which switch on GROUP BY) and takes the
// marked-column comparisons out of the conditions it rewrites.
//
// It rewrites the trees it visits in place; printers hand it copies. Used by one thread.
#pragma once

#include "rdbms/JoinedTable.h"
#include "rdbms/driver/ExpressionVisitor.h"
#include "rdbms/driver/VornJoinExpression.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <string>

namespace rdbms {

class SQLWEAVE_EXPORT ODBCFromTablesCollectorVisitor : public ExpressionVisitor {
 public:
  using VornJoins = std::map<std::string, VornJoinExpression>;

  // Fills `fromTables`; an alias present already keeps its element.
  explicit ODBCFromTablesCollectorVisitor(FromTableMap& fromTables);
  ODBCFromTablesCollectorVisitor(const ODBCFromTablesCollectorVisitor& other) = default;
  virtual ~ODBCFromTablesCollectorVisitor();

  void operator()(JoinImp& join, bool forUpdate) override;
  void operator()(JoinJoinedTableImp& element, bool forUpdate) override;
  void operator()(SelectorJoinedTableImp& element, bool forUpdate) override;
  void operator()(TableJoinedTableImp& element, bool forUpdate) override;
  void operator()(OrderByExpression& item) override;
  ASExpression operator()(VornSpecificJoinExpressionImp& node) override;
  ASExpression operator()(AggregateFunctionExpression1Imp& node) override;
  ASExpression operator()(FunctionExpression1Imp& node) override;
  ASExpression operator()(UnionSelectorExpressionImp& node) override;
  ASExpression operator()(SelectorExpressionImp& node) override;
  ASExpression operator()(EmptyExpressionImp& node) override;
  ASExpression operator()(BufferExpressionImp& node) override;
  ASExpression operator()(ColumnNameExpressionImp& node) override;
  ASExpression operator()(ColumnExpressionImp& node) override;
  ASExpression operator()(TableExpressionImp& node) override;
  ASExpression operator()(IsNullExpressionImp& node) override;
  ASExpression operator()(UnaryExpressionImp& node) override;
  ASExpression operator()(BinaryExpressionImp& node) override;
  ASExpression operator()(IfExpressionImp& node) override;
  ASExpression operator()(LikeExpressionImp& node) override;
  ASExpression operator()(BetweenExpressionImp& node) override;
  virtual bool isForUpdate() const { return false; }

  // The collected joins by alias of the joined table; each is the collector's own copy.
  const VornJoins& getVornJoins() const { return vornJoins_; }
  bool hasAggregate() const { return aggregateSeen_; }

 private:
  FromTableMap& fromTables_;
  VornJoins vornJoins_;
  bool aggregateSeen_;
};

}  // namespace rdbms
