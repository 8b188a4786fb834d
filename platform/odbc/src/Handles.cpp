/*
 * Allocates, configures and frees ODBC handles, passing the results callers must know about
 * through check(). The order is environment, connection, statement, the later ones allocated from
 * the one before. A null handle marks an owner with nothing to free: moves and Statement::free()
 * leave it behind, and the destructors skip it. Cleanup in the destructors ignores its results,
 * since nothing may be thrown there.
 */
#include "korvel/odbc/Handles.h"

#include "korvel/odbc/ConnectionString.h"

#include <utility>

namespace korvel::odbc {

namespace {

// ODBC declares input text as non-const. The pointer is good only while `text` lives unchanged,
// and the length travels separately.
SQLCHAR* sqlText(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
Environment::Environment(WarningSink warnings) {
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_), Pass::kWithInfo, SQL_HANDLE_ENV,
        henv_, warnings);
  try {
    // The version has to be set before a connection is allocated from the environment; the driver
    // manager refuses the allocation otherwise.
    check(
        SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        Pass::kSuccessOnly, SQL_HANDLE_ENV, henv_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is freed here.
    SQLFreeHandle(SQL_HANDLE_ENV, henv_);
    throw;
  }
}

Environment::~Environment() {
  if (henv_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, henv_);
}

Environment::Environment(Environment&& other) noexcept
    : henv_(std::exchange(other.henv_, nullptr)) {}

Environment& Environment::operator=(Environment&& other) noexcept {
  // Without this test a self-move would free the handle and then store the freed value back.
  if (this != &other) {
    if (henv_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, henv_);
    henv_ = std::exchange(other.henv_, nullptr);
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
Connection::Connection(SQLHENV henv, const std::string& connectionString, WarningSink warnings,
                       SQLULEN loginTimeoutSeconds)
    : warnings_(warnings) {
  // A failed allocation leaves its records on the parent, hence the environment as the handle to
  // read.
  check(SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc_), Pass::kSuccessOnly, SQL_HANDLE_ENV, henv);
  if (loginTimeoutSeconds != 0) {
    // Set before connecting, since the time-out applies to the login itself.
    SQLSetConnectAttr(hdbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(loginTimeoutSeconds), SQL_IS_UINTEGER);
  }
  SQLCHAR out[1024] = {};
  SQLSMALLINT outLength = 0;
  try {
    check(SQLDriverConnect(hdbc_, nullptr, sqlText(connectionString),
                           static_cast<SQLSMALLINT>(connectionString.size()), out, sizeof out,
                           &outLength, SQL_DRIVER_NOPROMPT),
          Pass::kWithInfo, SQL_HANDLE_DBC, hdbc_, warnings);
  } catch (const OdbcError& failure) {
    // check() has already copied the records into the exception; freeing the handle before that
    // would lose them.
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    hdbc_ = SQL_NULL_HDBC;
    // A driver may quote the string it was given back in its message.
    throw failure.masking(passwordValues(connectionString));
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    hdbc_ = SQL_NULL_HDBC;
    throw;
  }
}

void Connection::release() noexcept {
  if (hdbc_ == SQL_NULL_HDBC) return;
  // An open transaction makes SQLDisconnect fail, and a handle still connected cannot be freed, so
  // the three calls keep this order.
  SQLEndTran(SQL_HANDLE_DBC, hdbc_, SQL_ROLLBACK);
  SQLDisconnect(hdbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
  hdbc_ = SQL_NULL_HDBC;
}

Connection::~Connection() { release(); }

Connection::Connection(Connection&& other) noexcept
    : hdbc_(std::exchange(other.hdbc_, nullptr)), warnings_(other.warnings_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    release();
    hdbc_ = std::exchange(other.hdbc_, nullptr);
    warnings_ = other.warnings_;
  }
  return *this;
}

void Connection::commit() {
  check(SQLEndTran(SQL_HANDLE_DBC, hdbc_, SQL_COMMIT), Pass::kWithInfo, SQL_HANDLE_DBC, hdbc_,
        warnings_);
}

void Connection::rollback() {
  check(SQLEndTran(SQL_HANDLE_DBC, hdbc_, SQL_ROLLBACK), Pass::kWithInfo, SQL_HANDLE_DBC, hdbc_,
        warnings_);
}

void Connection::setAutoCommit(bool on) {
  // The attribute takes the integer itself in the pointer argument, not an address.
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  check(SQLSetConnectAttr(hdbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                          SQL_IS_UINTEGER),
        Pass::kWithInfo, SQL_HANDLE_DBC, hdbc_, warnings_);
}

// ---------------------------------------------------------------------------------------------
Statement::Statement(SQLHDBC hdbc) {
  check(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt_), Pass::kSuccessOnly, SQL_HANDLE_DBC, hdbc);
}

Statement::~Statement() {
  if (hstmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
}

Statement::Statement(Statement&& other) noexcept : hstmt_(std::exchange(other.hstmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (hstmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
    hstmt_ = std::exchange(other.hstmt_, nullptr);
  }
  return *this;
}

void Statement::free(WarningSink warnings) {
  if (hstmt_ == SQL_NULL_HSTMT) return;
  // Cleared before the check, so that a throw leaves no handle for the destructor to free a second
  // time.
  const SQLHSTMT handle = std::exchange(hstmt_, nullptr);
  check(SQLFreeHandle(SQL_HANDLE_STMT, handle), Pass::kWithInfo, SQL_HANDLE_STMT, handle, warnings);
}

}  // namespace korvel::odbc
