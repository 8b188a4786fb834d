/*
 * Implements the database provider interface on top of a VADOConnection. connect builds the
 * connection string and opens the connection, and every statement then passes through queryRaw or
 * executeRaw. Query results are wrapped in a reference-counted record set that walks rows already
 * in memory. Nested transactions are counted by level, since the connection itself can hold only
 * one.
 */
#include "dbprovider/VADODatabaseProvider.h"

#include "dbprovider/AdoSqlText.h"
#include "korvel/odbc/OdbcError.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"

#include <cstdlib>

namespace korvel_util {

using winutil::vexception;

namespace {

// Rows read whole: BOF, EOF and the row count come from memory. Constructed positioned on the
// first row, so the first next() yields it.
class VADORecordSetProvider final : public IDatabaseRecordSet {
 public:
  explicit VADORecordSetProvider(VADOConnection::Result result) : result_(std::move(result)) {}

  bool next() override {
    // Once past the last row the position stays there, and further calls keep returning false.
    if (position_ >= result_.rows.size()) return false;
    // The current row has not been handed out yet, so it is yielded without moving. With two rows
    // the calls give row 0, row 1, then false.
    if (positioned_) {
      positioned_ = false;
      return true;
    }
    ++position_;
    return position_ < result_.rows.size();
  }
  bool first() override {
    if (result_.rows.empty()) return false;
    // The flag is set again, so a loop on next() after this starts with the first row and does not
    // skip it.
    position_ = 0;
    positioned_ = true;
    return true;
  }
  bool last() override {
    if (result_.rows.empty()) return false;
    position_ = result_.rows.size() - 1;
    // As in first(), the next call of next() yields this same row, and the one after it ends the
    // walk.
    positioned_ = true;
    return true;
  }
  int columnCount() override { return static_cast<int>(result_.columns.size()); }
  int columnIndex(const std::string& name) override {
    // The name must match exactly, including case; the first of several equal names wins, and -1
    // means there is none.
    for (std::size_t i = 0; i < result_.columns.size(); ++i) {
      if (result_.columns[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  std::string columnName(int index) override {
    checkColumn(index, "VADORecordSetProvider::columnName");
    return result_.columns[static_cast<std::size_t>(index)];
  }
  bool isNull(int index, bool emptyIsNull) override {
    const std::string* v = cell(index, "VADORecordSetProvider::isNull");
    return v == nullptr || (emptyIsNull && v->empty());
  }
  bool isEmpty(int index, bool nullResult) override {
    const std::string* v = cell(index, "VADORecordSetProvider::isEmpty");
    // For NULL the caller decides the answer; otherwise only a zero-length value is empty.
    return v == nullptr ? nullResult : v->empty();
  }
  bool getValue(int index, std::string& out, bool emptyIsNull) override {
    const std::string* v = cell(index, "VADORecordSetProvider::getValue");
    // On false the output is left as the caller had it, so a default placed there beforehand
    // survives.
    if (v == nullptr || (emptyIsNull && v->empty())) return false;
    out = *v;
    return true;
  }
  std::int64_t rowCount() override { return static_cast<std::int64_t>(result_.rows.size()); }
  void addRef() override { ++references_; }
  void release() override {
    // The count starts at zero, so a holder calls addRef before it releases. The object must not
    // be touched after the last release.
    if (--references_ <= 0) delete this;
  }

 private:
  // Private, so the set can live only on the heap and ends through release().
  ~VADORecordSetProvider() = default;
  void checkColumn(int index, const char* operation) const {
    if (index < 0 || static_cast<std::size_t>(index) >= result_.columns.size()) {
      throw vexception(winutil::formatString("Column index %d is out of range", index),
                       WINUTIL_LOCATION("", operation));
    }
  }
  // Returns a pointer into the stored row, null for SQL NULL. It stays valid only as long as the
  // record set does.
  const std::string* cell(int index, const char* operation) const {
    checkColumn(index, operation);
    // Reached when the result is empty or next() has run past the end; first() or last() makes a
    // row current again if there is one.
    if (position_ >= result_.rows.size()) {
      throw vexception("No current row", WINUTIL_LOCATION("", operation));
    }
    return result_.rows[position_][static_cast<std::size_t>(index)].get();
  }

  VADOConnection::Result result_;
  std::size_t position_ = 0;
  // True while the row at position_ is current but has not been returned by next().
  bool positioned_ = true;
  std::int32_t references_ = 0;
};

// A failure of the driver manager on a transaction call, as the library's exception.
template <typename Call>
void transactionCall(Call&& call, const char* operation) {
  try {
    // The connection's own exception for a missing connection is no OdbcError and passes through
    // unchanged.
    call();
  } catch (const korvel::odbc::OdbcError& failure) {
    throw vexception(failure.what(), WINUTIL_LOCATION("", operation));
  }
}

}  // namespace

VADODatabaseProvider::VADODatabaseProvider() = default;
VADODatabaseProvider::~VADODatabaseProvider() = default;

int VADODatabaseProvider::connect(const std::string& host, const std::string& database,
                                  const std::string& login, const std::string& password, int,
                                  const std::string&) {
  // Stored before the attempt, so they name the last target tried even if connecting fails.
  host_ = host;
  database_ = database;
  login_ = login;
  std::string connection;
  try {
    connection = connectionString(host, database);
    // The string holds no credentials: they go to the driver separately.
    winutil::logMessage(winutil::LogLevel::Info, "ADO connect: %s", connection.c_str());
    connection_.open(connection, login, password);
  } catch (vexception& e) {
    // The same exception travels on with one more location, so the driver's text is kept. The
    // connection string in it is empty if building that string was what failed.
    e.addLocation(
        WINUTIL_LOCATION(winutil::formatString("Unable to ADO conect with connection string: %s",
                                               connection.c_str()),
                         "VADODatabaseProvider::connect"));
    throw;
  } catch (const std::exception& e) {
    throw vexception(
        e.what(),
        WINUTIL_LOCATION(winutil::formatString("Unable to ADO conect with connection string: %s",
                                               connection.c_str()),
                         "VADODatabaseProvider::connect"));
  }
  return 0;
}

// Tells whether a connection was opened and not closed since; the server is not asked.
bool VADODatabaseProvider::isConnected() { return connection_.isOpen(); }

bool VADODatabaseProvider::ping() { return true; }

void VADODatabaseProvider::disconnect() { connection_.close(); }

std::string VADODatabaseProvider::version() { return "1.0"; }

std::string VADODatabaseProvider::escape(const std::string& text) {
  return replaceAll(replaceAll(text, "'", "''"), "\"", "\"\"");
}

void VADODatabaseProvider::useDatabase(const std::string& database) { execute("use " + database); }

IDatabaseRecordSet* VADODatabaseProvider::queryRaw(const std::string& sql) {
  // The set is returned with no references, and the caller takes the first one, as RecordSetPtr
  // does for the callers here.
  return new VADORecordSetProvider(connection_.query(sql));
}

void VADODatabaseProvider::executeRaw(const std::string& sql) { connection_.execute(sql); }

IDatabaseRecordSet* VADODatabaseProvider::query(const std::string& sql) { return queryRaw(sql); }

void VADODatabaseProvider::execute(const std::string& sql) { executeRaw(sql); }

void VADODatabaseProvider::replace(const std::string& deleteSql, const std::string& insertSql) {
  // The delete goes first so that the new row does not collide with the one it replaces. A caller
  // that needs both or neither opens a transaction around the call.
  execute(deleteSql);
  execute(insertSql);
}

std::int64_t VADODatabaseProvider::lastInsertId() {
  // @@IDENTITY is the last identity value of this connection's session, whatever table it came
  // from, so ask before another insert runs.
  RecordSetPtr rows(query("SELECT @@IDENTITY"));
  if (!rows->next()) return 0;
  return std::strtoll(rows->value(0, "0", false).c_str(), nullptr, 10);
}

// ODBC has one transaction per connection: the outermost begin opens it, the matching end
// closes it.
void VADODatabaseProvider::begin() {
  // Only the change from level 0 reaches the database; a nested begin is merely counted. The level
  // rises after the call, so a failed begin leaves it as it was.
  if (transactionLevel_ == 0)
    transactionCall([&] { connection_.begin(); }, "VADODatabaseProvider::begin");
  ++transactionLevel_;
}

void VADODatabaseProvider::commit() {
  // An inner commit only lowers the level. For begin, begin, commit, commit the level goes 1, 2,
  // 1, 0 and the last call alone commits. If that commit throws, the level stays at 1 and a
  // rollback is still possible.
  if (transactionLevel_ == 1)
    transactionCall([&] { connection_.commit(); }, "VADODatabaseProvider::commit");
  --transactionLevel_;
}

void VADODatabaseProvider::rollback() {
  if (transactionLevel_ >= 1) {
    transactionCall([&] { connection_.rollback(); }, "VADODatabaseProvider::rollback");
  }
  --transactionLevel_;
}

int VADODatabaseProvider::transactionLevel() { return transactionLevel_; }

// The scrubbed text of the latest failed open, execute or query. A later success of execute or
// query does not clear it; a new open does.
std::string VADODatabaseProvider::lastError() { return connection_.errorText(); }

}  // namespace korvel_util
