#include "MySQLSessionImp.h"

#include "MySQLConnectionStringBuilder.h"
#include "MySQLCursorImp.h"
#include "rdbms/ASCursor.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"

#include <vector>

namespace rdbms {

namespace {

// Runs a one-row query on its own statement and leaves the first row in `buffers`.
bool queryOneRow(ODBCSessionImp& session, const std::string& sql,
                 std::vector<base_buffer>& buffers) {
  STMTHandle statement(session.dbcHandle(), sql);
  statement.prepare(std::string());
  statement.execute();
  statement.bindOutputBuffers(buffers);
  const bool row = statement.fetch();
  if (row) {
    for (base_buffer& buffer : buffers) buffer.syncValues(true);
  }
  statement.discardResults();
  return row;
}

}  // namespace

MySQLSessionImp::MySQLSessionImp(ODBCDatabaseBase& database)
    : ODBCSessionImp(database, new MySQLConnectionStringBuilder) {}

MySQLSessionImp::~MySQLSessionImp() = default;

MySQLServerVersion MySQLSessionImp::serverVersion() {
  if (versionCache) return *versionCache;
  DBVStr text(255);
  std::vector<base_buffer> buffers{text};
  MySQLServerVersion version;
  if (queryOneRow(*this, "SELECT VERSION()", buffers) && !text.IsNull()) {
    version = MySQLServerVersion::parse(text.value());
  }
  versionCache = version;
  return version;
}

void MySQLSessionImp::setLockTimeout(unsigned milliseconds) {
  const std::string statement = lockTimeoutStatement(serverVersion(), milliseconds);
  if (!statement.empty()) execute(statement);
}

ASCursor MySQLSessionImp::cursor(const std::string& sql, const std::list<base_buffer>& parameters) {
  return ASCursor(*new MySQLCursorImp(*this, sql, parameters));
}

ASCursor MySQLSessionImp::cursor() { return ASCursor(*new MySQLCursorImp(*this)); }

bool MySQLSessionImp::isValid() {
  try {
    execute("SELECT 1");
    return true;
  } catch (...) {
    return false;
  }
}

int MySQLSessionImp::id() {
  Buffer_t<int, int> number;
  std::vector<base_buffer> buffers{number};
  if (!queryOneRow(*this, "SELECT CONNECTION_ID()", buffers) || number.IsNull()) return 0;
  return number.value();
}

// Ending the ODBC transaction sends the server its COMMIT or ROLLBACK: a text of our own before
// it would be a second round trip that ends an already ended transaction.
std::string MySQLSessionImp::commitStatement() { return std::string(); }
std::string MySQLSessionImp::rollbackStatement() { return std::string(); }

}  // namespace rdbms
