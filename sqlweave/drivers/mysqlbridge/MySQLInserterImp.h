// INSERT for MySQL. An identity column whose buffer is NULL is left to the server, and the key
// it generated is read back into the caller's buffer: with RETURNING in the same statement
// when the database setting "InsertReturning" is on and the server has it (MariaDB 10.5 on),
// with LAST_INSERT_ID() after it otherwise. Statements come from the session
// (ODBCSessionImp::keptStatement).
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
  void returningToStream(std::ostream& out) override;

 private:
  bool readsIdentity() const;
  unsigned executeReturning();
  unsigned executeThenLastInsertId(ODBCSessionImp& session);
  unsigned executePlain();

  // The prepared text ends in RETURNING the identity column.
  bool returning_ = false;
};

}  // namespace rdbms
