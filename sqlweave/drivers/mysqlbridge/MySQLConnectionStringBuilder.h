// MySQL's key names in a connection string; a host without a driver connects through the
// driver entry "MySQL".
#pragma once

#include "rdbms/odbc/ODBCSession.h"

#include <string>

namespace rdbms {

class MySQLConnectionStringBuilder : public ConnectionStringBuilder {
 public:
  ~MySQLConnectionStringBuilder() override;
  void user(const std::string& value) override;
  // Masked in the form for logs.
  void password(const std::string& value) override;
  void options() override;
  // A server that stops answering fails the call after this long instead of blocking it.
  void timeout(const std::string& seconds) override;
  std::string defaultDriver() override;
};

}  // namespace rdbms
