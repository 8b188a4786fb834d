// INSERT for MySQL. An identity column whose buffer is NULL is left to the server, and the key
// it generated is read back with LAST_INSERT_ID() into the caller's buffer.
#pragma once

#include "MySQLODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCStatementImp.h"

namespace rdbms {

class MySQLInserterImp
    : public ODBCInserterImp<MySQLODBCExpressionPrintingVisitor, BackquoteQuoter> {
 public:
  explicit MySQLInserterImp(const ASDomain& table);
  MySQLInserterImp(const ASDomain& table, const ASProject& select);
  ~MySQLInserterImp() override;

  unsigned execute(ASSession& session) override;

 protected:
  void beforePrepare(ODBCSessionImp& session) override;
  void prefixToStream(std::ostream& out) override;
  void suffixToStream(std::ostream& out) override;
  void emptyRowToStream(std::ostream& out) override;
};

}  // namespace rdbms
