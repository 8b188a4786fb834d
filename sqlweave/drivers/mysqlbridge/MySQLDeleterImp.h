// DELETE for MySQL. The target table is known by its name (its instance's alias is set to the
// name); a condition that names further tables lists them after USING:
//   DELETE FROM `t` USING `t`, `u` `x` WHERE ...
#pragma once

#include "MySQLODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCStatementImp.h"

namespace rdbms {

class MySQLDeleterImp : public ODBCDeleterImp<MySQLODBCExpressionPrintingVisitor, BackquoteQuoter> {
 public:
  // Sets the alias of `table` (shared with the caller) to the table's name.
  explicit MySQLDeleterImp(const ASDomain& table);
  ~MySQLDeleterImp() override;

  void toStream(std::ostream& out, ASDatabase& database,
                std::list<base_buffer>& parameters) override;

 protected:
  void extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                           FromTableMap& tables) override;
};

}  // namespace rdbms
