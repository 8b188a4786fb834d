#include "MySQLInserterImp.h"

#include <vector>

namespace rdbms {

MySQLInserterImp::MySQLInserterImp(const ASDomain& table) : ODBCInserterImp(table) {}

MySQLInserterImp::MySQLInserterImp(const ASDomain& table, const ASProject& select)
    : ODBCInserterImp(table, select) {}

MySQLInserterImp::~MySQLInserterImp() = default;

void MySQLInserterImp::beforePrepare(ODBCSessionImp&) {}
void MySQLInserterImp::prefixToStream(std::ostream&) {}
void MySQLInserterImp::suffixToStream(std::ostream&) {}
void MySQLInserterImp::emptyRowToStream(std::ostream& out) { out << " VALUES () "; }

unsigned MySQLInserterImp::execute(ASSession& session) {
  const bool fetchIdentity = identityBinding && identityBinding->IsNull() && !isIdentityInsert();
  ODBCSessionImp& odbc = statement::odbcSession(session);
  if (needsPrepare(odbc)) prepareStatement(odbc);
  if (fetchIdentity) {
    base_buffer identity = identityBinding->clone();
    const unsigned rows = statement::executeCounting(*statement);
    STMTHandle last(odbc.dbcHandle(), "SELECT LAST_INSERT_ID();");
    last.prepare(std::string());
    last.execute();
    std::vector<base_buffer> outputs{identity};
    last.bindOutputBuffers(outputs);
    if (last.fetch()) {
      identity.syncValues(true);
      identityBinding->assign(identity);
    }
    last.discardResults();
    return rows;
  }
  SQLLEN rows = 0;
  try {
    statement->execute();
    rows = statement->affectedRows();
    if (identityBinding && identityBinding->IsNull() && statement->moreResults()) {
      std::vector<base_buffer> outputs{*identityBinding};
      statement->bindOutputBuffers(outputs);
      if (statement->fetch()) identityBinding->syncValues(true);
    }
    statement->discardResults();
  } catch (...) {
    try {
      statement->discardResults();
    } catch (...) {
    }
    throw;
  }
  return rows < 0 ? 0u : static_cast<unsigned>(rows);
}

}  // namespace rdbms
