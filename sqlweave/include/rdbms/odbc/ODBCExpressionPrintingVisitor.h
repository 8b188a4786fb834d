// Prints expression trees and whole SELECT statements as standard SQL: identifiers in
// double quotes, every bound value a "?" marker whose buffer is appended to the bindings at
// the moment the marker is written, so the n-th "?" is the n-th binding.
//
// A SELECT collects its tables itself (ascending alias order, " CROSS JOIN " between them),
// turns marked-column comparisons into LEFT JOINs and, when it holds an aggregate, groups by
// its plain select-list columns. Printing works on copies of the conditions: the caller's
// query is not changed, so printing it again gives the same text.
//
// Table aliases made by default (uniqueAlias: "T" and a process-wide number) print numbered
// within the statement, T1, T2, ... in the order the statement first names them, so that the
// same query built again prints the same text and finds its statement kept prepared. Other
// aliases print as they are.
//
// A dialect derives from this class, supplies createNestedVisitor and overrides what differs.
// A printer lives for one statement and is used by one thread. Failures raise code 1000
// through raiseError; the text and bindings written before a failure are to be discarded.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/ASProject.h"
#include "rdbms/JoinHelper.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/base_buffer.h"
#include "rdbms/driver/ExpressionVisitor.h"
#include "rdbms/driver/VornJoinExpression.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace rdbms {

class SQLWEAVE_EXPORT ODBCExpressionPrintingVisitor : public ExpressionVisitor {
 public:
  using Bindings = std::list<base_buffer>;
  // For each output position of a select list, the index of the item printed there; empty
  // means the list's own order.
  using SelectOrder = std::vector<std::uint32_t>;
  using GroupByList = std::list<ASExpression>;
  using VornJoins = std::map<std::string, VornJoinExpression>;

  ODBCExpressionPrintingVisitor(std::ostream& out, Bindings& bindings,
                                const SelectOrder& selectOrder, GroupByList& groupByColumns,
                                bool collectGroupBy, std::uint32_t nestingLevel);
  ODBCExpressionPrintingVisitor(const ODBCExpressionPrintingVisitor& other) = default;
  virtual ~ODBCExpressionPrintingVisitor();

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

  // A printer of the same dialect one nesting level deeper.
  virtual std::unique_ptr<ODBCExpressionPrintingVisitor> createNestedVisitor(
      std::ostream& out, Bindings& bindings, const SelectOrder& selectOrder,
      GroupByList& groupByColumns, bool collectGroupBy) = 0;
  virtual void selectListToStream(ASProject& project);
  virtual void printQueryExpression(ASProject& project);
  virtual void printOrderByClause(ASProject& project);
  // `tables` is consumed: the aliases printed are erased from it.
  virtual void fromListToStream(const ASProject::FromList& explicitFrom, FromTableMap& tables,
                                const VornJoins& vornJoins, bool forUpdate);
  // What follows a SELECT's ORDER BY clause: here its limit.
  virtual void printSelectTail(ASProject& project);
  // The first limit entry of a SELECT, when it has one: " OFFSET m ROWS FETCH FIRST n ROWS
  // ONLY". A limit is written at every level; dropping it would return every row.
  virtual void printLimit(const ASProject& project);
  // A name as the dialect quotes identifiers.
  virtual void printIdentifier(const std::string& name);

  // The name `alias` prints as in this statement (and in every printer nested in this one).
  const std::string& statementAlias(const std::string& alias);
  // `name` prints as it is, and no default alias is numbered to it: a statement that writes
  // a name itself, outside the printer (an UPDATE's or DELETE's target table).
  void keepAlias(const std::string& name);

  // The keyword of a join kind; an unknown kind raises
  // "[Error]: unsupported join type \"<kind>\"".
  void toStream(JoinHelper::JOIN_TYPE type) const;

 protected:
  // True when every table the join's condition mentions, other than its own, is printed.
  bool checkUsedTables(const VornSpecificJoinExpressionImp& join) const;
  void updateUsedTables(const VornSpecificJoinExpressionImp& join);
  // Writes `name` between double quotes, each double quote inside it doubled.
  void quoted(const std::string& name);
  void printItems(const ASProject::SelectList& items);
  // A sub-select printed without its own parentheses stands where the server may refuse a
  // limit (the right side of IN). A limited one is read through a derived table instead:
  // "SELECT * FROM (" the select ") AS " alias. The alias is the select's own (a union's
  // own): the wrapper's FROM holds nothing else, so it cannot clash.
  void openDerivedTable();
  void closeDerivedTable(const std::string& alias);
  // createNestedVisitor, the new printer numbering aliases with this one.
  std::unique_ptr<ODBCExpressionPrintingVisitor> nestedVisitor(std::ostream& out,
                                                               Bindings& bindings,
                                                               const SelectOrder& selectOrder,
                                                               GroupByList& groupByColumns,
                                                               bool collectGroupBy);

  std::ostream& out;
  Bindings& bindings;
  const SelectOrder& selectOrder;
  GroupByList& groupByColumns;
  bool collectGroupBy;
  bool unqualifiedColumns;
  std::set<std::string> usedTables;
  std::uint32_t nestingLevel;

 private:
  struct StatementAliases;
  // Shared by the printers of one statement; made on first use.
  std::shared_ptr<StatementAliases> aliases_;
};

// The generic dialect: standard SQL exactly as the base prints it.
class SQLWEAVE_EXPORT ODBCStandardPrintingVisitor : public ODBCExpressionPrintingVisitor {
 public:
  using ODBCExpressionPrintingVisitor::ODBCExpressionPrintingVisitor;
  std::unique_ptr<ODBCExpressionPrintingVisitor> createNestedVisitor(std::ostream& out,
                                                                     Bindings& bindings,
                                                                     const SelectOrder& selectOrder,
                                                                     GroupByList& groupByColumns,
                                                                     bool collectGroupBy) override;
};

}  // namespace rdbms
