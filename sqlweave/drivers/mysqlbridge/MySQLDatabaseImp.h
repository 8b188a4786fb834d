// The database body of the MySQL driver: sessions, cursors and statement builders in MySQL's
// dialect over ODBC, string values bound narrow, tables described from the ODBC catalogue
// with the identity column found by DESCRIBE.
#pragma once

#include "MySQLDeleterImp.h"
#include "MySQLInserterImp.h"
#include "MySQLSessionImp.h"
#include "MySQLUpdaterImp.h"
#include "rdbms/odbc/ODBCDatabaseImp.h"

#include <string>

namespace rdbms {

class MySQLDatabaseImp
    : public ODBCDatabaseImp<MySQLSessionImp, MySQLInserterImp, MySQLDeleterImp, MySQLUpdaterImp> {
 public:
  MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~MySQLDatabaseImp() override;

  bool registerIdentityColumn(const std::string& table, const std::string& column) override;
  std::string DBMSName() override;

 protected:
  ASDomainMeta loadDomainMeta(const std::string& table, ASSession session) override;
  void do_reseedTableIdentity(ASSession& session, const std::string& table,
                              unsigned value) override;
  bool isIdentityColumn(const std::string& table, ASCursor& columnRow) override;

 private:
  // The first column whose DESCRIBE "Extra" mentions auto_increment; empty when none does.
  static std::string identityColumn(ODBCSessionImp& session, const std::string& table);
};

}  // namespace rdbms
