// A connection to a MySQL server under its administrator's account, to its database "mysql":
// whether an account name is taken, and a new account with all privileges. Every statement is
// also logged as "SQL: <statement>", its password masked.
#pragma once

#include "dbprovider/IDatabaseProvider.h"

#include <string>

namespace korvel_util {

class MySQLAdminConnection : public DatabaseProviderPtr {
 public:
  // Connects at once; a failure lets the provider's exception through.
  MySQLAdminConnection(const std::string& host, const std::string& adminLogin,
                       const std::string& adminPassword, int port);

  void connect(const std::string& host, const std::string& adminLogin,
               const std::string& adminPassword, int port);
  // Whether an account of this name exists for any host.
  bool userExists(const std::string& login);
  // Creates the account login@host with the password and every privilege, grant option
  // included.
  void grantAllPrivileges(const std::string& login, const std::string& password,
                          const std::string& host);
  // The printf-style statement, logged and executed.
  void executeFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace korvel_util
