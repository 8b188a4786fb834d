// The base of the providers that reach their database through ODBC (the SQL Server and local-file
// providers): connection with time-outs from the panel's settings, statements and record sets
// read whole, transactions counted, errors from the driver's diagnostics. Statements are logged
// at level Info with their passwords masked; no password reaches a log line or an error text.
#pragma once

#include "dbprovider/IDatabaseProvider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel_util {

// One ODBC connection.
class VADOConnection {
 public:
  VADOConnection();
  ~VADOConnection();
  VADOConnection(const VADOConnection&) = delete;
  VADOConnection& operator=(const VADOConnection&) = delete;

  // Drops the held connection and opens a new one. The connection string carries no
  // credentials: login and password are added here, braced. The login time-out is the DWORD
  // "ADOConnectionTimeout" (default and least 60 s), the statements' the DWORD
  // "ADOCommandTimeout" (default and least 120 s) of the panel's key; a value of the wrong type
  // is logged and the driver's own time-out kept. A failure raises the driver's diagnostics.
  void open(const std::string& connectionString, const std::string& login,
            const std::string& password);
  bool isOpen() const;
  void close();
  // Runs a statement without rows.
  void execute(const std::string& statement);
  // Runs a statement and reads its rows whole.
  struct Result {
    std::vector<std::string> columns;
    // One value per column; null is absent.
    std::vector<std::vector<std::unique_ptr<std::string>>> rows;
  };
  Result query(const std::string& statement);
  void begin();
  void commit();
  void rollback();
  // The diagnostics of the last failure, joined with one blank; empty when none failed.
  const std::string& errorText() const { return errorText_; }

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::uint32_t commandTimeout_ = 120;
  std::string errorText_;
};

class VADODatabaseProvider : public IDatabaseProvider {
 public:
  VADODatabaseProvider();
  ~VADODatabaseProvider() override;

  int connect(const std::string& host, const std::string& database, const std::string& login,
              const std::string& password, int port, const std::string& socket) override;
  bool isConnected() override;
  // Always true: the server is not asked.
  bool ping() override;
  void disconnect() override;
  std::string version() override;
  // Single and double quotes doubled.
  std::string escape(const std::string& text) override;
  void useDatabase(const std::string& database) override;
  // Untranslated: the subclasses translate first.
  IDatabaseRecordSet* query(const std::string& sql) override;
  void execute(const std::string& sql) override;
  // Both statements, in order.
  void replace(const std::string& deleteSql, const std::string& insertSql) override;
  // "SELECT @@IDENTITY".
  std::int64_t lastInsertId() override;
  void begin() override;
  void commit() override;
  void rollback() override;
  int transactionLevel() override;
  std::string lastError() override;
  // The ODBC connection string (without credentials) for the host and database.
  virtual std::string connectionString(const std::string& host, const std::string& database) = 0;

 protected:
  // The operation's statements on the held connection, untranslated.
  IDatabaseRecordSet* queryRaw(const std::string& sql);
  void executeRaw(const std::string& sql);
  VADOConnection& connection() { return connection_; }
  const std::string& database() const { return database_; }

 private:
  VADOConnection connection_;
  std::int32_t transactionLevel_ = 0;
  std::string login_;
  std::string database_;
  std::string host_;
};

}  // namespace korvel_util
