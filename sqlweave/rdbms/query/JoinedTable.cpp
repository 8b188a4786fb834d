/*
 * Lets a table, a select or a join stand as one side of a join or as an entry in a from list. The
 * handle forwards column lookup, visiting and source removal to one of three bodies, chosen by the
 * constructor used. A join body passes removal on to its join, which calls back into the handles
 * of its two sides.
 */
#include "rdbms/JoinedTable.h"

#include "rdbms/Errors.h"
#include "rdbms/driver/ExpressionVisitor.h"
#include "rdbms/driver/JoinedTableImp.h"

namespace rdbms {

JoinedTable::JoinedTable(const ASDomain& table) : ref_(*new TableJoinedTableImp(table)) {}
JoinedTable::JoinedTable(const ASProject& select) : ref_(*new SelectorJoinedTableImp(select)) {}
JoinedTable::JoinedTable(const Join& join) : ref_(*new JoinJoinedTableImp(join)) {}
JoinedTable::JoinedTable(JoinedTableImp& body) : ref_(body) {}
JoinedTable::JoinedTable(const JoinedTable& other) = default;
JoinedTable::JoinedTable(JoinedTable&& other) noexcept = default;
JoinedTable& JoinedTable::operator=(const JoinedTable& other) = default;
JoinedTable& JoinedTable::operator=(JoinedTable&& other) noexcept = default;
JoinedTable::~JoinedTable() = default;

ASExpression JoinedTable::operator[](const std::string& name) const { return (*ref_)[name]; }
void JoinedTable::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  ref_->removeMyTableSources(tables);
}
// The body calls the visitor back with its own type, which selects the matching overload.
void JoinedTable::visit(ExpressionVisitor& visitor, bool forUpdate) const {
  ref_->visit(visitor, forUpdate);
}

JoinedTableImp::~JoinedTableImp() = default;

// The lookup is left to the table, and the column it returns is wrapped as an expression.
ASExpression TableJoinedTableImp::operator[](const std::string& name) {
  return ASExpression(domain[name]);
}
// Erasing by alias removes this one instance of the table. An alias that is not in the map changes
// nothing.
void TableJoinedTableImp::removeMyTableSources(FromTableMap& tables) {
  tables.erase(domain.Alias());
}
void TableJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) {
  visitor(*this, forUpdate);
}

ASExpression SelectorJoinedTableImp::operator[](const std::string& name) { return project[name]; }
void SelectorJoinedTableImp::removeMyTableSources(FromTableMap& tables) {
  tables.erase(project.Alias());
}
void SelectorJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) {
  visitor(*this, forUpdate);
}

// A join has two sides, and a bare name does not tell which one is meant, so columns must be taken
// from the joined tables themselves.
ASExpression JoinJoinedTableImp::operator[](const std::string&) {
  raiseError(kErrorGeneric, "[Error]: it is incorrect to use operator[] on joins.");
}
void JoinJoinedTableImp::removeMyTableSources(FromTableMap& tables) {
  join.removeMyTableSources(tables);
}
void JoinJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) {
  visitor(*this, forUpdate);
}

}  // namespace rdbms
