// Shared owners of the ODBC environment, connection and statement handles. Each class is a
// value handle over a counted body: copying shares it, and the ODBC handle is freed when the
// last copy goes. A connection keeps its environment and a statement its connection alive.
//
// The statement carries the library's whole statement protocol: prepare, bind parameters,
// execute, bind result columns, fetch (columns that ask for it are read with SQLGetData after
// each row), catalogue queries. Every ODBC return code passes through ODBCCheck.h.
//
// Thread safety: copies may be made and dropped on any thread; one ODBC handle is used by one
// thread at a time. Failures raise rdbms::Error; destruction never raises.
#pragma once

#include "rdbms/DBType.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace rdbms {

class DBCHandle;

class SQLWEAVE_EXPORT ENVHandle {
 public:
  // A new ODBC 3 environment.
  ENVHandle(bool forcePrepareOnExec, StrBinding_t stringBinding);
  ENVHandle(const ENVHandle& other);
  ENVHandle& operator=(const ENVHandle& other);
  ~ENVHandle();

  SQLHENV henv() const;
  bool forcePrepareOnExec() const;
  StrBinding_t getStringsBindingType() const;
  // A new connection made with `connectionString`.
  DBCHandle dbcHandle(const std::string& connectionString) const;
  // A new connection to the configured data source `dataSource`, the user name and password
  // passed as they are (a connection string's values may be trimmed by the driver); `catalog`,
  // when not empty, is the database to use.
  DBCHandle dbcHandle(const std::string& dataSource, const std::string& user,
                      const std::string& password, const std::string& catalog) const;

  class ENVHandleImp;

 private:
  CountedRef<ENVHandleImp> ref_;
};

class STMTHandle;

class SQLWEAVE_EXPORT DBCHandle {
 public:
  // Connects without prompting; failures carry the server's diagnostics (08001: code 1001).
  DBCHandle(const ENVHandle& env, const std::string& connectionString);
  DBCHandle(const ENVHandle& env, const std::string& dataSource, const std::string& user,
            const std::string& password, const std::string& catalog);
  DBCHandle(const DBCHandle& other);
  DBCHandle& operator=(const DBCHandle& other);
  ~DBCHandle();

  SQLHDBC hdbc() const;
  bool forcePrepareOnExec() const;
  StrBinding_t getStringsBindingType() const;
  void commit();
  void rollback();
  void setAutoCommit(bool on);
  STMTHandle stmtHandle(const std::string& sql) const;

  class DBCHandleImp;

 private:
  CountedRef<DBCHandleImp> ref_;
};

class SQLWEAVE_EXPORT STMTHandle {
 public:
  // A new statement on `dbc`; `sql` may be empty and given to prepare later.
  STMTHandle(const DBCHandle& dbc, const std::string& sql);
  STMTHandle(const STMTHandle& other);
  STMTHandle& operator=(const STMTHandle& other);
  ~STMTHandle();

  SQLHSTMT hstmt() const;
  // Rows touched by the last execution; -1 while unknown, 0 when it found nothing.
  SQLLEN affectedRows() const;
  bool isPrepared() const;
  bool needPrepare() const;
  DBCHandle dbcHandle() const;
  // True when another handle shares this statement.
  bool isShared() const;

  // An empty text keeps the current one.
  void prepare(const std::string& sql);
  void execute();
  void directExecute();
  // True when a row came; its values stand in the bound buffers.
  bool fetch();
  void discardResults();
  bool moreResults();
  short columnsInResultSet();
  // The buffers stay bound by address: callers keep them (and their values) alive and set
  // their values before each execution.
  void setInputParameters(const std::list<base_buffer>& parameters);
  // True when exactly these buffers (the same values, not equal ones) are bound, in order.
  bool hasInputParameters(const std::list<base_buffer>& parameters) const;
  // Binds the buffers' own memory, one row per fetch (a rowset in use ends).
  void bindOutputBuffers(std::vector<base_buffer>& buffers);

  // Rowsets: each fetch reads up to `rows` rows into arrays of the statement's own, one per
  // column, each element as large as the buffer's bound block (so a value is cut where the
  // buffer would cut it). Only for buffers bound in full (none read with SQLGetData).
  void bindRowset(const std::vector<base_buffer>& buffers, SQLULEN rows);
  bool inRowset() const;
  // Fetches the next rowset: the rows that came (0 at the end). A failure of the whole fetch
  // raises; one row's failure shows only in its status.
  SQLULEN fetchRowset();
  // Where the rowset's values stand, valid until the next bindRowset: each row's status, and
  // per column its elements (`size` bytes apart) and their length indicators.
  struct RowsetColumn {
    const unsigned char* values;
    SQLLEN size;
    const SQLLEN* indicators;
  };
  const SQLUSMALLINT* rowStatuses() const;
  RowsetColumn rowsetColumn(std::size_t column) const;
  // Ends the rowset and reads row `number` (from 1) of the result again, alone, into the
  // buffers' own memory, as fetch does (so a value that fails raises as it does there); the
  // fetches that follow read on from the row after it, one row each. True when the row came.
  bool fetchRowAlone(std::vector<base_buffer>& buffers, SQLLEN number);
  // Ends a rowset in use: one row per fetch into the buffers' own memory again.
  void endRowset(std::vector<base_buffer>& buffers);

  // Releases the result columns' bindings; never raises.
  void unbindColumns() noexcept;
  // An empty vector receives one new buffer per result column; a non-empty one must have one
  // buffer per column, and those still on the default binding of expression nodes are
  // replaced by new ones sized from the description.
  void checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers);
  // Empty arguments reach the driver as null pointers.
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column);
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                      const std::string& table);

  class STMTHandleImp;

 private:
  CountedRef<STMTHandleImp> ref_;
};

}  // namespace rdbms
