// Owners of the ODBC environment, connection and statement handles: each frees its handle when
// it goes, also when the constructor fails halfway, and never throws from its destructor. They
// are move-only; sharing (a connection keeping its environment alive) is the user's choice.
//
// Thread safety: one handle is used by one thread at a time.
#pragma once

#include "korvel/odbc/Check.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace korvel::odbc {

class Environment {
 public:
  // A new ODBC 3 environment.
  explicit Environment(WarningSink warnings = nullptr);
  ~Environment();
  Environment(Environment&& other) noexcept;
  Environment& operator=(Environment&& other) noexcept;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  SQLHENV get() const noexcept { return henv_; }

 private:
  SQLHENV henv_ = SQL_NULL_HENV;
};

class Connection {
 public:
  // Connects without prompting through `henv`, which must outlive the connection. The values
  // of the connection string's PWD and PASSWORD keys are masked in a failure's text. A login
  // time-out of 0 leaves the driver's own; a driver that refuses the time-out connects without.
  Connection(SQLHENV henv, const std::string& connectionString, WarningSink warnings = nullptr,
             SQLULEN loginTimeoutSeconds = 0);
  // Rolls back what is open, disconnects and frees; failures there are ignored.
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SQLHDBC get() const noexcept { return hdbc_; }
  void commit();
  void rollback();
  void setAutoCommit(bool on);

 private:
  void release() noexcept;

  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  WarningSink warnings_;
};

class Statement {
 public:
  // Empty: no handle.
  Statement() = default;
  // A new statement on `hdbc`, which must outlive it.
  explicit Statement(SQLHDBC hdbc);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const noexcept { return hstmt_; }
  // Frees the handle now and checks the result: the handle is gone either way, a failure
  // throws OdbcError (a warning goes to `warnings`). Empty: nothing happens.
  void free(WarningSink warnings = nullptr);

 private:
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

}  // namespace korvel::odbc
