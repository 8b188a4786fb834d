/*
 * Prints expression trees and SELECT parts as MySQL text straight into the output stream. Table
 * aliases pass through statementAlias both where a FROM element defines them and where a column
 * uses them, so the two places agree. Nested printers share the stream and the bindings, one
 * nesting level deeper. While collectGroupBy is on, visited columns are also gathered in
 * groupByColumns; selectListToStream switches that off once the select list is written.
 */
#include "MySQLODBCExpressionPrintingVisitor.h"

#include "rdbms/Errors.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/driver/JoinImp.h"
#include "rdbms/driver/JoinedTableImp.h"

#include <vector>

namespace rdbms {

MySQLODBCExpressionPrintingVisitor::~MySQLODBCExpressionPrintingVisitor() = default;

void MySQLODBCExpressionPrintingVisitor::operator()(JoinImp& join, bool forUpdate) {
  // Checked before the base call, so nothing of the join is printed when it is refused.
  if (join.joinType == JoinHelper::FULL_JOIN) {
    reportError(kErrorGeneric, "FULL JOIN is not supported by MySQL server.");
  }
  ODBCExpressionPrintingVisitor::operator()(join, forUpdate);
}

void MySQLODBCExpressionPrintingVisitor::operator()(SelectorJoinedTableImp& element, bool) {
  usedTables.insert(element.project.Alias());
  ASExpression(element.project).visit(*this);
  // MySQL requires an alias on a derived table, so one is written in every case.
  out << " " << BackquoteQuoter(statementAlias(element.project.Alias()));
}

void MySQLODBCExpressionPrintingVisitor::operator()(TableJoinedTableImp& element, bool) {
  // Records the alias as the domain has it, while the text gets the one from statementAlias. The
  // alias is written even when it equals the name, as in `t` `t`.
  usedTables.insert(element.domain.Alias());
  out << BackquoteQuoter(element.domain.Name()) << " "
      << BackquoteQuoter(statementAlias(element.domain.Alias()));
}

void MySQLODBCExpressionPrintingVisitor::operator()(OrderByExpression& item) {
  // An aliased item is sorted by its alias, so its expression, with any parameters in it, is not
  // printed a second time.
  if (!item.expression.alias().empty()) {
    out << BackquoteQuoter(item.expression.alias());
  } else {
    item.expression.visit(*this);
  }
  out << (item.direction == OrderByExpression::DESC ? " DESC" : " ASC");
}

ASExpression MySQLODBCExpressionPrintingVisitor::operator()(SelectorExpressionImp& node) {
  // The base writes the tail inside the parentheses of a sub-select, where MySQL accepts a
  // limit and FOR UPDATE, and reads a limited IN sub-select through a derived table (MySQL
  // refuses LIMIT in an IN sub-select).
  return ODBCExpressionPrintingVisitor::operator()(node);
}

// The order is fixed by MySQL's grammar: LIMIT comes before FOR UPDATE.
void MySQLODBCExpressionPrintingVisitor::printSelectTail(ASProject& project) {
  printLimit(project);
  if (project.forUpdate()) out << " FOR UPDATE";
}

void MySQLODBCExpressionPrintingVisitor::printLimit(const ASProject& project) {
  if (project.limit().empty()) return;
  // Only the first entry counts. A count of 10 with offset 20 gives " LIMIT 10 OFFSET 20"; a zero
  // offset is written too.
  const ASProject::Limit& limit = project.limit().front();
  out << " LIMIT " << limit.count << " OFFSET " << limit.offset;
}

void MySQLODBCExpressionPrintingVisitor::printIdentifier(const std::string& name) {
  out << BackquoteQuoter(name);
}

ASExpression MySQLODBCExpressionPrintingVisitor::operator()(ColumnNameExpressionImp& node) {
  // Collected whether or not the printed name is qualified.
  if (collectGroupBy) groupByColumns.push_back(ASExpression(node));
  if (!unqualifiedColumns) out << BackquoteQuoter(statementAlias(node.tableAlias)) << ".";
  out << BackquoteQuoter(node.columnName);
  return ASExpression(node);
}

// Differs from the name-based column above in its alias, which is taken from the attribute's
// domain when printing.
ASExpression MySQLODBCExpressionPrintingVisitor::operator()(ColumnExpressionImp& node) {
  if (collectGroupBy) groupByColumns.push_back(ASExpression(node));
  if (!unqualifiedColumns) {
    out << BackquoteQuoter(statementAlias(node.attribute.domain().Alias())) << ".";
  }
  out << BackquoteQuoter(node.attribute.Name());
  return ASExpression(node);
}

// The parts are visited in the order they are written, so parameters bound on the way match their
// placeholders.
ASExpression MySQLODBCExpressionPrintingVisitor::operator()(IfExpressionImp& node) {
  out << "IF(";
  node.condition.visit(*this);
  out << ", ";
  node.thenValue.visit(*this);
  out << ", ";
  node.elseValue.visit(*this);
  out << ")";
  return ASExpression(node);
}

// The nested printer gets its own select order and group-by list from the caller; only the nesting
// level comes from this one.
std::unique_ptr<ODBCExpressionPrintingVisitor>
MySQLODBCExpressionPrintingVisitor::createNestedVisitor(std::ostream& o, Bindings& b,
                                                        const SelectOrder& order,
                                                        GroupByList& groupBy, bool collect) {
  return std::make_unique<MySQLODBCExpressionPrintingVisitor>(o, b, order, groupBy, collect,
                                                              nestingLevel + 1);
}

void MySQLODBCExpressionPrintingVisitor::printAliasedItems(const ASProject::SelectList& items) {
  bool first = true;
  for (const ASExpression& item : items) {
    if (!first) out << ", ";
    item.visit(*this);
    if (!item.alias().empty()) out << " AS " << BackquoteQuoter(item.alias());
    first = false;
  }
}

void MySQLODBCExpressionPrintingVisitor::selectListToStream(ASProject& project) {
  const ASProject::SelectList& items = project.getSelectList();
  if (selectOrder.empty()) {
    printAliasedItems(items);
  } else {
    // This check and the one on each index keep the reads of byIndex within its bounds.
    if (items.size() != selectOrder.size()) {
      reportError(kErrorGeneric,
                  "[Internal Error]: SELECT list size differs with reodered SELECT list size");
    }
    const std::vector<ASExpression> byIndex(items.begin(), items.end());
    ASProject::SelectList reordered;
    // Each entry is the position of the item to print next: items a, b, c with order 2, 0, 1 print
    // as c, a, b.
    for (std::uint32_t index : selectOrder) {
      if (index >= byIndex.size()) {
        reportError(kErrorGeneric,
                    "[Internal Error]: SELECT list size differs with reodered SELECT list size");
      }
      reordered.push_back(byIndex[index]);
    }
    const SelectOrder none;
    // Given this printer's own groupByColumns, so columns met in the reordered list are collected
    // here as well.
    MySQLODBCExpressionPrintingVisitor printer(out, bindings, none, groupByColumns, collectGroupBy,
                                               nestingLevel + 1);
    printer.printAliasedItems(reordered);
  }
  // Columns printed after the select list, such as those of a condition, must not be collected.
  collectGroupBy = false;
}

const ODBCExpressionPrintingVisitor::SelectOrder& mySQLSelectOrder() {
  // Static, so the returned reference stays valid after the call.
  static const ODBCExpressionPrintingVisitor::SelectOrder none;
  return none;
}

std::shared_ptr<ODBCExpressionPrintingVisitorFactoryBase> mySQLPrinterFactory() {
  return std::make_shared<MySQLPrinterFactory>(mySQLSelectOrder());
}

}  // namespace rdbms
