// The ODBC side of a driver: the database base that owns the ODBC environment, the builder
// of connection strings from the database's configuration, and the session body that holds
// one ODBC connection. A driver derives its own builder and session and supplies the parts
// that differ between SQL dialects.
//
// Thread safety: a session, its connection and its builder are used by one thread at a time;
// the database base is shared like any ASDatabaseImp.
#pragma once

#include "rdbms/Config.h"
#include "rdbms/DBType.h"
#include "rdbms/driver/ASDatabaseImp.h"
#include "rdbms/driver/ASSessionImp.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/sqlweave_export.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace rdbms {

// An ASDatabaseImp with the ODBC environment every session of the database connects through.
class SQLWEAVE_EXPORT ODBCDatabaseBase : public ASDatabaseImp {
 public:
  ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding);
  ~ODBCDatabaseBase() override;

  const ENVHandle& environment() const { return environment_; }

 protected:
  StrBinding_t do_getStringsBindingType() override { return stringBinding_; }

 private:
  ENVHandle environment_;
  StrBinding_t stringBinding_;
};

// Builds "KEY=value;" entries. A value holding ';', '{' or '}' is written in braces with every
// '}' doubled, so no value can end its entry early or add keys. Secret entries (passwords)
// show as "***" in maskedResult(), the form meant for logs.
class SQLWEAVE_EXPORT ConnectionStringBuilder {
 public:
  ConnectionStringBuilder() = default;
  ConnectionStringBuilder(const ConnectionStringBuilder&) = default;
  ConnectionStringBuilder& operator=(const ConnectionStringBuilder&) = default;
  virtual ~ConnectionStringBuilder();

  virtual void dsn(const std::string& value);
  virtual void host(const std::string& value);
  virtual void port(const std::string& value);
  // An empty value names defaultDriver().
  virtual void driver(const std::string& value);
  virtual void database(const std::string& value);
  virtual void user(const std::string& value) = 0;
  // Implementations append with appendSecret.
  virtual void password(const std::string& value) = 0;
  virtual void options() {}
  virtual std::string defaultDriver() = 0;
  // Seconds a connection waits for the server when connecting, reading and writing; a driver
  // without such keys appends nothing.
  virtual void timeout(const std::string& seconds) { (void)seconds; }

  void clear();
  const std::string& result() const { return result_; }
  const std::string& maskedResult() const { return masked_; }

  // The value as one entry's value: braced when it holds ';', '{' or '}'.
  static std::string quoteValue(const std::string& value);
  // The string with the values of PWD and PASSWORD keys (any case) replaced by "***".
  static std::string maskPasswords(const std::string& connectionString);

 protected:
  void append(const std::string& key, const std::string& value);
  void appendSecret(const std::string& key, const std::string& value);

 private:
  std::string result_;
  std::string masked_;
};

// The session body of ODBC drivers: one ODBC connection, opened when the body is made.
class SQLWEAVE_EXPORT ODBCSessionImp : public ASSessionImp {
 public:
  // Takes ownership of `builder` (also when connecting fails) and connects.
  ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder);
  ~ODBCSessionImp() override;

  // Runs `sql` once on a statement of its own; no result is kept.
  void execute(const std::string& sql) override;
  DBCHandle dbcHandle() const { return dbc_; }
  ODBCDatabaseBase& odbcDatabase() const { return database_; }

  // A statement of `text` prepared on this connection. With the database setting
  // "KeepPreparedStatements" on, the last kKeptStatements texts stay prepared for the
  // connection's life, so a text used again is not sent to the server again; a new connection
  // starts with none. The statement may then be shared with another builder of the same text:
  // bind the parameters before each use (statement::bindParameters). Without the setting, or
  // with "ForcePrepareOnExec", every call answers a statement of its own.
  // `exclusive`: the kept statement only when nobody else holds it (a cursor keeps its result
  // open), its results and column bindings cleared; a statement of its own otherwise.
  STMTHandle keptStatement(const std::string& text, bool exclusive = false);
  bool keepsStatements() const { return keepStatements_; }
  // Forgets the kept statements (their connection failed); copies held elsewhere stay usable
  // as handles.
  void dropKeptStatements() noexcept;
  static constexpr std::size_t kKeptStatements = 64;

 protected:
  void do_setAutoCommit(bool on) override;
  // Runs commitStatement(), then ends the ODBC transaction; a failing text leaves it open.
  void do_commit() override;
  void do_rollback() override;
  // Connects again, replaces the connection and restores the auto-commit mode.
  void do_reinit() override;
  // SQL run before each commit and each rollback; empty runs nothing.
  virtual std::string commitStatement() = 0;
  virtual std::string rollbackStatement() = 0;

  // The connection string of the database's configuration (the builder's entries, then
  // "ConnStr" verbatim); `masked` receives the form for logs.
  std::string buildConnectionString(std::string& masked);

 private:
  DBCHandle connect();

  std::unique_ptr<ConnectionStringBuilder> builder_;
  ODBCDatabaseBase& database_;
  DBCHandle dbc_;
  bool keepStatements_;
  // Most recently used first. Declared after the connection: freed before it.
  std::list<std::pair<std::string, STMTHandle>> kept_;
  std::unordered_map<std::string, std::list<std::pair<std::string, STMTHandle>>::iterator>
      keptByText_;
};

}  // namespace rdbms
