// The panel database: the provider named by the panel's settings, connected with parameters
// from the KORVEL_DB_* environment variables or, for each one unset or empty, from the panel's
// management service. Refuses to connect on a service node (no installer "INSTALLDIR").
#pragma once

#include "dbprovider/IDatabaseProvider.h"

#include <string>

namespace korvel_util {

class ZemDatabase {
 public:
  // Makes the provider; with connectNow also connects (a failure deletes the provider again).
  explicit ZemDatabase(bool connectNow);
  // Connects unless connected; raises "Unable to connect to Korvel database on service node"
  // before anything else on a service node.
  void connect();

  IDatabaseProvider* operator->() const { return provider_.get(); }
  IDatabaseProvider& provider() const { return *provider_; }

 private:
  DatabaseProviderPtr provider_;
};

// The panel database's parameters, resolved in the order host, login, database, password,
// port, socket. The host only when `host` is empty; the socket only from KORVEL_DB_SOCK. A
// password neither in the environment nor obtainable from the service raises the service's
// error.
void getPanelDatabaseSettings(std::string& host, std::string& database, std::string& login,
                              std::string& password, int& port, std::string& socket);

}  // namespace korvel_util
