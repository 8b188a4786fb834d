// The provider for a SQL Server database, over FreeTDS's ODBC driver ("FreeTDS"). Statements in
// the panel's MySQL style are translated: backquoted names to bracketed ones, literals to N'...'.
#pragma once

#include "dbprovider/AdoSqlText.h"
#include "dbprovider/VADODatabaseProvider.h"

namespace korvel_util {

class MSSQLDatabaseProvider : public VADODatabaseProvider {
 public:
  // The translation rules: ' and " open N'...', ` opens [...] (a point between names closes and
  // reopens it).
  static const std::vector<QuoteRule>& rules();
  static std::string translate(const std::string& statement);
  // "dbmsrpcn" (shared memory) or "dbnmpntw" (named pipes) for a local host whose
  // ProtocolList names "sm" or "np" first; else empty.
  static std::string detectNetworkLibrary(const std::string& host);

  // With a network library detected, a failed connection is tried once more without it. The
  // port, when not 0, goes to the driver (FreeTDS needs it for a server on another port).
  int connect(const std::string& host, const std::string& database, const std::string& login,
              const std::string& password, int port, const std::string& socket) override;
  std::string providerName() override;
  IDatabaseRecordSet* query(const std::string& sql) override;
  void execute(const std::string& sql) override;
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
  // "Driver={FreeTDS};Server={host};Database={database or master};ClientCharset={UTF-8}"
  // (text as the rest of the library speaks it), then the port and the network library when
  // there are any; every value braced.
  std::string connectionString(const std::string& host, const std::string& database) override;

 private:
  std::vector<std::string> tableNames();

  std::string identityTable_;
  bool implicitTransaction_ = false;
  std::string networkLibrary_;
  int port_ = 0;
};

}  // namespace korvel_util
