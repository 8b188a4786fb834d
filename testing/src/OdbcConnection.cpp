/*
 * Runs SQL for tests over one ODBC connection and hands the results back as text, integers or rows
 * of strings. Each query is executed on a statement of its own, which is read with fetch and
 * readColumn and released before the call returns. An OdbcError raised by a statement or a commit
 * comes out as std::runtime_error with the SQL in front, so callers need not know the odbc layer.
 */
#include "korvel/testing/OdbcConnection.h"

#include "korvel/odbc/Check.h"
#include "korvel/odbc/Handles.h"

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>

namespace korvel::testing {

namespace odbc = korvel::odbc;

struct OdbcConnection::Handles {
  explicit Handles(const std::string& connectionString)
      : connection(environment.get(), connectionString) {}
  // Declared before `connection` because members are built in this order and the connection needs
  // the environment's handle. Destruction runs the other way, so the connection goes first.
  odbc::Environment environment;
  odbc::Connection connection;
};

namespace {

// ODBC takes text as a non-const SQLCHAR*, hence the casts. The pointer is valid only while `s`
// lives and stays unchanged.
SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Runs `body`; a failure of the odbc layer is rethrown with the statement in front.
template <typename Body>
auto about(const std::string& sql, Body body) -> decltype(body()) {
  try {
    // Also works for a body that returns void, as execute and commit pass.
    return body();
  } catch (const odbc::OdbcError& e) {
    throw std::runtime_error("\"" + sql + "\" failed: " + e.what());
  }
}

// A statement of `sql` executed on `dbc`.
odbc::Statement executed(SQLHDBC dbc, const std::string& sql) {
  odbc::Statement stmt(dbc);
  // No data counts as success here: ODBC 3 reports it for an UPDATE or DELETE that matches no row.
  odbc::check(SQLExecDirect(stmt.get(), sqlText(sql), SQL_NTS), odbc::Pass::kWithInfoOrNoData,
              SQL_HANDLE_STMT, stmt.get());
  return stmt;
}

// Fetches the next row; false after the last one.
bool fetch(SQLHSTMT stmt) {
  return odbc::check(SQLFetch(stmt), odbc::Pass::kWithInfoOrNoData, SQL_HANDLE_STMT, stmt) !=
         SQL_NO_DATA;
}

// Reads column `column` of the fetched row as text into `value`; false when it is NULL.
bool readColumn(SQLHSTMT stmt, SQLUSMALLINT column, std::string& value) {
  value.clear();
  // One call delivers at most 4095 bytes and a terminating zero. A text of 10000 ASCII characters
  // arrives as 4095, 4095 and 1810, and the loop joins the parts.
  char chunk[4096];
  SQLLEN indicator = 0;
  for (;;) {
    const SQLRETURN rc =
        odbc::check(SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator),
                    odbc::Pass::kWithInfoOrNoData, SQL_HANDLE_STMT, stmt);
    if (rc == SQL_NO_DATA) break;
    // Tested before the append, since for NULL the driver gives only the indicator and no text in
    // `chunk`.
    if (indicator == SQL_NULL_DATA) return false;
    value += chunk;
    // Plain success marks the last part; success with info means the text was cut and more
    // remains.
    if (rc == SQL_SUCCESS) break;
  }
  return true;
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connectionString) {
  try {
    handles_ = std::make_unique<Handles>(connectionString);
  } catch (const odbc::OdbcError& e) {
    throw std::runtime_error(std::string("cannot connect to the test server: ") + e.what());
  }
}

OdbcConnection::~OdbcConnection() = default;

void* OdbcConnection::handle() const { return handles_->connection.get(); }

void OdbcConnection::execute(const std::string& sql) {
  about(sql, [&] { executed(handles_->connection.get(), sql); });
}

std::string OdbcConnection::queryText(const std::string& sql, bool* isNull) {
  std::string value;
  bool found = false;
  const bool notNull = about(sql, [&] {
    const odbc::Statement stmt = executed(handles_->connection.get(), sql);
    // Kept apart from the result, because a missing row and a NULL both make the lambda return
    // false.
    found = fetch(stmt.get());
    return found && readColumn(stmt.get(), 1, value);
  });
  if (!found) throw std::runtime_error("\"" + sql + "\" returned no row");
  if (isNull != nullptr) *isNull = !notNull;
  return notNull ? value : std::string();
}

std::int64_t OdbcConnection::queryInt(const std::string& sql) {
  bool isNull = false;
  const std::string text = queryText(sql, &isNull);
  if (isNull) throw std::runtime_error("\"" + sql + "\" returned NULL");
  return std::stoll(text);
}

const std::string OdbcConnection::kNull = "<NULL>";

std::vector<std::vector<std::string>> OdbcConnection::queryRows(const std::string& sql) {
  return about(sql, [&] {
    const odbc::Statement stmt = executed(handles_->connection.get(), sql);
    SQLSMALLINT columns = 0;
    odbc::check(SQLNumResultCols(stmt.get(), &columns), odbc::Pass::kWithInfo, SQL_HANDLE_STMT,
                stmt.get());
    std::vector<std::vector<std::string>> rows;
    while (fetch(stmt.get())) {
      std::vector<std::string> row;
      // ODBC numbers columns from 1, and some drivers let SQLGetData read them only in ascending
      // order.
      for (SQLSMALLINT column = 1; column <= columns; ++column) {
        std::string value;
        row.push_back(readColumn(stmt.get(), column, value) ? value : kNull);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

void OdbcConnection::setAutoCommit(bool on) { handles_->connection.setAutoCommit(on); }

void OdbcConnection::commit() {
  // "COMMIT" is only the label for an error message; the commit itself goes through the connection
  // object.
  about("COMMIT", [&] { handles_->connection.commit(); });
}

}  // namespace korvel::testing
