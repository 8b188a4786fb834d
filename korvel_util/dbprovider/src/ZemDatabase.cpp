/*
 * Gathers the panel database's connection settings and opens the provider with them. Host, login,
 * database name and port come from an environment variable if it is set and not empty, otherwise
 * from the service settings with a default. The password falls back to KorvelSrvClient instead,
 * and the socket has no fallback.
 */
#include "dbprovider/ZemDatabase.h"

#include "winutil/KorvelSrvClient.h"
#include "winutil/Registry.h"

#include <cstdlib>

namespace korvel_util {

namespace {

constexpr const char* kInstallerKey = "SOFTWARE\\KORVEL\\Installer\\KorvelCP";

// The variable's value when it is set and not empty.
bool fromEnvironment(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  value = text;
  return true;
}

std::string setting(const char* variable, const char* name, const char* defaultValue) {
  std::string value;
  if (fromEnvironment(variable, value)) return value;
  return winutil::getServiceSetting(name, defaultValue);
}

}  // namespace

void getPanelDatabaseSettings(std::string& host, std::string& database, std::string& login,
                              std::string& password, int& port, std::string& socket) {
  // A host passed in by the caller is kept; login, database and port are overwritten whatever they
  // held.
  if (host.empty()) host = setting("KORVEL_DB_HOST", "MySQL_DB_HOST", "localhost");
  login = setting("KORVEL_DB_LOGIN", "KORVEL_DATABASE_LOGIN", "admin");
  database = setting("KORVEL_DB_NAME", "mySQLDBName", "zem");
  // The service client is asked only when the environment gives no password.
  if (!fromEnvironment("KORVEL_DB_PASSWD", password)) {
    password = winutil::KorvelSrvClient::getInstance()->getAdminPassword();
  }
  const std::string portText = setting("KORVEL_DB_PORT", "MySQL_DB_PORT", "8306");
  port = static_cast<int>(std::strtol(portText.c_str(), nullptr, 10));
  // Without the variable, socket keeps the caller's value.
  fromEnvironment("KORVEL_DB_SOCK", socket);
}

ZemDatabase::ZemDatabase(bool connectNow) {
  if (connectNow) connect();
}

void ZemDatabase::connect() {
  // This test precedes the one for an open connection, so a missing INSTALLDIR raises even when
  // the provider is connected.
  if (!winutil::registry::valueExists(winutil::registry::HKEY_LOCAL_MACHINE, kInstallerKey,
                                      "INSTALLDIR", 1)) {
    throw winutil::vexception("Unable to connect to Korvel database on service node",
                              WINUTIL_LOCATION("", "ZemDatabase::connect"));
  }
  // Makes repeated calls harmless: settings are read only when a connection has to be opened.
  if (provider_->isConnected()) return;
  std::string host, database, login, password, socket;
  int port = 0;
  getPanelDatabaseSettings(host, database, login, password, port, socket);
  provider_->connect(host, database, login, password, port, socket);
}

}  // namespace korvel_util
