// Bodies of JoinedTable, one per kind of FROM element, for visitors.
#pragma once

#include "rdbms/ASDomain.h"
#include "rdbms/ASExpression.h"
#include "rdbms/ASProject.h"
#include "rdbms/Join.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

// Puts a plain table, a sub-select and a join behind one abstract interface, so code walking a
// FROM list need not know which kind it holds. Each subclass keeps its element in one public
// member, which the visitor overload for that subclass can reach directly.
class ExpressionVisitor;

class SQLWEAVE_EXPORT JoinedTableImp : public Reference {
 public:
  ~JoinedTableImp() override;
  virtual ASExpression operator[](const std::string& name) = 0;
  // The map is taken by non-const reference, so whatever an override removes is gone from the
  // caller's map too.
  virtual void removeMyTableSources(FromTableMap& tables) = 0;
  virtual void visit(ExpressionVisitor& visitor, bool forUpdate) = 0;
};

class SQLWEAVE_EXPORT TableJoinedTableImp : public JoinedTableImp {
 public:
  explicit TableJoinedTableImp(const ASDomain& table) : domain(table) {}
  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(FromTableMap& tables) override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  ASDomain domain;
};

class SQLWEAVE_EXPORT SelectorJoinedTableImp : public JoinedTableImp {
 public:
  explicit SelectorJoinedTableImp(const ASProject& select) : project(select) {}
  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(FromTableMap& tables) override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  ASProject project;
};

class SQLWEAVE_EXPORT JoinJoinedTableImp : public JoinedTableImp {
 public:
  explicit JoinJoinedTableImp(const Join& j) : join(j) {}
  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(FromTableMap& tables) override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  // Both sides of a join are JoinedTables again, so elements nest: (a JOIN b) JOIN c is a join
  // whose left side holds another join.
  Join join;
};

}  // namespace rdbms
