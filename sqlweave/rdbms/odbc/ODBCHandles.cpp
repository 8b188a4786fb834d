/*
 * Wraps ODBC environments, connections and statements in handles whose copies share one
 * implementation object. Each implementation holds its parent handle by value, so an environment
 * outlives its connections and a connection its statements. A statement is prepared, given
 * parameters and output buffers, executed, then fetched, either row by row or as rowsets read into
 * arrays the statement owns. The driver keeps the addresses it was bound to and writes to them on
 * later calls, so the buffers, counters and arrays must stay in place while bound. Binding follows
 * prepare, because a forced second prepare replaces the handle.
 */
#include "rdbms/odbc/ODBCHandles.h"

#include "korvel/odbc/Handles.h"
#include "rdbms/Errors.h"
#include "rdbms/TypeMapping.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/odbc/ODBCCheck.h"
#include "rdbms/odbc/OdbcFailure.h"
#include "rdbms/values/LongTextBuffer.h"
#include "rdbms/values/StringBufferBase.h"
#include "rdbms/values/buffer_base_imp.h"

#include <cstring>
#include <map>
#include <sstream>

namespace rdbms {

namespace {

// ODBC declares its input text as non-const, hence the cast. Callers pass the length separately.
SQLCHAR* sqlText(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

bool isStringType(DBType type) {
  return type == DBT_VARCHAR || type == DBT_CHAR || type == DBT_CHAR_ALT;
}

void giveStringBinding(base_buffer& buffer, StrBinding_t binding) {
  if (!isStringType(buffer.getRDBMSType())) return;
  if (auto* text = dynamic_cast<StringBufferBase*>(buffer.body())) text->setBindingType(binding);
}

// An input indicator of SQL_NO_TOTAL means "not NULL, length not recorded"; the driver must be
// given the real length instead.
void recordInputLength(base_buffer& buffer) {
  buffer_base_imp* body = buffer.body();
  if (body->lengthIndicator() != buffer_base_imp::kNoTotal) return;
  const SQLLEN capacity = buffer.bufferSize();
  const void* data = buffer.getDataPtr();
  // C types other than the two text ones keep the full buffer size as their length. For narrow
  // text strnlen stops at the capacity, so a value that fills its buffer without a terminator is
  // still measured correctly.
  SQLLEN length = capacity;
  if (data != nullptr && buffer.sqlValueType() == SQL_C_CHAR) {
    length = static_cast<SQLLEN>(strnlen(static_cast<const char*>(data), capacity));
  } else if (data != nullptr && buffer.sqlValueType() == SQL_C_WCHAR) {
    const auto* units = static_cast<const char16_t*>(data);
    // Counts 2-byte units up to a zero unit or the end of the buffer. The + 1 stands for the
    // unit's second byte: with capacity 7, units 0 to 2 are looked at, the odd last byte is never
    // read, and the length is at most 6.
    SQLLEN count = 0;
    while (count * 2 + 1 < capacity && units[count] != 0) ++count;
    length = count * 2;
  }
  body->setLengthIndicator(length);
}

// Text columns longer than this many characters, and the long text types, are read after each
// row with SQLGetData into a block sized to the value: a bound block must be sized for the
// declared maximum, which reaches gigabytes for LONGTEXT.
constexpr SQLULEN kLongTextColumn = 65535;

// The type alone is enough, whatever size is described. By size, 65535 is still short and 65536 is
// long.
bool isLongText(SQLSMALLINT sqlType, SQLULEN columnSize) {
  return sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || columnSize > kLongTextColumn;
}

// The terminator the driver writes after character data, which the length it reports leaves out.
SQLLEN terminatorBytes(SQLSMALLINT cType) {
  if (cType == SQL_C_CHAR) return 1;
  if (cType == SQL_C_WCHAR) return 2;
  return 0;
}

// ODBC takes an integer attribute in the place of the pointer argument.
SQLPOINTER integerAttribute(SQLULEN value) {
  static_assert(sizeof(SQLPOINTER) == sizeof(SQLULEN), "an attribute fills the pointer");
  SQLPOINTER argument = nullptr;
  std::memcpy(&argument, &value, sizeof argument);
  return argument;
}

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
class ENVHandle::ENVHandleImp : public Reference {
 public:
  ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding)
      : environment(odbcCall([] { return korvel::odbc::Environment(&logOdbcWarning); })),
        forcePrepareOnExec(forcePrepareOnExec),
        stringBinding(binding) {}

  korvel::odbc::Environment environment;
  bool forcePrepareOnExec;
  StrBinding_t stringBinding;
};

ENVHandle::ENVHandle(bool forcePrepareOnExec, StrBinding_t stringBinding)
    : ref_(new ENVHandleImp(forcePrepareOnExec, stringBinding)) {}
ENVHandle::ENVHandle(const ENVHandle& other) = default;
ENVHandle& ENVHandle::operator=(const ENVHandle& other) = default;
ENVHandle::~ENVHandle() = default;
SQLHENV ENVHandle::henv() const { return ref_->environment.get(); }
bool ENVHandle::forcePrepareOnExec() const { return ref_->forcePrepareOnExec; }
StrBinding_t ENVHandle::getStringsBindingType() const { return ref_->stringBinding; }
DBCHandle ENVHandle::dbcHandle(const std::string& connectionString) const {
  return DBCHandle(*this, connectionString);
}
DBCHandle ENVHandle::dbcHandle(const std::string& dataSource, const std::string& user,
                               const std::string& password, const std::string& catalog) const {
  return DBCHandle(*this, dataSource, user, password, catalog);
}

// ---------------------------------------------------------------------------------------------
class DBCHandle::DBCHandleImp : public Reference {
 public:
  // The lambda reads the member env, not the argument; env is declared before connection and so is
  // already built when the connection is opened.
  DBCHandleImp(const ENVHandle& environment, const std::string& connectionString)
      : env(environment), connection(odbcCall([&] {
          return korvel::odbc::Connection(env.henv(), connectionString, &logOdbcWarning);
        })) {}
  DBCHandleImp(const ENVHandle& environment, const korvel::odbc::Connection::DataSourceLogin& login)
      : env(environment), connection(odbcCall([&] {
          return korvel::odbc::Connection(env.henv(), login, &logOdbcWarning);
        })) {}

  // Declared first: the connection goes before the environment it was made in.
  ENVHandle env;
  korvel::odbc::Connection connection;
};

DBCHandle::DBCHandle(const ENVHandle& env, const std::string& connectionString)
    : ref_(new DBCHandleImp(env, connectionString)) {}
DBCHandle::DBCHandle(const ENVHandle& env, const std::string& dataSource, const std::string& user,
                     const std::string& password, const std::string& catalog)
    : ref_(new DBCHandleImp(
          env, korvel::odbc::Connection::DataSourceLogin{dataSource, user, password, catalog})) {}
DBCHandle::DBCHandle(const DBCHandle& other) = default;
DBCHandle& DBCHandle::operator=(const DBCHandle& other) = default;
DBCHandle::~DBCHandle() = default;
SQLHDBC DBCHandle::hdbc() const { return ref_->connection.get(); }
bool DBCHandle::forcePrepareOnExec() const { return ref_->env.forcePrepareOnExec(); }
StrBinding_t DBCHandle::getStringsBindingType() const { return ref_->env.getStringsBindingType(); }
void DBCHandle::commit() {
  odbcCall([&] { ref_->connection.commit(); });
}
void DBCHandle::rollback() {
  odbcCall([&] { ref_->connection.rollback(); });
}
void DBCHandle::setAutoCommit(bool on) {
  odbcCall([&] { ref_->connection.setAutoCommit(on); });
}
STMTHandle DBCHandle::stmtHandle(const std::string& sql) const { return STMTHandle(*this, sql); }

// ---------------------------------------------------------------------------------------------
class STMTHandle::STMTHandleImp : public Reference {
 public:
  // The handle is made in the constructor body, once all members are initialised, because
  // allocStatement uses dbc and gives the driver the address of rowsFetched.
  STMTHandleImp(const DBCHandle& connection, const std::string& text)
      : dbc(connection),
        forcePrepareOnExec(connection.forcePrepareOnExec()),
        sql(text),
        stringBinding(connection.getStringsBindingType()) {
    allocStatement();
  }
  ~STMTHandleImp() override { freeStatement(); }

  void allocStatement() {
    korvel::odbc::Statement fresh = odbcCall([&] { return korvel::odbc::Statement(dbc.hdbc()); });
    // A failure here frees the fresh handle with it.
    CheckSuccess(SQLSetStmtAttr(fresh.get(), SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched, 0),
                 SQL_HANDLE_STMT, fresh.get());
    // The old handle is replaced only after the new one has its row counter attached. The driver
    // writes each fetch's row count to that address, so this object must not move while the
    // statement lives.
    statement = std::move(fresh);
    // A fresh handle reads one row a fetch.
    rowsetSize = 0;
  }

  // Errors are logged and go no further, since the destructor calls this and must not throw.
  void freeStatement() noexcept {
    try {
      odbcCall([&] { statement.free(&logOdbcWarning); });
    } catch (...) {
      logger.error() << "[STMTHandleImp::freeStatement] Unexpected error";
    }
  }

  SQLHSTMT hstmt() const { return statement.get(); }

  // SQLBindParameter stores addresses, and the driver reads value and indicator only at execution.
  // The length is therefore recorded in the indicator first. When rebinding, a NULL value passes a
  // null pointer and any other value asks the buffer for its memory again.
  void bindParameter(SQLUSMALLINT number, base_buffer& buffer, bool rebinding) {
    recordInputLength(buffer);
    void* data = buffer.getDataPtr();
    if (rebinding) {
      data = buffer.IsNull() ? nullptr
                             : buffer.getMemoryOfNBytes(static_cast<SQLULEN>(buffer.bufferSize()));
      // An empty value has no memory; a null pointer would store NULL instead of it.
      if (data == nullptr && !buffer.IsNull()) data = buffer.getDataPtr();
    }
    const SQLSMALLINT sqlType = rebinding
                                    ? buffer.parameterType()
                                    : parameterSqlType(buffer.parameterType(), buffer.bufferSize());
    CheckSuccessWithInfo(
        SQLBindParameter(hstmt(), number, SQL_PARAM_INPUT, buffer.sqlValueType(), sqlType,
                         parameterColumnSize(buffer), buffer.sqlDecimalDigits(), data,
                         buffer.bufferSize(), buffer.getStrLen_or_IndPtr()),
        SQL_HANDLE_STMT, hstmt());
  }

  // Values set since binding may have left their length unrecorded again.
  void rebind() {
    for (base_buffer& buffer : parameters) recordInputLength(buffer);
    // A rebind under the same number replaces just that parameter's binding; the others stay as
    // setInputParameters left them.
    for (auto& [number, buffer] : rebindParameters) bindParameter(number, buffer, true);
  }

  // Turns the checked return code of an execution into affectedRows. ODBC answers SQL_NO_DATA when
  // an UPDATE or DELETE matches no row, so that case counts as 0 and the driver is not asked.
  void resultStep(SQLRETURN rc) {
    if (rc == SQL_NEED_DATA) {
      raiseError(kErrorGeneric, "[RDBMS]: data-at-execution parameters are not supported.");
    }
    if (rc == SQL_NO_DATA) {
      affectedRows = 0;
      return;
    }
    CheckSuccessWithInfo(SQLRowCount(hstmt(), &affectedRows), SQL_HANDLE_STMT, hstmt());
  }

  std::string handleText() const { return pointerText(hstmt()); }

  // Sends the text to the driver again; the handle keeps its parameter and column bindings.
  void prepareText() {
    if (logger.isLogged(Platform::Logger::Debug)) {
      logger.info() << "Prepare [" << handleText() << "]: " << sql;
    }
    CheckSuccessWithInfo(SQLPrepare(hstmt(), sqlText(sql), static_cast<SQLINTEGER>(sql.size())),
                         SQL_HANDLE_STMT, hstmt());
    // Cleared only after the driver has accepted the text, so a failed prepare leaves the mark set
    // for the next execution.
    outOfStep = false;
  }

  // A failed execution or fetch marks the statement to be prepared again before it runs
  // next. The MariaDB driver (3.1) takes a result that ends in an error (a refused INSERT ...
  // RETURNING: the columns come first, then the error) as rows still to come, and its next
  // execution of the statement waits for them until the read time-out drops the connection.
  void noteFailure(SQLRETURN rc) {
    // SQL_NO_DATA and warnings are ordinary outcomes and do not force a new prepare.
    if (rc == SQL_ERROR) outOfStep = true;
  }

  // Declared first: the statement goes before its connection.
  DBCHandle dbc;
  korvel::odbc::Statement statement;
  SQLULEN rowsFetched = 0;
  // Is -1 from the start of an execution until resultStep sets it, so a failed run does not show
  // the count of the run before.
  SQLLEN affectedRows = 0;
  bool prepared = false;
  bool outOfStep = false;
  bool forcePrepareOnExec;
  std::string sql;
  std::list<base_buffer> parameters;
  StrBinding_t stringBinding;
  // Columns left unbound and read by fetch with SQLGetData, keyed by result column number. The
  // map's ascending order matters: a driver may allow SQLGetData only in increasing column order.
  std::map<SQLUSMALLINT, base_buffer> lateColumns;
  // Parameters whose buffers ask to be bound again before each execution, keyed by parameter
  // number.
  std::map<SQLUSMALLINT, base_buffer> rebindParameters;

  // The rowset in use (rowsetSize 0: none): per column, its elements' size and its first
  // element's offset in rowsetData; the indicators column after column.
  void setRowArraySize(SQLULEN rows, SQLUSMALLINT* statuses) {
    CheckSuccessWithInfo(
        SQLSetStmtAttr(hstmt(), SQL_ATTR_ROW_ARRAY_SIZE, integerAttribute(rows), 0),
        SQL_HANDLE_STMT, hstmt());
    CheckSuccessWithInfo(SQLSetStmtAttr(hstmt(), SQL_ATTR_ROW_STATUS_PTR, statuses, 0),
                         SQL_HANDLE_STMT, hstmt());
  }
  // Goes back to one row a fetch and takes the status array away from the driver. The columns
  // still point into rowsetData afterwards, so the callers bind them anew straight after this.
  void leaveRowset() {
    if (rowsetSize == 0) return;
    rowsetSize = 0;
    setRowArraySize(1, nullptr);
  }

  SQLULEN rowsetSize = 0;
  std::vector<unsigned char> rowsetData;
  std::vector<std::size_t> rowsetOffsets;
  std::vector<SQLLEN> rowsetSizes;
  std::vector<SQLLEN> rowsetIndicators;
  std::vector<SQLUSMALLINT> rowStatuses;
};

STMTHandle::STMTHandle(const DBCHandle& dbc, const std::string& sql)
    : ref_(new STMTHandleImp(dbc, sql)) {}
STMTHandle::STMTHandle(const STMTHandle& other) = default;
STMTHandle& STMTHandle::operator=(const STMTHandle& other) = default;
STMTHandle::~STMTHandle() = default;
SQLHSTMT STMTHandle::hstmt() const { return ref_->hstmt(); }
SQLLEN STMTHandle::affectedRows() const { return ref_->affectedRows; }
bool STMTHandle::isPrepared() const { return ref_->prepared; }
// With forcePrepareOnExec this stays true even after a prepare, so a caller that asks before each
// run prepares each time.
bool STMTHandle::needPrepare() const { return !ref_->prepared || ref_->forcePrepareOnExec; }
DBCHandle STMTHandle::dbcHandle() const { return ref_->dbc; }
bool STMTHandle::isShared() const { return ref_->refCount() > 1; }

// An empty text means the stored one is used again. When a second prepare is forced, the handle is
// freed and a new one made; parameter and column bindings go with the old handle and have to be
// made again.
void STMTHandle::prepare(const std::string& sql) {
  STMTHandleImp& s = *ref_;
  if (!sql.empty()) s.sql = sql;
  if (s.prepared && s.forcePrepareOnExec) {
    s.freeStatement();
    s.allocStatement();
  }
  s.prepareText();
  s.prepared = true;
}

// A statement marked out of step is closed and prepared again on the same handle, which keeps its
// bindings. Parameters are rebound last, just before SQLExecute, so that the driver sees the
// current lengths and memory.
void STMTHandle::execute() {
  STMTHandleImp& s = *ref_;
  if (logger.isLogged(Platform::Logger::Debug)) {
    std::ostringstream values;
    bool first = true;
    for (const base_buffer& p : s.parameters) {
      if (!first) values << ", ";
      first = false;
      // Secret and encrypted values print as "<hidden>".
      values << p;
    }
    logger.debug() << "Execute [" << s.handleText() << "]: " << values.str();
  }
  s.affectedRows = -1;
  if (!s.prepared) raiseError(kErrorGeneric, "[RDBMS]: attempt to execute unprepared statement.");
  if (s.outOfStep) {
    // A result left open by a failed fetch would refuse the text.
    SQLFreeStmt(s.hstmt(), SQL_CLOSE);
    s.prepareText();
  }
  s.rebind();
  const SQLRETURN rc = SQLExecute(s.hstmt());
  // Noted before the check, because the check leaves this method by an exception when the
  // execution failed.
  s.noteFailure(rc);
  s.resultStep(CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, s.hstmt()));
}

// Sends the stored text and runs it in one call, so it does not ask for an earlier prepare.
// Parameters are brought up to date first, as in execute.
void STMTHandle::directExecute() {
  STMTHandleImp& s = *ref_;
  if (logger.isLogged(Platform::Logger::Debug)) {
    logger.debug() << "Direct execute [" << s.handleText() << "]: " << s.sql;
  }
  s.affectedRows = -1;
  s.rebind();
  s.resultStep(CheckSuccessOrNoData(
      SQLExecDirect(s.hstmt(), sqlText(s.sql), static_cast<SQLINTEGER>(s.sql.size())),
      SQL_HANDLE_STMT, s.hstmt()));
}

// Reads one row into the bound buffers, then the late columns one at a time. The counter is reset
// first, so a fetch that finds no row returns false and not the answer of the previous row.
bool STMTHandle::fetch() {
  STMTHandleImp& s = *ref_;
  s.rowsFetched = 0;
  // The usual answer needs no look at the diagnostics.
  const SQLRETURN rc = SQLFetch(s.hstmt());
  if (rc != SQL_SUCCESS) {
    s.noteFailure(rc);
    CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, s.hstmt());
  }
  if (s.rowsFetched > 1) {
    raiseError(kErrorGeneric, "[RDBMS]: fetch does not support more then one fetched rows yet.");
  }
  if (s.rowsFetched != 1) return false;
  for (auto& [column, buffer] : s.lateColumns) {
    // The first SQLGetData offers no room and only learns the length; scratch is there because the
    // call needs a non-null target. For a NULL value the indicator already says so and nothing
    // more is read.
    SQLLEN* indicator = buffer.getStrLen_or_IndPtr();
    char scratch[4] = {};
    CheckSuccessOrNoData(
        SQLGetData(s.hstmt(), column, buffer.sqlValueType(), scratch, 0, indicator),
        SQL_HANDLE_STMT, s.hstmt());
    if (*indicator == SQL_NULL_DATA) continue;
    if (*indicator == SQL_NO_TOTAL) {
      raiseError(kErrorGeneric, "[RDBMS]: SQLGetData cannot determine data size.");
    }
    const SQLLEN length = *indicator;
    // The reported length leaves out the terminator: "hello" as SQL_C_CHAR reports 5 and needs 6
    // bytes. Without the extra byte the driver would cut the last character.
    const SQLLEN room = length + terminatorBytes(buffer.sqlValueType());
    void* memory = buffer.getMemoryOfNBytes(static_cast<SQLULEN>(room));
    // Fetched again and rewritten after the memory call, so the code does not depend on the
    // indicator keeping its place or value through it.
    indicator = buffer.getStrLen_or_IndPtr();
    *indicator = length;
    // An empty value is complete after the first call; another would find no data.
    if (length == 0) continue;
    CheckSuccessWithInfo(
        SQLGetData(s.hstmt(), column, buffer.sqlValueType(), memory, room, indicator),
        SQL_HANDLE_STMT, s.hstmt());
  }
  return true;
}

// The buffers only describe the columns here: their C types and sizes lay out the arrays, and
// fetched values go to rowsetData, not to the buffers. A first loop computes the layout and a
// second binds, so an unsuitable buffer is refused before any column is bound.
void STMTHandle::bindRowset(const std::vector<base_buffer>& buffers, SQLULEN rows) {
  STMTHandleImp& s = *ref_;
  s.leaveRowset();
  s.lateColumns.clear();
  const std::size_t columns = buffers.size();
  s.rowsetOffsets.assign(columns, 0);
  s.rowsetSizes.assign(columns, 0);
  std::size_t total = 0;
  for (std::size_t column = 0; column < columns; ++column) {
    // Column-wise: the driver steps through a column's elements by the size of its C type,
    // or by the bound length for text.
    SQLLEN size = 0;
    switch (buffers[column].sqlValueType()) {
      case SQL_C_SLONG:
        size = sizeof(SQLINTEGER);
        break;
      case SQL_C_SBIGINT:
        size = sizeof(SQLBIGINT);
        break;
      case SQL_C_DOUBLE:
        size = sizeof(SQLDOUBLE);
        break;
      case SQL_C_CHAR:
        size = buffers[column].bufferSize();
        break;
      default:
        break;
    }
    // Wide text and other C types reach this with size 0 and are refused, as is narrow text
    // without a size. Buffers read with SQLGetData are refused too, because fetchRowset has no
    // step for them.
    if (size <= 0 || buffers[column].getDataNeeded()) {
      raiseError(kErrorGeneric, "[RDBMS]: a rowset takes only numbers and narrow text.");
    }
    // Each column's array starts aligned for any number type.
    total = (total + 7) & ~std::size_t{7};
    // With 3 rows, a SQL_C_SLONG column fills 3 * 4 = 12 bytes from offset 0, and the next column
    // starts at 16, the next multiple of 8.
    s.rowsetOffsets[column] = total;
    s.rowsetSizes[column] = size;
    total += static_cast<std::size_t>(size) * rows;
  }
  // Marked first: a binding that fails half way is replaced by the next endRowset.
  s.rowsetSize = rows;
  // All three arrays get their final size before the first SQLBindCol. Growing one later could
  // move it and leave the driver writing to freed memory.
  s.rowsetData.resize(total);
  s.rowsetIndicators.assign(columns * rows, 0);
  // Rows the driver does not report on, as in a short last rowset, read as absent.
  s.rowStatuses.assign(rows, SQL_ROW_NOROW);
  for (std::size_t column = 0; column < columns; ++column) {
    CheckSuccessWithInfo(
        SQLBindCol(s.hstmt(), static_cast<SQLUSMALLINT>(column + 1), buffers[column].sqlValueType(),
                   s.rowsetData.data() + s.rowsetOffsets[column], s.rowsetSizes[column],
                   s.rowsetIndicators.data() + column * rows),
        SQL_HANDLE_STMT, s.hstmt());
  }
  s.setRowArraySize(rows, s.rowStatuses.data());
}

bool STMTHandle::inRowset() const { return ref_->rowsetSize != 0; }

// Returns how many rows the driver put in the arrays, 0 at the end of the result. Success does not
// mean that every row is good: rowStatuses has to be looked at for each one.
SQLULEN STMTHandle::fetchRowset() {
  STMTHandleImp& s = *ref_;
  s.rowsFetched = 0;
  const SQLRETURN rc = SQLFetch(s.hstmt());
  if (rc != SQL_SUCCESS) {
    s.noteFailure(rc);
    CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, s.hstmt());
  }
  if (rc == SQL_NO_DATA) return 0;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    // A warning names no row: every row of this rowset is read again alone.
    for (SQLUSMALLINT& status : s.rowStatuses) {
      if (status == SQL_ROW_SUCCESS) status = SQL_ROW_SUCCESS_WITH_INFO;
    }
  }
  return s.rowsFetched;
}

// The pointer holds until the next bindRowset, which refills the array, and no longer than the
// statement itself.
const SQLUSMALLINT* STMTHandle::rowStatuses() const { return ref_->rowStatuses.data(); }

// Columns count from 0 here, unlike in ODBC calls. Row r has its value at r times the element size
// and its indicator at index r; with 100 rows, column 2's indicators start at 200. Call it only
// inside a rowset, because the indicator offset is computed from rowsetSize.
STMTHandle::RowsetColumn STMTHandle::rowsetColumn(std::size_t column) const {
  const STMTHandleImp& s = *ref_;
  return {s.rowsetData.data() + s.rowsetOffsets[column], s.rowsetSizes[column],
          s.rowsetIndicators.data() + column * s.rowsetSize};
}

// Binding the ordinary buffers ends the rowset, so the fetch reads a single row. The number is the
// row's position in the whole result, counted from 1, not within the rowset. To go on with
// rowsets, bindRowset must be called again.
bool STMTHandle::fetchRowAlone(std::vector<base_buffer>& buffers, SQLLEN number) {
  STMTHandleImp& s = *ref_;
  bindOutputBuffers(buffers);
  s.rowsFetched = 0;
  const SQLRETURN rc = SQLFetchScroll(s.hstmt(), SQL_FETCH_ABSOLUTE, number);
  if (rc != SQL_SUCCESS) {
    s.noteFailure(rc);
    CheckSuccessOrNoData(rc, SQL_HANDLE_STMT, s.hstmt());
  }
  return rc != SQL_NO_DATA && s.rowsFetched == 1;
}

// Does nothing outside a rowset, so it may be called whether or not one was started.
void STMTHandle::endRowset(std::vector<base_buffer>& buffers) {
  if (ref_->rowsetSize != 0) bindOutputBuffers(buffers);
}

// SQL_CLOSE drops the open cursor and its unread rows but keeps the prepared text and all
// bindings, so the statement can be executed again.
void STMTHandle::discardResults() {
  STMTHandleImp& s = *ref_;
  s.affectedRows = -1;
  s.rowsFetched = 0;
  CheckSuccessWithInfo(SQLFreeStmt(s.hstmt(), SQL_CLOSE), SQL_HANDLE_STMT, s.hstmt());
}

// Moves on to the next result and drops what is left of the current one. affectedRows is not
// updated here.
bool STMTHandle::moreResults() {
  return CheckSuccessOrNoData(SQLMoreResults(ref_->hstmt()), SQL_HANDLE_STMT, ref_->hstmt()) !=
         SQL_NO_DATA;
}

short STMTHandle::columnsInResultSet() {
  SQLSMALLINT columns = 0;
  CheckSuccessWithInfo(SQLNumResultCols(ref_->hstmt(), &columns), SQL_HANDLE_STMT, ref_->hstmt());
  return columns;
}

// The statement keeps its own list of the buffers, because the driver reads them at each later
// execution. Old bindings are reset first: going from three parameters to two would otherwise
// leave the third bound.
void STMTHandle::setInputParameters(const std::list<base_buffer>& parameters) {
  STMTHandleImp& s = *ref_;
  s.parameters = parameters;
  s.rebindParameters.clear();
  CheckSuccessWithInfo(SQLFreeStmt(s.hstmt(), SQL_RESET_PARAMS), SQL_HANDLE_STMT, s.hstmt());
  SQLUSMALLINT number = 1;
  for (base_buffer& buffer : s.parameters) {
    giveStringBinding(buffer, s.stringBinding);
    s.bindParameter(number, buffer, false);
    if (buffer.needBindingEveryTime()) s.rebindParameters.emplace(number, buffer);
    ++number;
  }
}

// Compares buffer bodies by identity, not by value: the same buffers with new values match, while
// different buffers with equal values do not.
bool STMTHandle::hasInputParameters(const std::list<base_buffer>& parameters) const {
  const std::list<base_buffer>& bound = ref_->parameters;
  if (bound.size() != parameters.size()) return false;
  auto mine = bound.begin();
  for (const base_buffer& other : parameters) {
    if (mine->body() != other.body()) return false;
    ++mine;
  }
  return true;
}

void STMTHandle::bindOutputBuffers(std::vector<base_buffer>& buffers) {
  STMTHandleImp& s = *ref_;
  s.leaveRowset();
  s.lateColumns.clear();
  SQLUSMALLINT column = 1;
  for (base_buffer& buffer : buffers) {
    if (buffer.getDataNeeded()) {
      // A late column still uses up its number, so numbers follow the result: with the second of
      // three buffers late, columns 1 and 3 are bound.
      s.lateColumns.emplace(column++, buffer);
      continue;
    }
    giveStringBinding(buffer, s.stringBinding);
    const SQLLEN size = buffer.bufferSize();
    if (size == 0) raiseError(kErrorGeneric, "Buffer of zero size may not be bound");
    CheckSuccessWithInfo(SQLBindCol(s.hstmt(), column, buffer.sqlValueType(),
                                    buffer.getMemoryOfNBytes(static_cast<SQLULEN>(size)), size,
                                    buffer.getStrLen_or_IndPtr()),
                         SQL_HANDLE_STMT, s.hstmt());
    ++column;
  }
}

// Sets the row array back directly and ignores the return codes, since leaveRowset checks its
// calls and could throw out of a noexcept method.
void STMTHandle::unbindColumns() noexcept {
  ref_->lateColumns.clear();
  if (ref_->rowsetSize != 0) {
    ref_->rowsetSize = 0;
    SQLSetStmtAttr(ref_->hstmt(), SQL_ATTR_ROW_ARRAY_SIZE, integerAttribute(1), 0);
    SQLSetStmtAttr(ref_->hstmt(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  }
  SQLFreeStmt(ref_->hstmt(), SQL_UNBIND);
}

// An empty list is filled with one buffer per result column. Otherwise the counts must agree, and
// only buffers that are the shared placeholder are replaced; the caller's own stay as they are.
// The statement must be prepared already, so that the driver can describe its columns.
void STMTHandle::checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers) {
  STMTHandleImp& s = *ref_;
  const short columns = columnsInResultSet();
  const bool fill = buffers.empty();
  if (!fill && buffers.size() != static_cast<std::size_t>(columns)) {
    raiseError(kErrorGeneric, "Result contains more columns then bound buffers");
  }
  // Computed items left on the shared default binding get buffers of this statement's own:
  // that binding is one value for the whole process.
  const void* const shared = placeholderBinding().body();
  for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimals = 0;
    SQLSMALLINT nullable = 0;
    CheckSuccessWithInfo(SQLDescribeCol(s.hstmt(), column, name, sizeof name, &nameLength, &sqlType,
                                        &columnSize, &decimals, &nullable),
                         SQL_HANDLE_STMT, s.hstmt());
    // The described size and scale choose the buffer, so DECIMAL values keep their fractions.
    const DBTypePair pair =
        getDBTypePair(sqlType, static_cast<int>(columnSize), static_cast<int>(decimals));
    // Identity of the body tells the placeholder apart; a caller's buffer of the same type does
    // not match.
    const bool own = !fill && buffers[column - 1].body() == shared;
    if (!fill && !own) continue;
    // The size described at prepare time does not hold for a text column computed from
    // parameters ("SELECT ?", IF(?, ?, ?)): with parameters, text is read after each row into
    // a block sized to the value.
    base_buffer made =
        pair.first == DBT_VARCHAR && (isLongText(sqlType, columnSize) || !s.parameters.empty())
            ? newLongTextBuffer(columnSize, s.stringBinding)
            : createBufferForType(static_cast<DBType>(pair.first), columnSize, s.stringBinding);
    if (fill) {
      buffers.push_back(std::move(made));
    } else {
      buffers[column - 1] = std::move(made);
    }
  }
}

namespace {

// Null pointer for an empty argument.
SQLCHAR* catalogArgument(const std::string& value) {
  // For a catalog function a null pointer means no restriction, while an empty string asks for
  // objects that have no catalog or schema.
  return value.empty() ? nullptr : sqlText(value);
}
// The length argument is a 16-bit signed number, so a name must stay within 32767 bytes.
SQLSMALLINT catalogLength(const std::string& value) {
  return static_cast<SQLSMALLINT>(value.size());
}

}  // namespace

// Leaves the column descriptions as a result set on this statement, to be bound and fetched like a
// query's. ODBC reads schema, table and column as search patterns, where "_" and "%" are
// wildcards.
void STMTHandle::sqlColumns(const std::string& catalog, const std::string& schema,
                            const std::string& table, const std::string& column) {
  STMTHandleImp& s = *ref_;
  s.affectedRows = -1;
  if (logger.isLogged(Platform::Logger::Debug)) {
    logger.debug() << "SQLColumns [" << s.handleText() << "]: '" << catalog << "', '" << schema
                   << "', '" << table << "', '" << column << "'";
  }
  s.resultStep(CheckSuccessOrNoData(
      SQLColumns(s.hstmt(), catalogArgument(catalog), catalogLength(catalog),
                 catalogArgument(schema), catalogLength(schema), catalogArgument(table),
                 catalogLength(table), catalogArgument(column), catalogLength(column)),
      SQL_HANDLE_STMT, s.hstmt()));
}

// Unlike in sqlColumns, the names are not patterns, and ODBC requires the table name.
void STMTHandle::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                                const std::string& table) {
  STMTHandleImp& s = *ref_;
  s.affectedRows = -1;
  if (logger.isLogged(Platform::Logger::Debug)) {
    logger.debug() << "SQLPrimaryKeys [" << s.handleText() << "]: '" << catalog << "', '" << schema
                   << "', '" << table << "'";
  }
  s.resultStep(CheckSuccessOrNoData(
      SQLPrimaryKeys(s.hstmt(), catalogArgument(catalog), catalogLength(catalog),
                     catalogArgument(schema), catalogLength(schema), catalogArgument(table),
                     catalogLength(table)),
      SQL_HANDLE_STMT, s.hstmt()));
}

}  // namespace rdbms
