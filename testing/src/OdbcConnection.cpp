#include "korvel/testing/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>

namespace korvel::testing {

namespace {

SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[6];
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; i <= 8; ++i) {
    if (!SQL_SUCCEEDED(
            SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) {
      break;
    }
    out += "\n  [" + std::string(reinterpret_cast<char*>(state)) + "] (" + std::to_string(native) +
           ") " + reinterpret_cast<char*>(message);
  }
  return out;
}

// A statement handle freed on every path.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_); }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Reads column `column` of the fetched row as text into `value`; false when it is NULL.
bool readColumn(SQLHSTMT stmt, SQLUSMALLINT column, const std::string& sql, std::string& value) {
  value.clear();
  char chunk[4096];
  SQLLEN indicator = 0;
  for (;;) {
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      throw std::runtime_error("\"" + sql + "\" read failed:" + diagnostics(SQL_HANDLE_STMT, stmt));
    }
    if (indicator == SQL_NULL_DATA) return false;
    value += chunk;
    if (rc == SQL_SUCCESS) break;
  }
  return true;
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connectionString) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  env_ = env;
  dbc_ = dbc;
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, sqlText(connectionString), SQL_NTS, nullptr,
                                        0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    const std::string why = diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw std::runtime_error("cannot connect to the test server:" + why);
  }
  connected_ = true;
}

OdbcConnection::~OdbcConnection() {
  if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_));
  SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

void OdbcConnection::execute(const std::string& sql) {
  Statement stmt(static_cast<SQLHDBC>(dbc_));
  const SQLRETURN rc = SQLExecDirect(stmt.get(), sqlText(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    throw std::runtime_error("\"" + sql + "\" failed:" + diagnostics(SQL_HANDLE_STMT, stmt.get()));
  }
}

std::string OdbcConnection::queryText(const std::string& sql, bool* isNull) {
  Statement stmt(static_cast<SQLHDBC>(dbc_));
  SQLRETURN rc = SQLExecDirect(stmt.get(), sqlText(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    throw std::runtime_error("\"" + sql + "\" failed:" + diagnostics(SQL_HANDLE_STMT, stmt.get()));
  }
  rc = SQLFetch(stmt.get());
  if (rc == SQL_NO_DATA) throw std::runtime_error("\"" + sql + "\" returned no row");
  if (!SQL_SUCCEEDED(rc)) {
    throw std::runtime_error("\"" + sql +
                             "\" fetch failed:" + diagnostics(SQL_HANDLE_STMT, stmt.get()));
  }
  std::string value;
  if (!readColumn(stmt.get(), 1, sql, value)) {
    if (isNull != nullptr) *isNull = true;
    return std::string();
  }
  if (isNull != nullptr) *isNull = false;
  return value;
}

std::int64_t OdbcConnection::queryInt(const std::string& sql) {
  bool isNull = false;
  const std::string text = queryText(sql, &isNull);
  if (isNull) throw std::runtime_error("\"" + sql + "\" returned NULL");
  return std::stoll(text);
}

const std::string OdbcConnection::kNull = "<NULL>";

std::vector<std::vector<std::string>> OdbcConnection::queryRows(const std::string& sql) {
  Statement stmt(static_cast<SQLHDBC>(dbc_));
  SQLRETURN rc = SQLExecDirect(stmt.get(), sqlText(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    throw std::runtime_error("\"" + sql + "\" failed:" + diagnostics(SQL_HANDLE_STMT, stmt.get()));
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt.get(), &columns);
  std::vector<std::vector<std::string>> rows;
  while ((rc = SQLFetch(stmt.get())) != SQL_NO_DATA) {
    if (!SQL_SUCCEEDED(rc)) {
      throw std::runtime_error("\"" + sql +
                               "\" fetch failed:" + diagnostics(SQL_HANDLE_STMT, stmt.get()));
    }
    std::vector<std::string> row;
    for (SQLSMALLINT column = 1; column <= columns; ++column) {
      std::string value;
      const bool isNull = !readColumn(stmt.get(), column, sql, value);
      row.push_back(isNull ? kNull : value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void OdbcConnection::setAutoCommit(bool on) {
  SQLSetConnectAttr(static_cast<SQLHDBC>(dbc_), SQL_ATTR_AUTOCOMMIT,
                    reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
}

void OdbcConnection::commit() {
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), SQL_COMMIT);
  if (!SQL_SUCCEEDED(rc)) {
    throw std::runtime_error("commit failed:" +
                             diagnostics(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_)));
  }
}

}  // namespace korvel::testing
