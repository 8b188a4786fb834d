// The MySQL dialect of the SQL printer: identifiers in backquotes (a backquote inside doubled),
// IF() for conditional values, no FULL JOIN, and LIMIT/OFFSET and FOR UPDATE after a SELECT
// at every level (a limited IN sub-select is read through a derived table, see the base).
// Select-list and ORDER BY aliases are backquoted too: a double-quoted alias is a string
// constant to MySQL, which ORDER BY would sort by.
#pragma once

#include "rdbms/odbc/IdentifierQouter.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h"

#include <memory>

namespace rdbms {

using BackquoteQuoter = IdentifierQouter<'`'>;

class MySQLODBCExpressionPrintingVisitor : public ODBCExpressionPrintingVisitor {
 public:
  using ODBCExpressionPrintingVisitor::ODBCExpressionPrintingVisitor;
  ~MySQLODBCExpressionPrintingVisitor() override;

  using ODBCExpressionPrintingVisitor::operator();
  void operator()(JoinImp& join, bool forUpdate) override;
  void operator()(SelectorJoinedTableImp& element, bool forUpdate) override;
  void operator()(TableJoinedTableImp& element, bool forUpdate) override;
  void operator()(OrderByExpression& item) override;
  ASExpression operator()(SelectorExpressionImp& node) override;
  ASExpression operator()(ColumnNameExpressionImp& node) override;
  ASExpression operator()(ColumnExpressionImp& node) override;
  ASExpression operator()(IfExpressionImp& node) override;

  std::unique_ptr<ODBCExpressionPrintingVisitor> createNestedVisitor(std::ostream& out,
                                                                     Bindings& bindings,
                                                                     const SelectOrder& selectOrder,
                                                                     GroupByList& groupByColumns,
                                                                     bool collectGroupBy) override;
  void selectListToStream(ASProject& project) override;
  void printSelectTail(ASProject& project) override;
  void printLimit(const ASProject& project) override;
  void printIdentifier(const std::string& name) override;

 private:
  void printAliasedItems(const ASProject::SelectList& items);
};

using MySQLPrinterFactory =
    ODBCExpressionPrintingVisitorFactory<MySQLODBCExpressionPrintingVisitor>;

// The select order of every printer factory of the driver: always empty, so MySQL cursors print
// a select list in its own order.
const ODBCExpressionPrintingVisitor::SelectOrder& mySQLSelectOrder();

// A factory for the cursors of the driver.
std::shared_ptr<ODBCExpressionPrintingVisitorFactoryBase> mySQLPrinterFactory();

}  // namespace rdbms
