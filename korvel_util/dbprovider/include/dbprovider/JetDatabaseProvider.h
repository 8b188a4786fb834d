// The provider for a local database file, over SQLite's ODBC driver ("SQLite3"): only the local
// host, identifiers from ms_jet_counter, statements translated (backquoted names bracketed,
// double-quoted literals single-quoted).
#pragma once

#include "dbprovider/AdoSqlText.h"
#include "dbprovider/VADODatabaseProvider.h"

namespace korvel_util {

class JetDatabaseProvider : public VADODatabaseProvider {
 public:
  static const std::vector<QuoteRule>& rules();
  static std::string translate(const std::string& statement);
  // <product root>/admin/db, where the provider points TEMP and TMP.
  static std::string tempDirectory();

  // Sets TEMP and TMP for the whole process, then opens the file; login and password are not
  // used.
  int connect(const std::string& host, const std::string& database, const std::string& login,
              const std::string& password, int port, const std::string& socket) override;
  std::string providerName() override;
  IDatabaseRecordSet* query(const std::string& sql) override;
  void execute(const std::string& sql) override;
  // The file's own last row id.
  std::int64_t lastInsertId() override;
  void setIdentityInsert(const std::string& table) override;
  void beginIfNone(const std::string& name) override;
  void commitIfBegun() override;
  std::int64_t nextId(const std::string& table, const std::string& column) override;
  bool tableExists(const std::string& table) override;
  void setUserPassword(const std::string& login, const std::string& newPassword,
                       const std::string& oldPassword) override;
  void exportData(XmlDataWriter& writer) override;
  void exportDataToDocument(_xmlDoc* document) override;
  void ImportSchema(const std::string& source, const std::string& host, const std::string& database,
                    const std::string& login, const std::string& password, int port,
                    const std::string& socket, bool recreateDatabase, const std::string& adminLogin,
                    const std::string& adminPassword) override;
  void ImportData(const std::string& source, const std::string& host, const std::string& database,
                  const std::string& login, const std::string& password, int port,
                  const std::string& socket) override;
  // Refuses any host but "" and "localhost": "Jet support only local databases", and a path
  // holding ';', '{' or '}', which the driver cannot take.
  std::string connectionString(const std::string& host, const std::string& database) override;

 private:
  std::vector<std::string> tableNames();
};

}  // namespace korvel_util
