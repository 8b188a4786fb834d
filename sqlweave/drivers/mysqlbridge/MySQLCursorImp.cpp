#include "MySQLCursorImp.h"

#include "MySQLODBCExpressionPrintingVisitor.h"

namespace rdbms {

MySQLCursorImp::MySQLCursorImp(ODBCSessionImp& session)
    : ODBCCursorImp(session, mySQLPrinterFactory()) {}

MySQLCursorImp::MySQLCursorImp(ODBCSessionImp& session, const std::string& sql,
                               const std::list<base_buffer>& parameters)
    : ODBCCursorImp(session, sql, parameters, mySQLPrinterFactory()) {}

MySQLCursorImp::~MySQLCursorImp() = default;

}  // namespace rdbms
