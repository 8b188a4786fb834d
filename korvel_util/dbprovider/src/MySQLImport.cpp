// The MySQL provider's imports of a schema document and a data document.
#include "MySQLDataImporter.h"
#include "MySQLSchemaImporter.h"
#include "dbprovider/ContentHandlerWrapper.h"
#include "dbprovider/MySQLAdminConnection.h"
#include "dbprovider/MySQLDatabaseProvider.h"
#include "dbprovider/SqlText.h"
#include "winutil/Text.h"

namespace korvel_util {

namespace {

// The whole document is read once before the server is touched, by the importer itself
// without a provider: every check of the real pass (size, nesting, field length, the text a
// document may hold) is made, and a missing, unreadable, oversized or malformed source fails
// the import with the database as it was (a recreating import would otherwise have dropped
// it, a data import emptied its first tables).
template <class Importer>
void checkDocument(const std::string& source, Importer&& preRead) {
  preRead.parseURL(source);
}

}  // namespace

void MySQLDatabaseProvider::ImportSchema(const std::string& source, const std::string& host,
                                         const std::string& database, const std::string& login,
                                         const std::string& password, int port,
                                         const std::string& socket, bool recreateDatabase,
                                         const std::string& adminLogin,
                                         const std::string& adminPassword) {
  checkDocument(source, MySQLSchemaImporter(nullptr, recreateDatabase));
  if (!adminLogin.empty()) {
    MySQLAdminConnection admin(host, adminLogin, adminPassword, port);
    if (admin.userExists(login)) {
      throw winutil::vexception(winutil::formatString("User %s already exists", login.c_str()),
                                WINUTIL_LOCATION("", "MySQLDatabaseProvider::ImportSchema"));
    }
    admin.grantAllPrivileges(login, password, "%");
  }
  connect(host, "", login, password, port, socket);
  if (recreateDatabase) {
    if (adminLogin.empty()) execute("DROP DATABASE IF EXISTS " + backquoted(database));
    execute("CREATE DATABASE " + backquoted(database) + " DEFAULT CHARSET=utf8mb4;");
  }
  useDatabase(database);
  execute("DROP TABLE IF EXISTS " + backquoted("ms_jet_counter"));
  execute(
      "CREATE TABLE ms_jet_counter(id int(10) unsigned auto_increment PRIMARY KEY, val int(10))");
  MySQLSchemaImporter importer(this, recreateDatabase);
  importer.parseURL(source);
  reseedCounterTable(*this);
}

void MySQLDatabaseProvider::ImportData(const std::string& source, const std::string& host,
                                       const std::string& database, const std::string& login,
                                       const std::string& password, int port,
                                       const std::string& socket) {
  checkDocument(source, MySQLDataImporter(nullptr));
  connect(host, "mysql", login, password, port, socket);
  useDatabase(database);
  // One transaction: a failure of the server half-way (a table that cannot be emptied, a lost
  // connection) leaves every table of a transactional engine as it was.
  begin();
  try {
    MySQLDataImporter importer(this);
    importer.parseURL(source);
    reseedCounterTable(*this);
  } catch (...) {
    try {
      rollback();
    } catch (const std::exception&) {
      // The connection is gone: the server has rolled back already.
    }
    throw;
  }
  commit();
}

}  // namespace korvel_util
