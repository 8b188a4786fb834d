// An ODBC driver that records what it is sent, for tests of code written for a database server
// that cannot run here. unixODBC's driver manager loads it like any driver (name it as the
// driver's library in an odbcinst.ini that ODBCSYSINI points to).
//
// Every connection string, statement text and transaction step is appended as one line to the
// file named by KORVEL_RECORDING_ODBC_LOG: "CONNECT <string>", "EXEC <text>", "AUTOCOMMIT ON|OFF",
// "COMMIT", "ROLLBACK", "DISCONNECT". A statement's result comes from the file named by
// KORVEL_RECORDING_ODBC_RESULTS, whose lines read "<prefix>\t<column,...>\t<row>\t<row>...", each
// row's values separated by ","; the first line whose prefix begins the statement (ignoring
// case) gives its columns and rows (character data); any other statement has no result set. A
// statement beginning with the prefix of a line "<prefix>\tFAIL\t<message>" fails with SQLSTATE
// 42000 and that message.
//
// One connection per environment and one statement at a time are all it needs to serve.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The driver manager looks entry points up by name in the loaded library, so they need unmangled C
// names and must stay exported even in a build that hides symbols by default.
#define RECORDING_API extern "C" __attribute__((visibility("default")))

namespace {

struct Diagnostic {
  std::string state;
  std::string message;
};

struct Handle {
  SQLSMALLINT kind;
  Diagnostic diagnostic;
};

// A statement handle with its scripted result and read position. Handle has to stay the first
// base, because SQLGetDiagRec casts the untyped statement handle straight to Handle.
struct Statement : Handle {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::size_t row = 0;               // 1-based current row after a fetch
  std::vector<std::size_t> offsets;  // how much of each column SQLGetData has handed out
};

// Opens, appends and closes for each line, so a test can read a line as soon as the ODBC call
// returns, and lines already in the file are kept. With the variable unset nothing is recorded.
void record(const std::string& line) {
  const char* path = std::getenv("KORVEL_RECORDING_ODBC_LOG");
  if (path == nullptr) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

// Empty parts in the middle survive but a trailing one does not: "a,,b" gives three parts, "a,"
// gives one, and empty text gives none. SQLGetData makes up for this by reading a cell missing
// from a short row as empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// ODBC passes text either with a byte count or with SQL_NTS, which means it ends at the first NUL.
// A null pointer counts as empty text.
std::string text(SQLCHAR* chars, SQLINTEGER length) {
  if (chars == nullptr) return "";
  if (length == SQL_NTS) return reinterpret_cast<const char*>(chars);
  return std::string(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length));
}

// Fills the statement from the results file; false for a statement scripted to fail.
bool script(Statement& s, const std::string& statement) {
  // Drops what the handle's last execution left, so a statement that matches no line ends with no
  // columns and no rows.
  s.columns.clear();
  s.rows.clear();
  s.row = 0;
  const char* path = std::getenv("KORVEL_RECORDING_ODBC_RESULTS");
  if (path == nullptr) return true;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line, '\t');
    // An empty prefix has to be skipped: comparing zero characters succeeds, so it would match
    // every statement and hide the lines below it.
    if (fields.size() < 2 || fields[0].empty()) continue;
    if (strncasecmp(statement.c_str(), fields[0].c_str(), fields[0].size()) != 0) continue;
    if (fields[1] == "FAIL") {
      s.diagnostic = {"42000", fields.size() > 2 ? fields[2] : "scripted failure"};
      return false;
    }
    // With tabs between the fields, "select id", "id,name", "1,Ann", "2,Bob" gives the columns id
    // and name and two rows of two cells. A line with no fields after the columns gives an empty
    // result set that still has columns.
    s.columns = split(fields[1], ',');
    for (std::size_t i = 2; i < fields.size(); ++i) s.rows.push_back(split(fields[i], ','));
    return true;
  }
  return true;
}

// The length reported is that of the whole value, even when less fits, so the caller can see that
// it was cut. "recording" into 5 bytes stores "reco" and a NUL and reports 9.
void copyOut(const std::string& value, SQLCHAR* out, SQLSMALLINT room, SQLSMALLINT* length) {
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(value.size());
  if (out != nullptr && room > 0) {
    const std::size_t n = std::min(value.size(), static_cast<std::size_t>(room - 1));
    std::memcpy(out, value.data(), n);
    out[n] = 0;
  }
}

int gDescriptor = 0;  // the implicit descriptors the driver manager asks for: never used

}  // namespace

// The parent handle is ignored, as nothing here is looked up through it. Only statements get the
// larger type, and SQLFreeHandle must be given the same kind again.
RECORDING_API SQLRETURN SQLAllocHandle(SQLSMALLINT kind, SQLHANDLE, SQLHANDLE* out) {
  if (kind == SQL_HANDLE_STMT) {
    *out = new Statement{{kind, {}}, {}, {}, 0, {}};
  } else {
    *out = new Handle{kind, {}};
  }
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLFreeHandle(SQLSMALLINT kind, SQLHANDLE handle) {
  // Handle has no virtual destructor, so the kind must choose the type to delete; otherwise a
  // statement's columns and rows would not be destroyed.
  if (kind == SQL_HANDLE_STMT) {
    delete static_cast<Statement*>(handle);
  } else {
    delete static_cast<Handle*>(handle);
  }
  return SQL_SUCCESS;
}

// Only SQL_DROP has an effect, and it ends the handle. Other options leave the rows and position
// as they are until the next SQLExecDirect resets them.
RECORDING_API SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLCloseCursor(SQLHSTMT) { return SQL_SUCCESS; }

RECORDING_API SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}
// Reports ODBC 3 behaviour for whatever attribute is asked, independent of what SQLSetEnvAttr was
// given.
RECORDING_API SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                      SQLINTEGER*) {
  if (value != nullptr) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLSetConnectAttr(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value,
                                          SQLINTEGER) {
  if (attribute == SQL_ATTR_AUTOCOMMIT) {
    // The attribute's value travels inside the pointer argument itself, so it is converted to an
    // integer and not dereferenced.
    const auto on = reinterpret_cast<SQLULEN>(value) == SQL_AUTOCOMMIT_ON;
    record(on ? "AUTOCOMMIT ON" : "AUTOCOMMIT OFF");
  }
  return SQL_SUCCESS;
}
RECORDING_API SQLRETURN SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                          SQLINTEGER*) {
  if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}
RECORDING_API SQLRETURN SQLGetStmtAttr(SQLHSTMT, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                       SQLINTEGER*) {
  if (value == nullptr) return SQL_SUCCESS;
  // Descriptor attributes are answered with a handle, so they need a non-null address; all four
  // share one. The other attributes read as an SQLULEN of 0.
  if (attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC ||
      attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC) {
    *static_cast<SQLPOINTER*>(value) = &gDescriptor;
  } else {
    *static_cast<SQLULEN*>(value) = 0;
  }
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT room,
                                   SQLSMALLINT* length) {
  // Apart from the version, each query gets a zeroed 32-bit value if the buffer has at least 4
  // bytes. Read as a number that is 0, read as text it is an empty string.
  if (type == SQL_DRIVER_ODBC_VER) {
    copyOut("03.00", static_cast<SQLCHAR*>(value), room, length);
  } else if (value != nullptr && room >= static_cast<SQLSMALLINT>(sizeof(SQLUINTEGER))) {
    std::memset(value, 0, sizeof(SQLUINTEGER));
    if (length != nullptr) *length = sizeof(SQLUINTEGER);
  } else {
    copyOut("", static_cast<SQLCHAR*>(value), room, length);
  }
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                         SQLCHAR* out, SQLSMALLINT room, SQLSMALLINT* outLength,
                                         SQLUSMALLINT) {
  // The string is handed back unchanged as the completed connection string. No part of it is
  // parsed or checked, so connecting succeeds with any text.
  const std::string connection = text(in, inLength);
  record("CONNECT " + connection);
  copyOut(connection, out, room, outLength);
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLConnect(SQLHDBC, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*,
                                   SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  record("CONNECT DSN=" + text(dsn, dsnLength));
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLDisconnect(SQLHDBC) {
  record("DISCONNECT");
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT completion) {
  // Whatever is not SQL_COMMIT is logged as a rollback. The handle is not consulted, so the line
  // does not tell which connection ended its transaction.
  record(completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLExecDirect(SQLHSTMT handle, SQLCHAR* statement, SQLINTEGER length) {
  auto* s = static_cast<Statement*>(handle);
  const std::string sql = text(statement, length);
  // Recorded before the script is consulted, so a statement scripted to fail appears in the log
  // too.
  record("EXEC " + sql);
  return script(*s, sql) ? SQL_SUCCESS : SQL_ERROR;
}

// A count of 0 is how the caller learns that the statement has no result set.
RECORDING_API SQLRETURN SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  *count = static_cast<SQLSMALLINT>(static_cast<Statement*>(handle)->columns.size());
  return SQL_SUCCESS;
}

// Gives the number of scripted rows, so a statement without a matching line reports 0.
RECORDING_API SQLRETURN SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
  *count = static_cast<SQLLEN>(static_cast<Statement*>(handle)->rows.size());
  return SQL_SUCCESS;
}

// A statement has at most one result set, so there is never a next one.
RECORDING_API SQLRETURN SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

RECORDING_API SQLRETURN SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name,
                                       SQLSMALLINT room, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                       SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  const auto* s = static_cast<Statement*>(handle);
  // ODBC numbers columns from 1, hence the refusal of 0 and the step down by one for the vector.
  // Each column is then described alike, as nullable character data of up to 255.
  if (column == 0 || column > s->columns.size()) return SQL_ERROR;
  copyOut(s->columns[column - 1], name, room, nameLength);
  if (type != nullptr) *type = SQL_VARCHAR;
  if (size != nullptr) *size = 255;
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

// Moves from 0, before the first row, to 1 and onwards. With two rows the third call returns
// SQL_NO_DATA and leaves the position on row 2. Each new row starts with all offsets at 0, so its
// cells can be read from their beginning.
RECORDING_API SQLRETURN SQLFetch(SQLHSTMT handle) {
  auto* s = static_cast<Statement*>(handle);
  if (s->row >= s->rows.size()) return SQL_NO_DATA;
  ++s->row;
  s->offsets.assign(s->columns.size(), 0);
  return SQL_SUCCESS;
}

// Hands a cell out in pieces, as ODBC allows for long data, always as characters whatever type was
// asked for. With "abcdef" and room for 4 bytes, the first call gives "abc", an indicator of 6 and
// SQL_SUCCESS_WITH_INFO; the second gives "def", 3 and SQL_SUCCESS; the third returns SQL_NO_DATA.
RECORDING_API SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT,
                                   SQLPOINTER value, SQLLEN room, SQLLEN* indicator) {
  auto* s = static_cast<Statement*>(handle);
  // Reading before the first fetch is refused, since the row lookup below subtracts 1 from the
  // position.
  if (s->row == 0 || column == 0 || column > s->columns.size()) return SQL_ERROR;
  const std::vector<std::string>& row = s->rows[s->row - 1];
  const std::string cell = column <= row.size() ? row[column - 1] : std::string();
  std::size_t& offset = s->offsets[column - 1];
  if (offset > 0 && offset >= cell.size()) return SQL_NO_DATA;
  const std::size_t left = cell.size() - offset;
  // One byte is kept back for the terminating NUL. With no room nothing is copied and the offset
  // stays, so a caller can ask for the length first and read afterwards.
  const std::size_t fits = room > 0 ? std::min(left, static_cast<std::size_t>(room - 1)) : 0;
  if (value != nullptr && room > 0) {
    std::memcpy(value, cell.data() + offset, fits);
    static_cast<char*>(value)[fits] = 0;
  }
  if (indicator != nullptr) *indicator = static_cast<SQLLEN>(left);
  offset += fits;
  if (left == 0) offset = 1;  // an empty value is handed out once
  return fits < left ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number,
                                      SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                      SQLSMALLINT room, SQLSMALLINT* length) {
  const auto* h = static_cast<Handle*>(handle);
  // There is at most one diagnostic per handle, so record 2 and later end the caller's loop.
  if (number != 1 || h == nullptr || h->diagnostic.state.empty()) return SQL_NO_DATA;
  // An SQLSTATE is five characters; the sixth byte copied is the terminating NUL.
  if (state != nullptr) std::memcpy(state, h->diagnostic.state.c_str(), 6);
  if (native != nullptr) *native = 0;
  copyOut(h->diagnostic.message, message, room, length);
  return SQL_SUCCESS;
}

RECORDING_API SQLRETURN SQLGetDiagField(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT,
                                        SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) {
  return SQL_NO_DATA;
}
