/*
 * Runs an INSERT and, when the caller bound a NULL identity buffer, fills it with the key the
 * server generated. execute prepares the statement if needed, binds the parameters and takes one
 * of three paths: plain, RETURNING in the same statement, or a SELECT LAST_INSERT_ID() after it.
 * beforePrepare chooses RETURNING and keeps the choice in returning_, which must be set before the
 * text is printed, since both the printing and the choice of path depend on it.
 */
#include "MySQLInserterImp.h"

#include "MySQLSessionImp.h"

#include <vector>

namespace rdbms {

MySQLInserterImp::MySQLInserterImp(const ASDomain& table) : ODBCInserterImp(table) {}

MySQLInserterImp::MySQLInserterImp(const ASDomain& table, const ASProject& select)
    : ODBCInserterImp(table, select) {}

MySQLInserterImp::~MySQLInserterImp() = default;

// One buffer can take one key, so an insert with kept rows does not read it back.
bool MySQLInserterImp::readsIdentity() const {
  return rows.empty() && identityBinding && identityBinding->IsNull() && !isIdentityInsert();
}

void MySQLInserterImp::beforePrepare(ODBCSessionImp& session) {
  // Cleared first, so preparing again does not inherit an earlier choice.
  returning_ = false;
  if (!readsIdentity() || !session.odbcDatabase().config().get("InsertReturning", false)) return;
  auto* mysql = dynamic_cast<MySQLSessionImp*>(&session);
  returning_ = mysql != nullptr && mysql->serverVersion().insertReturning();
}

void MySQLInserterImp::prefixToStream(std::ostream&) {}
void MySQLInserterImp::suffixToStream(std::ostream&) {}
void MySQLInserterImp::emptyRowToStream(std::ostream& out) { out << " VALUES () "; }

void MySQLInserterImp::returningToStream(std::ostream& out) {
  if (!returning_ || !readsIdentity()) return;
  for (const ASAttribute& column : attributes) {
    if (column.isIdentity()) {
      out << " RETURNING " << BackquoteQuoter(column.Name());
      return;
    }
  }
}

namespace {

// Discards the statement's results also when `run` fails, so the statement stays usable.
template <typename Run>
unsigned discardingResults(STMTHandle& statement, Run&& run) {
  try {
    const unsigned rows = run();
    statement.discardResults();
    return rows;
  } catch (...) {
    // A failure while discarding is swallowed, so the caller gets the error that `run` raised.
    try {
      statement.discardResults();
    } catch (...) {
    }
    throw;
  }
}

unsigned rowCount(const STMTHandle& statement) {
  const SQLLEN rows = statement.affectedRows();
  // ODBC reports -1 when the count is not known; that becomes 0 instead of a huge unsigned number.
  return rows < 0 ? 0u : static_cast<unsigned>(rows);
}

// Reads the first column of the statement's first result row into `target`; false when there
// was no row. The statement is kept: nothing stays bound to the value read.
bool readOne(STMTHandle& statement, base_buffer& target) {
  // Fetching into a clone leaves the target's old value in place when there is no row.
  base_buffer value = target.clone();
  std::vector<base_buffer> outputs{value};
  // Declared after the buffers and so destroyed before them: the columns are unbound while their
  // memory still exists, also when the fetch raises.
  struct Unbind {
    STMTHandle& statement;
    ~Unbind() { statement.unbindColumns(); }
  } unbind{statement};
  statement.bindOutputBuffers(outputs);
  if (!statement.fetch()) return false;
  value.syncValues(true);
  target.assign(value);
  return true;
}

}  // namespace

unsigned MySQLInserterImp::execute(ASSession& session) {
  // Kept rows are sent once: a failed execution does not leave them for the next one.
  struct ForgetRows {
    std::vector<std::vector<base_buffer>>& rows;
    ~ForgetRows() { rows.clear(); }
  } forget{rows};
  ODBCSessionImp& odbc = statement::odbcSession(session);
  if (needsPrepare(odbc)) prepareStatement(odbc);
  statement::bindParameters(*statement, parameters_);
  return statement::onSession(odbc, [&] {
    if (!readsIdentity()) return executePlain();
    if (returning_) return executeReturning();
    return executeThenLastInsertId(odbc);
  });
}

unsigned MySQLInserterImp::executeReturning() {
  return discardingResults(*statement, [&] {
    statement->execute();
    // The result holds a row per inserted row: one.
    return readOne(*statement, *identityBinding) ? 1u : 0u;
  });
}

unsigned MySQLInserterImp::executeThenLastInsertId(ODBCSessionImp& session) {
  const unsigned rows = statement::executeCounting(*statement);
  // LAST_INSERT_ID() is kept per connection, so it must be asked on the session that ran the
  // INSERT, before another insert there replaces it.
  STMTHandle last = session.keptStatement("SELECT LAST_INSERT_ID();");
  discardingResults(last, [&] {
    last.execute();
    readOne(last, *identityBinding);
    return 0u;
  });
  return rows;
}

unsigned MySQLInserterImp::executePlain() {
  return discardingResults(*statement, [&] {
    statement->execute();
    // Read before moreResults, which moves the statement on to another result with its own count.
    const unsigned rows = rowCount(*statement);
    if (identityBinding && identityBinding->IsNull() && statement->moreResults()) {
      std::vector<base_buffer> outputs{*identityBinding};
      statement->bindOutputBuffers(outputs);
      if (statement->fetch()) identityBinding->syncValues(true);
    }
    return rows;
  });
}

}  // namespace rdbms
