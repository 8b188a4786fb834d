#include "MySQLUpdaterImp.h"

namespace rdbms {

namespace {

bool namesOtherTables(const FromTableMap& tables, const std::string& targetAlias) {
  for (const auto& entry : tables) {
    if (entry.first != targetAlias) return true;
  }
  return false;
}

}  // namespace

MySQLUpdaterImp::MySQLUpdaterImp(const ASDomain& table)
    : ODBCUpdaterImp(table), targetName(table.Name()) {
  domain.Alias(targetName);
}

MySQLUpdaterImp::~MySQLUpdaterImp() = default;

void MySQLUpdaterImp::toStream(std::ostream& out, ASDatabase&, std::list<base_buffer>& parameters) {
  if (attributes.empty()) reportError(kErrorGeneric, "UPDATE query shall contain attributes.");
  // MySQL has no "UPDATE ... FROM": further tables join the target before SET, and the
  // columns set are qualified, since a further table may have columns of the same names.
  FromTableMap tables;
  ASExpression condition;
  if (!where.isEmpty()) condition = statement::collectTables(where, tables, "UPDATE");
  // The alias the statement's columns print with; the caller may have changed it since.
  const std::string alias = domain.Alias();
  const bool multiTable = namesOtherTables(tables, alias);

  const ODBCExpressionPrintingVisitor::SelectOrder order;
  ODBCExpressionPrintingVisitor::GroupByList groupBy;
  MySQLODBCExpressionPrintingVisitor printer(out, parameters, order, groupBy, false, 0);
  // Written as they are by this statement: no default alias of the condition takes them.
  printer.keepAlias(domain.Name());
  printer.keepAlias(alias);
  out << "UPDATE " << BackquoteQuoter(domain.Name());
  if (alias != domain.Name()) out << " " << BackquoteQuoter(alias);
  if (multiTable) extraTablesToStream(out, printer, tables);
  out << " SET ";
  auto value = values.begin();
  bool first = true;
  for (auto column = attributes.begin(); column != attributes.end() && value != values.end();
       ++column, ++value) {
    if (!first) out << ", ";
    if (multiTable) out << BackquoteQuoter(alias) << ".";
    out << BackquoteQuoter(column->Name()) << " = (";
    value->visit(printer);
    out << ")";
    first = false;
  }
  if (where.isEmpty()) return;
  out << " WHERE ";
  condition.visit(printer);
}

void MySQLUpdaterImp::extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                                          FromTableMap& tables) {
  const std::string alias = domain.Alias();
  for (const auto& entry : tables) {
    if (entry.first == alias) continue;
    out << ", ";
    entry.second.visit(printer, false);
  }
}

}  // namespace rdbms
