/*
 * Runs SQL over one ODBC connection and hands results back as text held in memory. open must
 * succeed before anything else; execute, query and the transaction calls throw when there is no
 * connection. Each statement gets its own handle with the command time-out read at open, and a
 * query is fetched to its end before it returns, so no cursor outlives the call. Driver failures
 * in open, execute and query become the library's exception, with passwords removed from the text,
 * which is also kept as the last error.
 */
#include "dbprovider/AdoSqlText.h"
#include "dbprovider/SqlText.h"
#include "dbprovider/VADODatabaseProvider.h"
#include "korvel/odbc/Handles.h"
#include "winutil/Logging.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"

#include <cstdio>

namespace korvel_util {

namespace odbc = korvel::odbc;
using winutil::vexception;

// Members are destroyed in reverse order, so the connection goes before the environment it was
// allocated from, as ODBC requires. Keep the environment first.
struct VADOConnection::Handles {
  odbc::Environment environment;
  std::unique_ptr<odbc::Connection> connection;
};

namespace {

// A DWORD of the panel's key, at least `floor`; `fallback` when absent. A value that cannot be
// read is logged and leaves `fallback`.
std::uint32_t timeoutSetting(const char* name, std::uint32_t fallback, std::uint32_t floor,
                             const char* detail) {
  try {
    std::uint32_t value = 0;
    if (winutil::registry::lookup(winutil::registry::HKEY_LOCAL_MACHINE,
                                  winutil::registry::kConfigKey, name, &value, 1) == 0) {
      // A stored value below the floor is raised to it: with a floor of 60, both 30 and 0 give 60.
      // So a setting of 0, which ODBC takes as no time-out, does not get through.
      return value < floor ? floor : value;
    }
  } catch (vexception& e) {
    e.addLocation(WINUTIL_LOCATION(detail, "VADOConnection::open"));
    winutil::LogManager::getInstance().log(winutil::LogLevel::Info, e);
  } catch (const std::exception& e) {
    winutil::LogManager::getInstance().log(
        winutil::LogLevel::Info,
        vexception(e.what(), WINUTIL_LOCATION(detail, "VADOConnection::open")));
  }
  return fallback;
}

// Joins the messages of all diagnostic records with blanks; the exception's own text serves when
// they hold none.
std::string diagnostics(const odbc::OdbcError& failure) {
  std::string text;
  for (const odbc::DiagRecord& r : failure.records()) {
    if (!text.empty()) text += ' ';
    text += r.message;
  }
  return text.empty() ? failure.what() : text;
}

// No-data counts as success here because SQLExecDirect returns it for an update or delete that
// matched no row. Loops that end on no-data must test for it before they call this.
void check(SQLRETURN rc, SQLHSTMT statement) {
  odbc::check(rc, odbc::Pass::kWithInfoOrNoData, SQL_HANDLE_STMT, statement);
}

// A statement handle ready to run, with the statements' time-out.
odbc::Statement newStatement(SQLHDBC connection, std::uint32_t timeout) {
  odbc::Statement statement(connection);
  // A driver without query time-outs runs the statement without one.
  SQLSetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), SQL_IS_UINTEGER);
  return statement;
}

// These types are fetched as raw bytes; asked for as characters, ODBC would turn them into
// hexadecimal digits.
bool isBinary(SQLSMALLINT type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

bool isTimestamp(SQLSMALLINT type) { return type == SQL_TYPE_TIMESTAMP || type == SQL_DATETIME; }

// One value of the current row; null for NULL.
std::unique_ptr<std::string> readValue(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type) {
  // Timestamps are fetched as a structure and formatted here, so the text has one layout whatever
  // the driver, for example 2024-03-05 07:08:09. Fractions of a second are not kept.
  if (isTimestamp(type)) {
    SQL_TIMESTAMP_STRUCT t{};
    SQLLEN indicator = 0;
    check(SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), statement);
    if (indicator == SQL_NULL_DATA) return nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return std::make_unique<std::string>(text);
  }
  const SQLSMALLINT target = isBinary(type) ? SQL_C_BINARY : SQL_C_CHAR;
  // Character data comes with a terminating NUL in every piece; binary data without.
  const SQLLEN terminator = target == SQL_C_CHAR ? 1 : 0;
  auto value = std::make_unique<std::string>();
  char buffer[4096];
  // Long values arrive in pieces. A text of 5000 characters first gives a success with info and
  // fills the 4095 usable bytes, then a plain success with 905 left, and the loop ends. An empty
  // string ends on the first pass with nothing appended, so it stays distinct from NULL.
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(statement, column, target, buffer, sizeof buffer, &indicator);
    // The driver reports no-data when earlier calls have already returned the whole value.
    if (rc == SQL_NO_DATA) break;
    check(rc, statement);
    if (indicator == SQL_NULL_DATA) return nullptr;
    const SQLLEN room = static_cast<SQLLEN>(sizeof buffer) - terminator;
    const bool whole = rc == SQL_SUCCESS;
    const SQLLEN got =
        whole ? (indicator == SQL_NO_TOTAL ? room : std::min(indicator, room)) : room;
    value->append(buffer, static_cast<std::size_t>(got));
    if (whole) break;
  }
  return value;
}

}  // namespace

VADOConnection::VADOConnection() = default;
VADOConnection::~VADOConnection() = default;

void VADOConnection::open(const std::string& connectionString, const std::string& login,
                          const std::string& password) {
  // The old connection is closed before the new one is tried, so after a failed open the object is
  // not connected.
  handles_.reset();
  errorText_.clear();
  const std::uint32_t loginTimeout =
      timeoutSetting("ADOConnectionTimeout", 60, 60, "Set ADOConnectionTimeout parameter");
  std::string full = connectionString;
  // Login and password are added only to this local string, each passed through braced; empty ones
  // are left out altogether.
  if (!login.empty()) full += ";UID=" + braced(login);
  if (!password.empty()) full += ";PWD=" + braced(password);
  try {
    // Built in a local and moved to the member only once connected, so a non-null handles_ means a
    // connection was made.
    auto handles = std::make_unique<Handles>();
    handles->connection =
        std::make_unique<odbc::Connection>(handles->environment.get(), full, nullptr, loginTimeout);
    handles_ = std::move(handles);
  } catch (const odbc::OdbcError& failure) {
    // The password went to the driver in its braced form, so a message may quote either form and
    // both are removed.
    errorText_ = scrubSecrets(diagnostics(failure), {password, braced(password)});
    throw vexception(errorText_, WINUTIL_LOCATION("", "VADOConnection::open"));
  }
  commandTimeout_ =
      timeoutSetting("ADOCommandTimeout", 120, 120, "Set ADOCommandTimeout parameter");
}

bool VADOConnection::isOpen() const { return handles_ != nullptr; }

void VADOConnection::close() { handles_.reset(); }

void VADOConnection::execute(const std::string& statement) {
  // Logged in masked form, and before the connection check, so a statement that is refused also
  // shows in the log.
  winutil::logMessage(winutil::LogLevel::Info, "ADO query: %s",
                      maskSqlPasswords(statement).c_str());
  if (!handles_)
    throw vexception("Not connected to a database",
                     WINUTIL_LOCATION("", "VADOConnection::execute"));
  try {
    odbc::Statement s = newStatement(handles_->connection->get(), commandTimeout_);
    check(SQLExecDirect(s.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())),
                        static_cast<SQLINTEGER>(statement.size())),
          s.get());
    // Results the statement made anyway are dropped with the handle.
  } catch (const odbc::OdbcError& failure) {
    // Driver messages can repeat part of the statement, so its password literals are taken out
    // before the text is stored or thrown.
    errorText_ = scrubSecrets(diagnostics(failure), sqlPasswordLiterals(statement));
    throw vexception(errorText_, WINUTIL_LOCATION("", "VADOConnection::execute"));
  }
}

VADOConnection::Result VADOConnection::query(const std::string& statement) {
  winutil::logMessage(winutil::LogLevel::Info, "ADO open recordset: %s",
                      maskSqlPasswords(statement).c_str());
  if (!handles_)
    throw vexception("Not connected to a database", WINUTIL_LOCATION("", "VADORecordSet::open"));
  Result result;
  try {
    odbc::Statement s = newStatement(handles_->connection->get(), commandTimeout_);
    check(SQLExecDirect(s.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())),
                        static_cast<SQLINTEGER>(statement.size())),
          s.get());
    SQLSMALLINT count = 0;
    // A statement without a result set reports zero columns. It returns an empty result and is
    // never fetched from, which ODBC would reject as an invalid cursor state.
    check(SQLNumResultCols(s.get(), &count), s.get());
    std::vector<SQLSMALLINT> types(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[512] = {};
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      check(SQLDescribeCol(s.get(), static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength,
                           &type, &size, &digits, &nullable),
            s.get());
      result.columns.emplace_back(reinterpret_cast<const char*>(name));
      // ODBC counts columns from 1, the vector from 0. The type is kept because readValue chooses
      // the fetch format by it.
      types[static_cast<std::size_t>(c - 1)] = type;
    }
    if (count > 0) {
      for (;;) {
        const SQLRETURN rc = SQLFetch(s.get());
        if (rc == SQL_NO_DATA) break;
        check(rc, s.get());
        std::vector<std::unique_ptr<std::string>> row;
        // Columns are read in ascending order, since many drivers let SQLGetData only move forward
        // within a row.
        for (SQLSMALLINT c = 1; c <= count; ++c) {
          row.push_back(readValue(s.get(), static_cast<SQLUSMALLINT>(c),
                                  types[static_cast<std::size_t>(c - 1)]));
        }
        result.rows.push_back(std::move(row));
      }
    }
  } catch (const odbc::OdbcError& failure) {
    errorText_ = scrubSecrets(diagnostics(failure), sqlPasswordLiterals(statement));
    throw vexception(errorText_, WINUTIL_LOCATION("", "VADORecordSet::open"));
  }
  return result;
}

// Switches auto-commit off; the statements that follow then belong to one transaction until commit
// or rollback. An ODBC failure leaves these three methods unconverted, and the provider's
// transactionCall translates it.
void VADOConnection::begin() {
  if (!handles_)
    throw vexception("Not connected to a database", WINUTIL_LOCATION("", "VADOConnection::begin"));
  handles_->connection->setAutoCommit(false);
}

void VADOConnection::commit() {
  if (!handles_)
    throw vexception("Not connected to a database", WINUTIL_LOCATION("", "VADOConnection::commit"));
  handles_->connection->commit();
  // Back to auto-commit, so later statements outside a transaction take effect one by one.
  handles_->connection->setAutoCommit(true);
}

void VADOConnection::rollback() {
  if (!handles_)
    throw vexception("Not connected to a database",
                     WINUTIL_LOCATION("", "VADOConnection::rollback"));
  // The rollback must come first: in ODBC, switching auto-commit on commits whatever is still
  // open.
  handles_->connection->rollback();
  handles_->connection->setAutoCommit(true);
}

}  // namespace korvel_util
