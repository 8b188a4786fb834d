// The cursor body of ODBC drivers. Where the driver holds a statement's whole result on the
// client once it has run (resultHeldByDriver), query and text cursors read it row by row in
// Fetch straight into the output buffers: the connection stays free for other statements,
// commits included, while a cursor is part read. Elsewhere they read the whole result during
// execute into one growable block (the row storage) and replay it row by row in Fetch.
// Catalogue cursors (sqlColumns, sqlPrimaryKeys) fetch row by row from the driver.
//
// Row storage: values one after the other, each a type byte (bit 0x80: NULL, nothing
// follows), then by type: strings and binaries a 32-bit length and the bytes, doubles 8
// bytes, integers 4, big integers and timestamps 8, in the machine's byte order. The block
// doubles up to 4 MiB, then grows in 4 MiB steps, and is kept between executions.
//
// Used by one thread at a time. Failures raise rdbms::Error.
#pragma once

#include "rdbms/driver/ASCursorImp.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/sqlweave_export.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace rdbms {

class ODBCSessionImp;
class buffer_base_imp;

struct SQLWEAVE_EXPORT RowStorage {
  RowStorage() = default;
  RowStorage(const RowStorage&) = delete;
  RowStorage& operator=(const RowStorage&) = delete;
  ~RowStorage();

  // Makes room for a total of `newLength` bytes and records it as the length.
  void grow(std::size_t newLength);
  // Length 0, position at the start; the block is kept.
  void empty();
  // The capacity the growth rule gives for `newLength` bytes over `current` bytes.
  static std::size_t nextCapacity(std::size_t current, std::size_t newLength);

  std::size_t capacity = 0;
  std::size_t length = 0;
  unsigned char* start = nullptr;
  unsigned char* position = nullptr;
};

class SQLWEAVE_EXPORT ODBCCursorImp : public ASCursorImp {
 public:
  using PrinterFactory = std::shared_ptr<ODBCExpressionPrintingVisitorFactoryBase>;

  // A query cursor.
  ODBCCursorImp(ODBCSessionImp& session, PrinterFactory printerFactory);
  // A text cursor: prepared at once with `parameters` bound (kept alive by the cursor). With
  // ForcePrepareOnExec it prepares the same text again before each execution.
  ODBCCursorImp(ODBCSessionImp& session, const std::string& sql,
                const std::list<base_buffer>& parameters, PrinterFactory printerFactory);
  ~ODBCCursorImp() override;

  void execute(ASCursor::FetchType type) override;
  int Fetch() override;
  void close() override;
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column) override;
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                      const std::string& table) override;
  void toStream(std::ostream& out, std::list<base_buffer>& parameters) const override;

  // Rows the last execution put in the row storage (0 when Fetch reads from the driver).
  std::uint32_t fetchedRows() const { return fetched_; }
  // True when Fetch reads the current result straight from the driver.
  bool readsFromDriver() const { return executed_ && !useStorage_; }
  const RowStorage& storage() const { return storage_; }
  const STMTHandle& statement() const { return stmt_; }

 protected:
  virtual void customPrepare() {}
  // True when the driver keeps a statement's whole result on the client once it has run, so
  // that FETCH_ALL may leave the rows there and read them one by one: another statement, a
  // commit or a rollback on the connection leaves a part-read result as it was.
  virtual bool resultHeldByDriver() const { return false; }
  virtual std::vector<base_buffer>& getCustomBuffers() { return outputs; }

 private:
  void prepare();
  std::vector<base_buffer>& getActualBuffers();
  void serializeBuffer(const base_buffer& buffer);
  void deserializeBuffer(base_buffer& buffer);
  void write(const void* data, std::size_t n);
  // Room for `n` more bytes at the position, which moves past them.
  unsigned char* reserve(std::size_t n);
  void read(void* data, std::size_t n);
  void skip(std::size_t n);
  void readNumber(base_buffer& buffer, DBType type, std::size_t n);
  void logRow();
  // Where each output buffer's value is found, for the common kinds.
  struct Slot {
    enum Kind : unsigned char { kOther, kInteger, kBigint, kDouble, kText };
    buffer_base_imp* body;
    SQLLEN* indicator;
    void* data;
    SQLLEN room;
    Kind kind;
    // The column in the rowset, when one is read.
    STMTHandle::RowsetColumn rowset;
  };
  void makeSlots(std::vector<base_buffer>& buffers);
  void storeRow(std::vector<base_buffer>& buffers);
  // A row with a value of another kind (or text longer than its column), value by value.
  void storeRowByParts(std::vector<base_buffer>& buffers);
  void loadRow(std::vector<base_buffer>& buffers);
  // Rebuilds each output buffer's value from the row the driver just wrote into the bound
  // memory: numbers stand there already, narrow text is taken without a virtual call.
  void takeFetchedRow(std::vector<base_buffer>& buffers);
  // Reads the driver's result a rowset at a time when every column is a number or narrow
  // text bound in full.
  void startRowset(std::vector<base_buffer>& buffers);
  // The next row of the rowset (fetching the next rowset when this one is read) into the
  // buffers; false at the end. A row the driver marks as failed or warned about is read again
  // alone, so that it fails (or warns) as a row fetched alone does; the result is then read
  // row by row.
  bool fetchFromRowset(std::vector<base_buffer>& buffers);

  RowStorage storage_;
  std::uint32_t fetched_ = 0;
  STMTHandle stmt_;
  bool executed_ = false;
  bool useStorage_ = true;
  // Rows Fetch read from the driver since the execution, for the log.
  std::uint64_t readRows_ = 0;
  // A kept statement may describe its columns only once it has run again.
  bool bindAfterExecute_ = false;
  PrinterFactory printerFactory_;
  // Text cursors keep their parameters bound by address.
  std::list<base_buffer> parameters_;
  // A text cursor prepares its own text again (ForcePrepareOnExec), never its empty project.
  bool textCursor_ = false;
  std::vector<Slot> slots_;
  // The rowset read from the driver: rows in it, the next one to take, the result's number
  // (from 1) of its first row.
  SQLULEN rowsetRows_ = 0;
  SQLULEN rowsetNext_ = 0;
  SQLLEN rowsetFirst_ = 1;
};

}  // namespace rdbms
