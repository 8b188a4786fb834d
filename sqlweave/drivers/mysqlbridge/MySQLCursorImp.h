// A cursor of a MySQL session: an ODBC cursor whose statements are printed in MySQL's dialect.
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
};

}  // namespace rdbms
