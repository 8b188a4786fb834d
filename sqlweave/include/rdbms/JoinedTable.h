// A FROM element: a table instance, a sub-select or a join. A handle (Reference.h) whose body
// shares the operand, so a table used in two joins is one instance with one alias.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <string>

namespace rdbms {

class JoinedTableImp;
class ASDomain;
class ASProject;
class Join;
class ExpressionVisitor;

class SQLWEAVE_EXPORT JoinedTable {
 public:
  JoinedTable(const JoinedTable& other);
  JoinedTable(JoinedTable&& other) noexcept;
  JoinedTable& operator=(const JoinedTable& other);
  JoinedTable& operator=(JoinedTable&& other) noexcept;
  ~JoinedTable();
  // Implicit, so every join builder takes a table, a sub-select or a join alike.
  JoinedTable(const ASDomain& table);
  JoinedTable(const ASProject& select);
  JoinedTable(const Join& join);
  explicit JoinedTable(JoinedTableImp& body);

  // The element's column by name: a table's column, a sub-select's column; on a join it
  // raises "[Error]: it is incorrect to use operator[] on joins.".
  ASExpression operator[](const std::string& name) const;
  // Erases from `tables` the aliases of the tables this element provides.
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const;
  void visit(ExpressionVisitor& visitor, bool forUpdate) const;

  JoinedTableImp* body() const { return ref_.get(); }

 private:
  CountedRef<JoinedTableImp> ref_;
};

// FROM elements by alias, in byte-wise ascending alias order.
using FromTableMap = std::map<std::string, JoinedTable>;

}  // namespace rdbms
