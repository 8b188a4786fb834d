/*
 * Runs a query on an ODBC statement and puts its rows, one per Fetch, into the column buffers.
 * execute prepares and binds when needed, then either leaves the rows with the driver, to be read
 * singly or in rowsets, or copies them into one growing block of bytes; useStorage_ tells Fetch
 * which source to read. A stored value is one type byte, followed by its data unless it is NULL,
 * with a length first for text and binary. Slots remember the bound memory of common column kinds,
 * so that their values can be copied without going through the buffer objects.
 */
#include "rdbms/odbc/ODBCCursor.h"

#include "rdbms/ASExpression.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBBlob.h"
#include "rdbms/Errors.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/odbc/ODBCSession.h"
#include "rdbms/values/PlainTextBuffer.h"
#include "rdbms/values/StringBufferBase.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rdbms {

namespace {

// Up to this capacity the row block doubles; beyond it the block grows in whole steps of this
// size.
constexpr std::size_t kGrowthStep = 4194304;  // 4 MiB
// Rows one fetch reads from a driver that holds the result, at most, and the most memory their
// arrays take (wide text columns read fewer rows at a time, or one).
constexpr SQLULEN kRowsetRows = 64;
constexpr std::size_t kRowsetBytes = 1048576;  // 1 MiB
// Set in a stored value's type byte to mark NULL, so type codes must stay below 0x80.
constexpr unsigned char kNullBit = 0x80;
// storeRow and loadRow copy doubles with the size of a long long; this assertion is what makes
// that right.
static_assert(sizeof(double) == sizeof(long long), "numbers are stored in 4 or 8 bytes");

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
RowStorage::~RowStorage() { std::free(start); }

// The current capacity picks the rule. From capacity 0 a need of 1000 bytes gives 2000. From
// 5000000 a need of 5000001 gives (1 + 1) * 4194304 = 8388608. The result exceeds any need above
// zero.
std::size_t RowStorage::nextCapacity(std::size_t current, std::size_t newLength) {
  if (current <= kGrowthStep) return newLength * 2;
  return (newLength / kGrowthStep + 1) * kGrowthStep;
}

void RowStorage::grow(std::size_t newLength) {
  // The length is set even if no memory has to be added, as it marks the end of the stored bytes
  // and not the size of the block.
  length = newLength;
  if (newLength <= capacity) return;
  const std::size_t newCapacity = nextCapacity(capacity, newLength);
  // realloc may move the block, so the position is kept as an offset and turned back into a
  // pointer afterwards.
  const std::size_t offset = start == nullptr ? 0 : static_cast<std::size_t>(position - start);
  void* block = std::realloc(start, newCapacity);
  // A failed realloc leaves the old block allocated. start still points to it, so the destructor
  // can free it.
  if (block == nullptr) {
    const int saved = errno;
    raiseError(kErrorGeneric, std::string("malloc()/realloc() failed: ") + std::strerror(saved) +
                                  ". Requested block size: " + std::to_string(newCapacity));
  }
  start = static_cast<unsigned char*>(block);
  capacity = newCapacity;
  position = start + offset;
}

// Drops the rows but keeps the block and its capacity for the next result.
void RowStorage::empty() {
  length = 0;
  position = start;
}

// ---------------------------------------------------------------------------------------------
ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, PrinterFactory printerFactory)
    : ASCursorImp(ASSession(session)),
      stmt_(session.dbcHandle(), std::string()),
      printerFactory_(std::move(printerFactory)) {}

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, const std::string& sql,
                             const std::list<base_buffer>& parameters,
                             PrinterFactory printerFactory)
    : ASCursorImp(ASSession(session)),
      // A text prepared earlier on the connection, by a cursor that is gone, is not sent
      // again (and no statement handle is made for nothing).
      stmt_(session.keepsStatements() ? session.keptStatement(sql, true)
                                      : STMTHandle(session.dbcHandle(), sql)),
      printerFactory_(std::move(printerFactory)),
      parameters_(parameters),
      textCursor_(true) {
  if (!session.keepsStatements()) stmt_.prepare(sql);
  stmt_.setInputParameters(parameters_);
  project.onExecute();
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
  // Some statements describe no columns until they have run. In that case execute checks and binds
  // the buffers after the first run.
  bindAfterExecute_ = outputs.empty();
}

ODBCCursorImp::~ODBCCursorImp() {
  // A kept statement is bound again by its next cursor; until then it reads one row a fetch.
  if (stmt_.inRowset()) stmt_.unbindColumns();
}

// The answer follows useStorage_, so it can change when execute, Fetch or close switches the
// source.
std::vector<base_buffer>& ODBCCursorImp::getActualBuffers() {
  return useStorage_ ? getCustomBuffers() : outputs;
}

// Rebuilds everything from the project: output buffers in select-list order, then customPrepare,
// then the text and its parameters. Both come from the same printing run, so they belong together.
// The parameters are set last, on whichever statement was chosen for the text.
void ODBCCursorImp::prepare() {
  outputs.clear();
  for (const ASExpression& item : project.getSelectList()) outputs.push_back(item.getBinding());
  customPrepare();
  std::ostringstream text;
  std::list<base_buffer> parameters;
  toStream(text, parameters);
  parameters_ = parameters;
  auto& odbc = static_cast<ODBCSessionImp&>(*session.body());
  if (odbc.keepsStatements()) {
    // The same query built again prints the same text: its statement is prepared already.
    stmt_ = odbc.keptStatement(text.str(), true);
  } else {
    stmt_.prepare(text.str());
  }
  stmt_.setInputParameters(parameters_);
}

void ODBCCursorImp::toStream(std::ostream& out, std::list<base_buffer>& parameters) const {
  ODBCExpressionPrintingVisitor::GroupByList groupBy;
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer =
      printerFactory_->createVisitor(out, parameters, groupBy);
  // Two or more selectors are printed as a union; otherwise the project is printed as a plain
  // select.
  if (unionProject.getSelectors().size() > 1) {
    const ASExpression node(*new UnionSelectorExpressionImp(unionProject));
    node.visit(*printer);
  } else {
    const ASExpression node(*new SelectorExpressionImp(project));
    node.visit(*printer);
  }
}

// FETCH_EACH leaves the rows with the statement, as does FETCH_ALL when the driver already holds
// the result. Otherwise FETCH_ALL copies the rows into storage, while FETCH_FIRST reads one row
// into the buffers and stops.
void ODBCCursorImp::execute(ASCursor::FetchType type) {
  // Running again first discards the previous result, along with its stored rows and counters.
  if (executed_) close();
  if (stmt_.inRowset()) stmt_.endRowset(outputs);
  bool prepared = false;
  if (textCursor_ && stmt_.needPrepare()) {
    stmt_.prepare(std::string());
    stmt_.setInputParameters(parameters_);
    prepared = true;
  } else if (!textCursor_ && (project.isChanged() || stmt_.needPrepare())) {
    // A changed project means another text, so the query is printed and prepared again; an
    // unchanged one reuses the prepared statement.
    prepare();
    prepared = true;
  }
  stmt_.execute();
  // Counts as freshly prepared, so that the columns now known are bound below. The flag is cleared
  // because later runs keep that binding.
  if (bindAfterExecute_) {
    prepared = true;
    bindAfterExecute_ = false;
  }
  const bool hasColumns = stmt_.columnsInResultSet() > 0;
  executed_ = true;
  project.onExecute();
  std::vector<base_buffer>& buffers = getActualBuffers();
  if (prepared) {
    stmt_.checkOrUpdateOutputBuffers(buffers);
    stmt_.bindOutputBuffers(buffers);
  }
  storage_.empty();
  fetched_ = 0;
  readRows_ = 0;
  if (type == ASCursor::FETCH_EACH ||
      (type == ASCursor::FETCH_ALL && hasColumns && resultHeldByDriver())) {
    // Fetch reads the rows one by one from the statement.
    useStorage_ = !hasColumns;
    // With no columns useStorage_ is true and the storage is empty, so Fetch returns 0 without
    // asking the statement for rows it cannot have. Rowsets are for FETCH_ALL only; FETCH_EACH
    // keeps reading one row at a time.
    if (hasColumns) makeSlots(buffers);
    if (hasColumns && type == ASCursor::FETCH_ALL) startRowset(buffers);
    return;
  }
  if (hasColumns) {
    if (type == ASCursor::FETCH_ALL) makeSlots(buffers);
    while (stmt_.fetch()) {
      if (type == ASCursor::FETCH_ALL && fetched_ > 0) {
        // Later rows are only stored: Fetch puts each back into the buffers in turn.
        storeRow(buffers);
      } else {
        // With FETCH_ALL the first row goes both into the buffers and into storage. If it stays
        // the only row, Fetch uses the buffers as they are; if a second one arrives, it overwrites
        // the bound memory and the stored copy is needed.
        for (base_buffer& buffer : buffers) {
          buffer.syncValues(true);
          if (type == ASCursor::FETCH_ALL) serializeBuffer(buffer);
        }
      }
      ++fetched_;
      if (type == ASCursor::FETCH_FIRST) break;
    }
  }
  // Two or more rows are read back from the start. For a single row the position stays at the end,
  // so the Fetch after the one that reports it finds nothing left and returns 0.
  if (fetched_ > 1) storage_.position = storage_.start;
  logger.info() << "Rows fetched: " << fetched_
                << ", internal storage capacity: " << storage_.capacity << " bytes.";
}

// Returns 1 with a row in the buffers, or 0 at the end. A cursor not yet executed is run here with
// FETCH_ALL.
int ODBCCursorImp::Fetch() {
  if (!executed_) execute(ASCursor::FETCH_ALL);
  // The only row is in the buffers already; clearing the count keeps it from being reported twice.
  if (useStorage_ && fetched_ == 1) {
    fetched_ = 0;
    logRow();
    return 1;
  }
  std::vector<base_buffer>& buffers = getActualBuffers();
  // The position is null while no block has ever been allocated, which means no rows.
  const bool row = useStorage_ ? storage_.position != nullptr &&
                                     storage_.position < storage_.start + storage_.length
                   : stmt_.inRowset() ? fetchFromRowset(buffers)
                                      : stmt_.fetch();
  if (!row) {
    logger.debug() << "Fetch [" << pointerText(stmt_.hstmt()) << "]: End of fetch.";
    if (!useStorage_) logger.info() << "Rows fetched: " << readRows_ << ", read row by row.";
    stmt_.discardResults();
    stmt_.endRowset(outputs);
    storage_.empty();
    // The result is gone: further calls answer from the (empty) storage.
    useStorage_ = true;
    // executed_ stays true, so another Fetch answers 0 again and does not run the query a second
    // time.
    return 0;
  }
  if (useStorage_) {
    loadRow(buffers);
  } else {
    takeFetchedRow(buffers);
    ++readRows_;
  }
  logRow();
  return 1;
}

void ODBCCursorImp::logRow() {
  // Formatting each value of each row is costly, so it is done only when the log takes debug
  // entries.
  if (!logger.isLogged(Platform::Logger::Debug)) return;
  std::ostringstream values;
  bool first = true;
  for (const base_buffer& buffer : getActualBuffers()) {
    if (!first) values << ", ";
    first = false;
    values << buffer;
  }
  logger.debug() << "Fetch [" << pointerText(stmt_.hstmt()) << "]: " << values.str();
}

// Ends the result but leaves the statement prepared and the storage block allocated, which makes
// the next execute cheaper.
void ODBCCursorImp::close() {
  stmt_.discardResults();
  stmt_.endRowset(outputs);
  executed_ = false;
  useStorage_ = true;
  fetched_ = 0;
  storage_.empty();
}

void ODBCCursorImp::takeFetchedRow(std::vector<base_buffer>& buffers) {
  const std::size_t count = buffers.size();
  // The slots do not describe these buffers, for example after a catalog call has cleared them, so
  // each buffer takes its own value.
  if (slots_.size() != count) {
    for (base_buffer& buffer : buffers) buffer.syncValues(true);
    return;
  }
  const Slot* slot = slots_.data();
  for (std::size_t column = 0; column < count; ++column, ++slot) {
    base_buffer& buffer = buffers[column];
    // The buffer has been given another body since makeSlots ran; the slot's pointers belong to
    // the old one and must not be used.
    if (slot->body != buffer.body()) {
      buffer.syncValues(true);
      continue;
    }
    switch (slot->kind) {
      case Slot::kInteger:
      case Slot::kBigint:
      case Slot::kDouble:
        // The driver wrote the value and its indicator into the bound memory.
        break;
      case Slot::kText:
        static_cast<PlainTextBuffer*>(slot->body)->takeFetchedText();
        break;
      default:
        buffer.syncValues(true);
        break;
    }
  }
}

// Switches to reading several rows per fetch, or returns with single-row reading unchanged. One
// column of kind kOther is enough to rule rowsets out, since fetchFromRowset copies only the
// direct kinds.
void ODBCCursorImp::startRowset(std::vector<base_buffer>& buffers) {
  if (slots_.size() != buffers.size()) return;
  std::size_t rowBytes = 0;
  for (std::size_t column = 0; column < slots_.size(); ++column) {
    if (slots_[column].kind == Slot::kOther) return;
    rowBytes += sizeof(SQLLEN) + static_cast<std::size_t>(buffers[column].bufferSize());
  }
  // A row of 1000 bytes would allow 1047 rows and is capped at 64; one of 100000 bytes gives 10;
  // one of 600000 gives 1, which is not worth a rowset. Adding 1 avoids a division by zero.
  const SQLULEN rows = std::min<SQLULEN>(kRowsetRows, kRowsetBytes / (rowBytes + 1));
  if (rows < 2) return;
  stmt_.bindRowset(buffers, rows);
  for (std::size_t column = 0; column < slots_.size(); ++column) {
    slots_[column].rowset = stmt_.rowsetColumn(column);
  }
  // Equal counters mean the rowset is used up, so the first call of fetchFromRowset reads one. Row
  // numbers start at 1.
  rowsetRows_ = 0;
  rowsetNext_ = 0;
  rowsetFirst_ = 1;
}

bool ODBCCursorImp::fetchFromRowset(std::vector<base_buffer>& buffers) {
  if (rowsetNext_ == rowsetRows_) {
    // Moves on by the size of the rowset just used: 1 + 0 before the first read, then 65 after a
    // full rowset of 64.
    rowsetFirst_ += static_cast<SQLLEN>(rowsetRows_);
    rowsetNext_ = 0;
    // Cleared before the read: if fetchRowset raises, no old rows can be handed out and the next
    // call does not advance rowsetFirst_ again.
    rowsetRows_ = 0;
    rowsetRows_ = stmt_.fetchRowset();
    if (rowsetRows_ == 0) return false;
  }
  const SQLULEN row = rowsetNext_++;
  // Rows that succeeded with a warning take this way too. The row is named by its number in the
  // whole result: with rowsetFirst_ at 65, index 2 is row 67.
  if (stmt_.rowStatuses()[row] != SQL_ROW_SUCCESS) {
    // The driver gives no diagnostics for one row of a rowset: the row is read alone.
    const SQLLEN number = rowsetFirst_ + static_cast<SQLLEN>(row);
    rowsetNext_ = rowsetRows_;
    return stmt_.fetchRowAlone(buffers, number);
  }
  // Copies the row from the rowset arrays into the memory bound for single rows, so takeFetchedRow
  // finds it as if one row had been fetched.
  for (const Slot& slot : slots_) {
    const SQLLEN indicator = slot.rowset.indicators[row];
    // Elements lie one after another at a fixed size: with 41 bytes each, row 3 starts at byte
    // 123.
    const unsigned char* value = slot.rowset.values + slot.rowset.size * static_cast<SQLLEN>(row);
    *slot.indicator = indicator;
    // The indicator, already copied, is all that NULL needs; the old bytes in the data memory then
    // carry no meaning.
    if (indicator == SQL_NULL_DATA) continue;
    switch (slot.kind) {
      case Slot::kInteger:
        std::memcpy(slot.data, value, sizeof(SQLINTEGER));
        break;
      case Slot::kBigint:
        std::memcpy(slot.data, value, sizeof(SQLBIGINT));
        break;
      case Slot::kDouble:
        std::memcpy(slot.data, value, sizeof(SQLDOUBLE));
        break;
      default: {
        // The text and its terminator as the driver wrote them into the element, which is as
        // large as the buffer's bound block.
        const SQLLEN room = slot.rowset.size;
        // With room for 11 bytes, an indicator of 5 copies 6, terminator included. An indicator of
        // 25, meaning cut text, or a negative one for an unknown length copies all 11.
        const SQLLEN bytes = indicator >= 0 && indicator < room ? indicator + 1 : room;
        std::memcpy(slot.data, value, static_cast<std::size_t>(bytes));
        break;
      }
    }
  }
  return true;
}

// The columns of a catalog result come from the driver, so the old outputs are cleared and filled
// anew. Clearing the slots makes takeFetchedRow use the buffers. Setting executed_ stops Fetch
// from running the query, and with useStorage_ false it reads from the statement.
void ODBCCursorImp::sqlColumns(const std::string& catalog, const std::string& schema,
                               const std::string& table, const std::string& column) {
  outputs.clear();
  slots_.clear();
  stmt_.sqlColumns(catalog, schema, table, column);
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
  executed_ = true;
  useStorage_ = false;
}

// Works like sqlColumns: the rows are read with Fetch straight from the statement.
void ODBCCursorImp::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                                   const std::string& table) {
  outputs.clear();
  slots_.clear();
  stmt_.sqlPrimaryKeys(catalog, schema, table);
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
  executed_ = true;
  useStorage_ = false;
}

// ---------------------------------------------------------------------------------------------
// The common column kinds are stored and loaded straight from the bound memory: numbers and
// narrow text keep their bound address for the life of the buffer, and the driver's length
// indicator tells NULL and the text's length. Every other kind goes through its buffer.

void ODBCCursorImp::makeSlots(std::vector<base_buffer>& buffers) {
  // One slot per buffer, in the same order, as the other methods match them by index. Slots hold
  // raw pointers into the buffers and so must be made again when the buffers change.
  slots_.clear();
  for (base_buffer& buffer : buffers) {
    Slot slot;
    slot.body = buffer.body();
    slot.indicator = buffer.getStrLen_or_IndPtr();
    slot.data = buffer.getDataPtr();
    slot.room = 0;
    slot.rowset = {nullptr, 0, nullptr};
    const DBType type = buffer.getRDBMSType();
    const SQLSMALLINT cType = buffer.sqlValueType();
    // Tested before the types: a buffer that still needs its data fetched does not have the whole
    // value in bound memory, whatever its type.
    if (buffer.getDataNeeded()) {
      slot.kind = Slot::kOther;
    } else if (type == DBT_INTEGER && cType == SQL_C_SLONG) {
      slot.kind = Slot::kInteger;
    } else if (type == DBT_BIGINT && cType == SQL_C_SBIGINT) {
      slot.kind = Slot::kBigint;
    } else if (type == DBT_DOUBLE && cType == SQL_C_DOUBLE) {
      slot.kind = Slot::kDouble;
    } else if (type == DBT_VARCHAR && cType == SQL_C_CHAR &&
               static_cast<const StringBufferBase*>(slot.body)->boundForm() ==
                   StringBufferBase::BoundForm::kUtf8) {
      slot.kind = Slot::kText;
      // Text of at most as many bytes as the buffer holds characters fits for sure; longer
      // text is measured by the buffer itself.
      slot.room = static_cast<SQLLEN>(buffer.columnSize());
    } else {
      slot.kind = Slot::kOther;
    }
    slots_.push_back(slot);
  }
}

// A first pass adds up the row's size and checks that each value can be copied directly; a second
// pass writes. An integer 7, the text "abc" and a NULL take 5 + 8 + 1 = 14 bytes. Nothing is
// written before the check is done, so storeRowByParts can start the row cleanly.
void ODBCCursorImp::storeRow(std::vector<base_buffer>& buffers) {
  // The usual row: every value a number or text that fits, read straight from the bound
  // memory. Its size is known from the indicators, so the block grows at most once and each
  // value is copied once, with no check between.
  std::size_t size = 0;
  bool direct = slots_.size() == buffers.size();
  for (std::size_t column = 0; direct && column < slots_.size(); ++column) {
    const Slot& slot = slots_[column];
    const SQLLEN indicator = *slot.indicator;
    if (indicator == SQL_NULL_DATA) {
      size += 1;
      continue;
    }
    switch (slot.kind) {
      case Slot::kInteger:
        size += 1 + sizeof(int);
        break;
      case Slot::kBigint:
      case Slot::kDouble:
        size += 1 + sizeof(long long);
        break;
      case Slot::kText:
        // The size added for such a length is meaningless but unused, because clearing direct ends
        // the loop and skips the copy.
        if (indicator < 0 || indicator > slot.room) direct = false;
        size += 1 + sizeof(std::uint32_t) + static_cast<std::size_t>(indicator);
        break;
      default:
        direct = false;
        break;
    }
  }
  if (direct) {
    // After this call the block cannot move until the row is written, so out may run through it
    // freely.
    unsigned char* out = reserve(size);
    for (const Slot& slot : slots_) {
      const SQLLEN indicator = *slot.indicator;
      const unsigned char code = slot.kind == Slot::kInteger  ? DBT_INTEGER
                                 : slot.kind == Slot::kBigint ? DBT_BIGINT
                                 : slot.kind == Slot::kDouble ? DBT_DOUBLE
                                                              : DBT_VARCHAR;
      if (indicator == SQL_NULL_DATA) {
        *out++ = code | kNullBit;
        continue;
      }
      *out++ = code;
      if (slot.kind == Slot::kInteger) {
        std::memcpy(out, slot.data, sizeof(int));
        out += sizeof(int);
      } else if (slot.kind != Slot::kText) {
        // Serves bigint and double alike, as both take the same number of bytes.
        std::memcpy(out, slot.data, sizeof(long long));
        out += sizeof(long long);
      } else {
        const auto length = static_cast<std::uint32_t>(indicator);
        std::memcpy(out, &length, sizeof length);
        out += sizeof length;
        if (length != 0) std::memcpy(out, slot.data, length);
        out += length;
      }
    }
    return;
  }
  storeRowByParts(buffers);
}

// Writes the same layout as storeRow, so loadRow does not care which of them stored a row. Columns
// that can be copied directly still are; the rest are synchronised and serialised by their
// buffers.
void ODBCCursorImp::storeRowByParts(std::vector<base_buffer>& buffers) {
  std::size_t column = 0;
  for (base_buffer& buffer : buffers) {
    const Slot& slot = slots_[column++];
    const SQLLEN indicator = *slot.indicator;
    unsigned char code = 0;
    switch (slot.kind) {
      case Slot::kInteger:
        code = DBT_INTEGER;
        break;
      case Slot::kBigint:
        code = DBT_BIGINT;
        break;
      case Slot::kDouble:
        code = DBT_DOUBLE;
        break;
      case Slot::kText:
        // Longer, cut or unknown lengths take the buffer's own way, which checks them.
        if (indicator != SQL_NULL_DATA && (indicator < 0 || indicator > slot.room)) {
          // The buffer must take over the fetched value first, because serializeBuffer reads the
          // text from the buffer object.
          buffer.syncValues(true);
          serializeBuffer(buffer);
          continue;
        }
        code = DBT_VARCHAR;
        break;
      default:
        buffer.syncValues(true);
        serializeBuffer(buffer);
        continue;
    }
    // Each part is reserved on its own, as the general writer does, so the block grows by
    // the same steps whichever way a value is stored.
    if (indicator == SQL_NULL_DATA) {
      *reserve(1) = code | kNullBit;
      continue;
    }
    *reserve(1) = code;
    switch (slot.kind) {
      case Slot::kInteger:
        std::memcpy(reserve(sizeof(int)), slot.data, sizeof(int));
        break;
      case Slot::kBigint:
      case Slot::kDouble:
        std::memcpy(reserve(sizeof(long long)), slot.data, sizeof(long long));
        break;
      default: {
        const auto length = static_cast<std::uint32_t>(indicator);
        std::memcpy(reserve(sizeof length), &length, sizeof length);
        if (length != 0) std::memcpy(reserve(length), slot.data, length);
        break;
      }
    }
  }
}

// Takes the values in the order they were stored and moves the position past each one, so the
// buffers must come in the same column order as when storing.
void ODBCCursorImp::loadRow(std::vector<base_buffer>& buffers) {
  std::size_t column = 0;
  for (base_buffer& buffer : buffers) {
    const Slot* slot = column < slots_.size() ? &slots_[column] : nullptr;
    ++column;
    const std::size_t left =
        storage_.length - static_cast<std::size_t>(storage_.position - storage_.start);
    // With no bytes left, deserializeBuffer is called as well: its first read raises the error for
    // corrupted storage.
    if (slot == nullptr || slot->body != buffer.body() || left == 0) {
      deserializeBuffer(buffer);
      continue;
    }
    // Only looked at, not consumed, since deserializeBuffer reads the type byte itself. A NULL has
    // its top bit set, matches none of the codes below and so goes there too.
    const unsigned char code = *storage_.position;
    std::size_t size = 0;
    if (slot->kind == Slot::kText && code == DBT_VARCHAR) {
      std::uint32_t length = 0;
      if (left < 1 + sizeof length) raiseError(kErrorGeneric, "Row storage is corrupted.");
      std::memcpy(&length, storage_.position + 1, sizeof length);
      // Subtracting from what is left cannot overflow, as the line above has made sure of the
      // header. With 8 bytes left and a length of 3, 8 - 1 - 4 = 3 is just enough.
      if (left - 1 - sizeof length < length) raiseError(kErrorGeneric, "Row storage is corrupted.");
      const char* text = reinterpret_cast<const char*>(storage_.position + 1 + sizeof length);
      // The text pointer stays valid after this, because loading never grows the block.
      storage_.position += 1 + sizeof length + length;
      static_cast<StringBufferBase*>(slot->body)->assignText(text, length);
      continue;
    }
    if (slot->kind == Slot::kInteger && code == DBT_INTEGER) {
      size = sizeof(int);
    } else if (slot->kind == Slot::kBigint && code == DBT_BIGINT) {
      size = sizeof(long long);
    } else if (slot->kind == Slot::kDouble && code == DBT_DOUBLE) {
      size = sizeof(double);
    } else {
      deserializeBuffer(buffer);
      continue;
    }
    if (left < 1 + size) raiseError(kErrorGeneric, "Row storage is corrupted.");
    if (size == sizeof(int)) {
      std::memcpy(slot->data, storage_.position + 1, sizeof(int));
    } else {
      std::memcpy(slot->data, storage_.position + 1, sizeof(long long));
    }
    storage_.position += 1 + size;
    // Not NULL, length not recorded: what assigning a number leaves.
    *slot->indicator = SQL_NO_TOTAL;
  }
}

// Claims the next n bytes and moves the position past them; the caller must fill them. The pointer
// holds only until the next growth, which may move the block.
unsigned char* ODBCCursorImp::reserve(std::size_t n) {
  unsigned char* out = storage_.position;
  const std::size_t end = static_cast<std::size_t>(out - storage_.start) + n;
  if (end <= storage_.capacity) {
    storage_.length = end;
  } else {
    storage_.grow(end);
    // grow may have moved the block, so the pointer taken above is out of date.
    out = storage_.position;
  }
  storage_.position = out + n;
  return out;
}

void ODBCCursorImp::write(const void* data, std::size_t n) {
  const std::size_t end = static_cast<std::size_t>(storage_.position - storage_.start) + n;
  if (end <= storage_.capacity) {
    storage_.length = end;
  } else {
    storage_.grow(end);
  }
  std::memcpy(storage_.position, data, n);
  storage_.position += n;
}

void ODBCCursorImp::read(void* data, std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(storage_.position - storage_.start);
  // Checked against the length and not the capacity, so bytes left over from an earlier result
  // cannot be read as data.
  if (offset + n > storage_.length) raiseError(kErrorGeneric, "Row storage is corrupted.");
  std::memcpy(data, storage_.position, n);
  storage_.position += n;
}

// Steps over bytes that the caller uses in place, with the same bounds check as read.
void ODBCCursorImp::skip(std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(storage_.position - storage_.start);
  if (offset + n > storage_.length) raiseError(kErrorGeneric, "Row storage is corrupted.");
  storage_.position += n;
}

// A number goes straight into the bound memory of a buffer of its own type; the stored
// bytes came from a buffer of that type.
void ODBCCursorImp::readNumber(base_buffer& buffer, DBType type, std::size_t n) {
  if (buffer.getRDBMSType() != type) raiseError(kErrorGeneric, "Incompatible Buffer conversion.");
  read(buffer.getDataPtr(), n);
  // Writing into the bound memory leaves the NULL state as it was; without this a buffer that held
  // NULL in the previous row would stay NULL.
  buffer.body()->setNull(false);
}

// The general writer, for any supported type. The type is checked before the first byte is
// written, so an unsupported one raises without leaving half a value in storage.
void ODBCCursorImp::serializeBuffer(const base_buffer& buffer) {
  const DBType type = buffer.getRDBMSType();
  auto code = static_cast<unsigned char>(type);
  switch (type) {
    case DBT_VARCHAR:
    case DBT_CHAR:
    case DBT_CHAR_ALT:
    case DBT_BINARY_ALT:
    case DBT_BINARY:
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE:
    case DBT_INTEGER:
    case DBT_BIGINT:
    case DBT_TIMESTAMP:
      break;
    default:
      raiseError(kErrorGeneric, "Unsupported database type: " + std::to_string(type));
  }
  if (buffer.IsNull()) {
    // A NULL is its type byte alone; no length or data follows, and the reader expects none.
    code |= kNullBit;
    write(&code, 1);
    return;
  }
  write(&code, 1);
  switch (type) {
    case DBT_VARCHAR:
    case DBT_CHAR:
    case DBT_CHAR_ALT: {
      const auto* text = static_cast<const StringBufferBase*>(buffer.body());
      const std::string& value = text->value();
      const auto length = static_cast<std::uint32_t>(value.size());
      write(&length, sizeof length);
      write(value.data(), value.size());
      break;
    }
    case DBT_BINARY_ALT:
    case DBT_BINARY: {
      const Platform::Types::Binary& value = DBBlob(buffer).value();
      const auto length = static_cast<std::uint32_t>(value.size());
      write(&length, sizeof length);
      write(value.data(), value.size());
      break;
    }
    // Numbers live in the bound memory: copied from there without a typed handle.
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE:
      write(buffer.getDataPtr(), sizeof(double));
      break;
    case DBT_INTEGER:
      write(buffer.getDataPtr(), sizeof(int));
      break;
    case DBT_BIGINT:
      write(buffer.getDataPtr(), sizeof(long long));
      break;
    // Only timestamps get here, as the first switch has refused the types not listed. They are
    // stored as the long long form that Buffer_t gives.
    default: {
      const long long value = Buffer_t<TIMESTAMP_STRUCT, long long>(buffer).value();
      write(&value, sizeof value);
      break;
    }
  }
}

// Counterpart of serializeBuffer: reads the type byte, then the data in the layout that type has.
void ODBCCursorImp::deserializeBuffer(base_buffer& buffer) {
  unsigned char code = 0;
  read(&code, 1);
  // Tested before the switch, because a code with this bit set equals none of the cases.
  if ((code & kNullBit) != 0) {
    buffer.SetNull();
    return;
  }
  switch (code) {
    case DBT_VARCHAR:
    case DBT_CHAR:
    case DBT_CHAR_ALT: {
      std::uint32_t length = 0;
      read(&length, sizeof length);
      // The text is used where it lies, without a copy in between. skip confirms that all of it is
      // within the stored bytes before assignText reads it.
      const unsigned char* text = storage_.position;
      skip(length);
      static_cast<StringBufferBase*>(buffer.body())
          ->assignText(reinterpret_cast<const char*>(text), length);
      break;
    }
    case DBT_BINARY_ALT:
    case DBT_BINARY: {
      std::uint32_t length = 0;
      read(&length, sizeof length);
      Platform::Types::Binary value(length);
      read(value.writablePtr(), length);
      DBBlob blob(buffer);
      blob = value;
      break;
    }
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE:
      // Going through readNumber makes sure the target buffer is of this type before its bound
      // memory is overwritten.
      readNumber(buffer, DBT_DOUBLE, sizeof(double));
      break;
    case DBT_INTEGER:
      readNumber(buffer, DBT_INTEGER, sizeof(int));
      break;
    case DBT_BIGINT:
      readNumber(buffer, DBT_BIGINT, sizeof(long long));
      break;
    case DBT_TIMESTAMP: {
      long long value = 0;
      read(&value, sizeof value);
      Buffer_t<TIMESTAMP_STRUCT, long long> typed(buffer);
      typed = value;
      break;
    }
    default:
      break;
  }
}

}  // namespace rdbms
