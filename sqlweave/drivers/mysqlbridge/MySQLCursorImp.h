// A cursor of a MySQL session: an ODBC cursor whose statements are printed in MySQL's dialect.
// The driver stores each statement's result on the client when it runs (unless the connection
// asks it to stream them: NO_CACHE), so FETCH_ALL reads the rows from there one by one.
#pragma once

#include "rdbms/odbc/ODBCCursor.h"

#include <list>
#include <string>

namespace rdbms {

class MySQLCursorImp : public ODBCCursorImp {
 public:
  explicit MySQLCursorImp(ODBCSessionImp& session);
  MySQLCursorImp(ODBCSessionImp& session, const std::string& sql,
                 const std::list<base_buffer>& parameters);
  ~MySQLCursorImp() override;

  // True unless the configured extra connection text ("ConnStr") turns on NO_CACHE, by name
  // or as its bit of OPTION/OPTIONS.
  static bool driverStoresResults(const std::string& connectionText);

 protected:
  bool resultHeldByDriver() const override { return storedByDriver_; }

 private:
  bool storedByDriver_;
};

}  // namespace rdbms
