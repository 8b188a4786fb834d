// The provider for a MySQL or MariaDB server, over one connection of the MariaDB client library
// (loaded at the first connect). The connection speaks utf8mb4, so every character, and the
// escaping, agree with the UTF-8 text of the interface. Statements are logged at level Info with
// their passwords masked; no password reaches an error text.
#pragma once

#include "dbprovider/IDatabaseProvider.h"

#include <cstdint>
#include <string>

struct st_mysql;

namespace korvel_util {

struct MariaDbClient;

class MySQLDatabaseProvider : public IDatabaseProvider {
 public:
  MySQLDatabaseProvider();
  ~MySQLDatabaseProvider() override;
  MySQLDatabaseProvider(const MySQLDatabaseProvider&) = delete;
  MySQLDatabaseProvider& operator=(const MySQLDatabaseProvider&) = delete;

  // The longest wait for the server's answer or for room to send, once connected (a frozen
  // server then fails the statement): seconds, unless the DWORD "MySQLReadWriteTimeout" of the
  // panel's key says otherwise.
  static constexpr unsigned int kDefaultReadWriteTimeout = 600;
  static unsigned int readWriteTimeoutSeconds();

  // The connect time-out is the DWORD "MySQLConnectionTimeout" of the panel's key (default 120,
  // at least 60 seconds); reads and writes are bounded by readWriteTimeoutSeconds().
  int connect(const std::string& host, const std::string& database, const std::string& login,
              const std::string& password, int port, const std::string& socket) override;
  bool isConnected() override;
  bool ping() override;
  void disconnect() override;
  std::string version() override;
  std::string providerName() override;
  std::string escape(const std::string& text) override;
  void useDatabase(const std::string& database) override;
  IDatabaseRecordSet* query(const std::string& sql) override;
  void execute(const std::string& sql) override;
  // Sends the insert as a REPLACE; the delete statement is not needed.
  void replace(const std::string& deleteSql, const std::string& insertSql) override;
  void setIdentityInsert(const std::string& table) override;
  std::int64_t lastInsertId() override;
  void begin() override;
  void commit() override;
  void rollback() override;
  void beginIfNone(const std::string& name) override;
  void commitIfBegun() override;
  // From the shared counter table ms_jet_counter; the arguments are not read.
  std::int64_t nextId(const std::string& table, const std::string& column) override;
  bool tableExists(const std::string& table) override;
  int transactionLevel() override;
  std::string lastError() override;
  // Every account of the login (whatever its host) gets the new password.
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
  void setReconnectHandler(IReconnectHandler* handler) override;

 private:
  // The connection, or a vexception located at `operation` when there is none.
  st_mysql* connection(const char* operation);
  // Sends the statement, with the one retry after a lost connection when a handler is set;
  // the error number of the failure, 0 on success.
  unsigned int send(const std::string& sql, const char* reconnectLine);

  const MariaDbClient* client_ = nullptr;
  IReconnectHandler* reconnectHandler_ = nullptr;
  st_mysql* connection_ = nullptr;
  std::int32_t transactionLevel_ = 0;
};

}  // namespace korvel_util
