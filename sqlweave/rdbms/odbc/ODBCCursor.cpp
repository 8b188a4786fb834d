#include "rdbms/driver/ODBCCursor.h"

#include "rdbms/ASExpression.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBBlob.h"
#include "rdbms/Errors.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/driver/ODBCSession.h"
#include "rdbms/values/StringBufferBase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rdbms {

namespace {

constexpr std::size_t kGrowthStep = 4194304;  // 4 MiB
constexpr unsigned char kNullBit = 0x80;

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
RowStorage::~RowStorage() { std::free(start); }

std::size_t RowStorage::nextCapacity(std::size_t current, std::size_t newLength) {
  if (current <= kGrowthStep) return newLength * 2;
  return (newLength / kGrowthStep + 1) * kGrowthStep;
}

void RowStorage::grow(std::size_t newLength) {
  length = newLength;
  if (newLength <= capacity) return;
  const std::size_t newCapacity = nextCapacity(capacity, newLength);
  const std::size_t offset = start == nullptr ? 0 : static_cast<std::size_t>(position - start);
  void* block = std::realloc(start, newCapacity);
  if (block == nullptr) {
    const int saved = errno;
    raiseError(kErrorGeneric, std::string("malloc()/realloc() failed: ") + std::strerror(saved) +
                                  ". Requested block size: " + std::to_string(newCapacity));
  }
  start = static_cast<unsigned char*>(block);
  capacity = newCapacity;
  position = start + offset;
}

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
      stmt_(session.dbcHandle(), sql),
      printerFactory_(std::move(printerFactory)),
      parameters_(parameters),
      textCursor_(true) {
  stmt_.prepare(sql);
  stmt_.setInputParameters(parameters_);
  project.onExecute();
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
}

ODBCCursorImp::~ODBCCursorImp() = default;

std::vector<base_buffer>& ODBCCursorImp::getActualBuffers() {
  return useStorage_ ? getCustomBuffers() : outputs;
}

void ODBCCursorImp::prepare() {
  outputs.clear();
  for (const ASExpression& item : project.getSelectList()) outputs.push_back(item.getBinding());
  customPrepare();
  std::ostringstream text;
  std::list<base_buffer> parameters;
  toStream(text, parameters);
  parameters_ = parameters;
  stmt_.prepare(text.str());
  stmt_.setInputParameters(parameters_);
}

void ODBCCursorImp::toStream(std::ostream& out, std::list<base_buffer>& parameters) const {
  ODBCExpressionPrintingVisitor::GroupByList groupBy;
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer =
      printerFactory_->createVisitor(out, parameters, groupBy);
  if (unionProject.getSelectors().size() > 1) {
    const ASExpression node(*new UnionSelectorExpressionImp(unionProject));
    node.visit(*printer);
  } else {
    const ASExpression node(*new SelectorExpressionImp(project));
    node.visit(*printer);
  }
}

void ODBCCursorImp::execute(ASCursor::FetchType type) {
  if (executed_) close();
  bool prepared = false;
  if (textCursor_ && stmt_.needPrepare()) {
    stmt_.prepare(std::string());
    stmt_.setInputParameters(parameters_);
    prepared = true;
  } else if (!textCursor_ && (project.isChanged() || stmt_.needPrepare())) {
    prepare();
    prepared = true;
  }
  stmt_.execute();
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
  if (hasColumns) {
    while (stmt_.fetch()) {
      for (base_buffer& buffer : buffers) {
        buffer.syncValues(true);
        if (type == ASCursor::FETCH_ALL) serializeBuffer(buffer);
      }
      ++fetched_;
      if (type == ASCursor::FETCH_FIRST) break;
    }
  }
  if (fetched_ > 1) storage_.position = storage_.start;
  logger.info() << "Rows fetched: " << fetched_
                << ", internal storage capacity: " << storage_.capacity << " bytes.";
}

int ODBCCursorImp::Fetch() {
  if (!executed_) execute(ASCursor::FETCH_ALL);
  if (useStorage_ && fetched_ == 1) {
    fetched_ = 0;
    logRow();
    return 1;
  }
  const bool row = useStorage_ ? storage_.position != nullptr &&
                                     storage_.position < storage_.start + storage_.length
                               : stmt_.fetch();
  if (!row) {
    logger.debug() << "Fetch [" << pointerText(stmt_.hstmt()) << "]: End of fetch.";
    stmt_.discardResults();
    storage_.empty();
    return 0;
  }
  std::vector<base_buffer>& buffers = getActualBuffers();
  for (base_buffer& buffer : buffers) {
    if (useStorage_) {
      deserializeBuffer(buffer);
    } else {
      buffer.syncValues(true);
    }
  }
  logRow();
  return 1;
}

void ODBCCursorImp::logRow() {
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

void ODBCCursorImp::close() {
  stmt_.discardResults();
  executed_ = false;
  useStorage_ = true;
  fetched_ = 0;
  storage_.empty();
}

void ODBCCursorImp::sqlColumns(const std::string& catalog, const std::string& schema,
                               const std::string& table, const std::string& column) {
  outputs.clear();
  stmt_.sqlColumns(catalog, schema, table, column);
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
  executed_ = true;
  useStorage_ = false;
}

void ODBCCursorImp::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                                   const std::string& table) {
  outputs.clear();
  stmt_.sqlPrimaryKeys(catalog, schema, table);
  stmt_.checkOrUpdateOutputBuffers(outputs);
  stmt_.bindOutputBuffers(outputs);
  executed_ = true;
  useStorage_ = false;
}

// ---------------------------------------------------------------------------------------------
void ODBCCursorImp::write(const void* data, std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(storage_.position - storage_.start);
  storage_.grow(offset + n);
  std::memcpy(storage_.position, data, n);
  storage_.position += n;
}

void ODBCCursorImp::read(void* data, std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(storage_.position - storage_.start);
  if (offset + n > storage_.length) raiseError(kErrorGeneric, "Row storage is corrupted.");
  std::memcpy(data, storage_.position, n);
  storage_.position += n;
}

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
    case DBT_DOUBLE_ALT:
    case DBT_DOUBLE: {
      const double value = Buffer_t<double, double>(buffer).value();
      write(&value, sizeof value);
      break;
    }
    case DBT_INTEGER: {
      const int value = Buffer_t<int, int>(buffer).value();
      write(&value, sizeof value);
      break;
    }
    case DBT_BIGINT: {
      const long long value = Buffer_t<long long, long long>(buffer).value();
      write(&value, sizeof value);
      break;
    }
    default: {
      const long long value = Buffer_t<TIMESTAMP_STRUCT, long long>(buffer).value();
      write(&value, sizeof value);
      break;
    }
  }
}

void ODBCCursorImp::deserializeBuffer(base_buffer& buffer) {
  unsigned char code = 0;
  read(&code, 1);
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
      std::string value(length, '\0');
      read(&value[0], length);
      static_cast<StringBufferBase*>(buffer.body())->assign(value);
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
    case DBT_DOUBLE: {
      double value = 0;
      read(&value, sizeof value);
      Buffer_t<double, double> typed(buffer);
      typed = value;
      break;
    }
    case DBT_INTEGER: {
      int value = 0;
      read(&value, sizeof value);
      Buffer_t<int, int> typed(buffer);
      typed = value;
      break;
    }
    case DBT_BIGINT: {
      long long value = 0;
      read(&value, sizeof value);
      Buffer_t<long long, long long> typed(buffer);
      typed = value;
      break;
    }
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
