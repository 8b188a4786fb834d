// UPDATE for MySQL. The target table is known by its name (its instance's alias is set to the
// name), and a condition that names further tables gives MySQL's multi-table form:
//   UPDATE `t`, `u` `x` SET `t`.`a` = (?) WHERE ...
#pragma once

#include "MySQLODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCStatementImp.h"

#include <string>

namespace rdbms {

class MySQLUpdaterImp : public ODBCUpdaterImp<MySQLODBCExpressionPrintingVisitor, BackquoteQuoter> {
 public:
  // Sets the alias of `table` (shared with the caller) to the table's name.
  explicit MySQLUpdaterImp(const ASDomain& table);
  ~MySQLUpdaterImp() override;

  void toStream(std::ostream& out, ASDatabase& database,
                std::list<base_buffer>& parameters) override;

 protected:
  // ", " and each FROM element other than the target, in ascending alias order.
  void extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                           FromTableMap& tables) override;

 private:
  std::string targetName;
};

}  // namespace rdbms
