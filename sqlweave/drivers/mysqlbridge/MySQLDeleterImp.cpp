#include "MySQLDeleterImp.h"

namespace rdbms {

MySQLDeleterImp::MySQLDeleterImp(const ASDomain& table) : ODBCDeleterImp(table) {
  domain.Alias(domain.Name());
}

MySQLDeleterImp::~MySQLDeleterImp() = default;

void MySQLDeleterImp::toStream(std::ostream& out, ASDatabase&, std::list<base_buffer>& parameters) {
  const std::string& name = domain.Name();
  if (where.isEmpty()) {
    out << "DELETE FROM " << BackquoteQuoter(name);
    return;
  }
  FromTableMap tables;
  const ASExpression condition = statement::collectTables(where, tables, "DELETE");
  // The alias the condition's columns print with; the caller may have changed it since.
  const std::string alias = domain.Alias();
  const ODBCExpressionPrintingVisitor::SelectOrder order;
  ODBCExpressionPrintingVisitor::GroupByList groupBy;
  MySQLODBCExpressionPrintingVisitor printer(out, parameters, order, groupBy, false, 0);
  // Written as they are by this statement: no default alias of the condition takes them.
  printer.keepAlias(domain.Name());
  printer.keepAlias(alias);
  if (tables.count(alias) == tables.size() && alias == name) {
    out << "DELETE FROM " << BackquoteQuoter(name);
  } else {
    // The multi-table form names the target by its alias in the USING list.
    out << "DELETE FROM " << BackquoteQuoter(alias) << " USING " << BackquoteQuoter(name);
    if (alias != name) out << " " << BackquoteQuoter(alias);
    extraTablesToStream(out, printer, tables);
  }
  out << " WHERE ";
  condition.visit(printer);
}

void MySQLDeleterImp::extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                                          FromTableMap& tables) {
  const std::string alias = domain.Alias();
  for (const auto& entry : tables) {
    if (entry.first == alias) continue;
    out << ", ";
    entry.second.visit(printer, false);
  }
}

}  // namespace rdbms
