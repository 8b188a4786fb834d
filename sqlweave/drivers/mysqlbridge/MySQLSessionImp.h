// A session of a MySQL database: one ODBC connection that sets MySQL's lock wait, probes the
// connection, reports its connection number and hands out MySQL cursors. Used by one thread
// at a time.
#pragma once

#include "MySQLServerVersion.h"
#include "rdbms/odbc/ODBCSession.h"

#include <list>
#include <optional>
#include <string>

namespace rdbms {

class MySQLSessionImp : public ODBCSessionImp {
 public:
  // Connects at once.
  explicit MySQLSessionImp(ODBCDatabaseBase& database);
  ~MySQLSessionImp() override;

  // Sent again on every call; servers older than 5.1 get nothing.
  void setLockTimeout(unsigned milliseconds) override;
  ASCursor cursor(const std::string& sql, const std::list<base_buffer>& parameters) override;
  ASCursor cursor() override;
  // Never raises.
  bool isValid() override;
  int id() override;

  // Asked of the server once per session, also when the answer could not be read.
  MySQLServerVersion serverVersion();

 protected:
  std::string commitStatement() override;
  std::string rollbackStatement() override;

 private:
  std::optional<MySQLServerVersion> versionCache;
};

}  // namespace rdbms
