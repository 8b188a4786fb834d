// The panel's database provider interface: one provider per connection, chosen by name, and the
// record sets its queries return. All text is UTF-8.
//
// Failures are winutil::vexception (the utility library's exceptions); a refused connection is
// VDatabase::ConnectException. A provider and its record sets belong to one thread at a time.
#pragma once

#include "winutil/vexception.h"

#include <cstdint>
#include <memory>
#include <string>

struct _xmlDoc;

namespace korvel_util {

class XmlDataWriter;

namespace VDatabase {
// The server refused the connection.
class ConnectException : public winutil::vexception {
 public:
  using winutil::vexception::vexception;
  ConnectException(const ConnectException&) = default;
  ~ConnectException() override;
};
}  // namespace VDatabase

// Rows of one query. Reference counted: a new record set has count 0; holders call addRef and
// later release, which deletes it at 0 or below. After first() or last() the next call of next()
// yields that row without moving.
class IDatabaseRecordSet {
 public:
  virtual bool next() = 0;
  virtual bool first() = 0;
  virtual bool last() = 0;
  virtual int columnCount() = 0;
  // Exact, case-sensitive; -1 when absent. Of two columns with one name, the later one.
  virtual int columnIndex(const std::string& name) = 0;
  bool hasColumn(const std::string& name) { return columnIndex(name) != -1; }
  virtual std::string columnName(int index) = 0;
  // NULL, or an empty value when emptyIsNull is set.
  virtual bool isNull(int index, bool emptyIsNull) = 0;
  // nullResult for NULL, else whether the value is empty.
  virtual bool isEmpty(int index, bool nullResult) = 0;
  // getValue's text, or the default when it yields false.
  std::string value(int index, const std::string& defaultValue, bool emptyIsNull);
  // False (out untouched) when isNull(index, emptyIsNull); else the value, whole.
  virtual bool getValue(int index, std::string& out, bool emptyIsNull) = 0;
  virtual std::int64_t rowCount() = 0;
  virtual void addRef() = 0;
  virtual void release() = 0;

 protected:
  // Deleted through release() only.
  ~IDatabaseRecordSet() = default;
};

class IDatabaseProvider;

// Restores a lost connection of a provider before it sends the failed statement once more.
class IReconnectHandler {
 public:
  virtual ~IReconnectHandler();
  virtual void reconnect(IDatabaseProvider& provider) = 0;
};

class IDatabaseProvider {
 public:
  virtual ~IDatabaseProvider();

  // An empty database selects none; port and socket are the MySQL provider's.
  virtual int connect(const std::string& host, const std::string& database,
                      const std::string& login, const std::string& password, int port,
                      const std::string& socket) = 0;
  virtual bool isConnected() = 0;
  virtual bool ping() = 0;
  virtual void disconnect() = 0;
  virtual std::string version() = 0;
  virtual std::string providerName() = 0;
  // Safe inside a quoted literal of the caller's statements; no quotes added.
  virtual std::string escape(const std::string& text) = 0;
  virtual void useDatabase(const std::string& database) = 0;
  // A new record set with reference count 0.
  virtual IDatabaseRecordSet* query(const std::string& sql) = 0;
  virtual void execute(const std::string& sql) = 0;
  virtual void replace(const std::string& deleteSql, const std::string& insertSql) = 0;
  virtual void setIdentityInsert(const std::string& table) = 0;
  virtual std::int64_t lastInsertId() = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void beginIfNone(const std::string& name) = 0;
  virtual void commitIfBegun() = 0;
  virtual std::int64_t nextId(const std::string& table, const std::string& column) = 0;
  // Whether a table of exactly this name exists in the current database.
  virtual bool tableExists(const std::string& table) = 0;
  virtual int transactionLevel() = 0;
  virtual std::string lastError() = 0;
  virtual void setUserPassword(const std::string& login, const std::string& newPassword,
                               const std::string& oldPassword) = 0;
  // exportTableData for every table of the current database.
  virtual void exportData(XmlDataWriter& writer) = 0;
  // exportTableDataToDocument for every table of the current database.
  virtual void exportDataToDocument(_xmlDoc* document) = 0;
  // The table's rows into the document, whose root element must exist: added to the root's
  // first "table" child of that name (which then moves to the end), else to a new one. A field
  // carries its value as the attribute "value", or "isnull" "true". ms_jet_counter is skipped.
  void exportTableDataToDocument(_xmlDoc* document, const std::string& table);
  // The table's rows through the writer: table, row and field elements, a field's value as its
  // text, a NULL one marked "isnull" "true". ms_jet_counter is skipped.
  void exportTableData(XmlDataWriter& writer, const std::string& table);
  // Creates the database (and, with an administrator login, the account) and its tables from a
  // schema document; then re-seeds the counter table. Only a local file is read.
  virtual void ImportSchema(const std::string& source, const std::string& host,
                            const std::string& database, const std::string& login,
                            const std::string& password, int port, const std::string& socket,
                            bool recreateDatabase, const std::string& adminLogin,
                            const std::string& adminPassword) = 0;
  // Replaces the rows of the document's tables; a row the server refuses is logged and
  // skipped. Then re-seeds the counter table.
  virtual void ImportData(const std::string& source, const std::string& host,
                          const std::string& database, const std::string& login,
                          const std::string& password, int port, const std::string& socket) = 0;
  // Not owned; null removes it.
  virtual void setReconnectHandler(IReconnectHandler* handler);
};

// A new provider for "MySQL" (or an empty name), "MSSQL" or "Jet"; names compare exactly.
// Anything else raises "Unable to build database provider <name>".
std::unique_ptr<IDatabaseProvider> CreateDatabaseProvider(const std::string& name);

// Owns one provider.
class DatabaseProviderPtr {
 public:
  explicit DatabaseProviderPtr(const std::string& name);
  // The provider named by the panel setting KORVEL_DATABASE_PROVIDER_NAME (default "MySQL").
  DatabaseProviderPtr();
  virtual ~DatabaseProviderPtr();
  DatabaseProviderPtr(const DatabaseProviderPtr&) = delete;
  DatabaseProviderPtr& operator=(const DatabaseProviderPtr&) = delete;

  IDatabaseProvider* operator->() const { return provider_.get(); }
  IDatabaseProvider& operator*() const { return *provider_; }
  IDatabaseProvider* get() const { return provider_.get(); }

 private:
  std::unique_ptr<IDatabaseProvider> provider_;
};

// Holds one reference to a record set.
class RecordSetPtr {
 public:
  explicit RecordSetPtr(IDatabaseRecordSet* recordSet);
  ~RecordSetPtr();
  RecordSetPtr(const RecordSetPtr&) = delete;
  RecordSetPtr& operator=(const RecordSetPtr&) = delete;

  IDatabaseRecordSet* operator->() const { return recordSet_; }
  IDatabaseRecordSet* get() const { return recordSet_; }
  // value(column, "", true).
  std::string text(int column) const;

 private:
  IDatabaseRecordSet* recordSet_;
};

// After an import: the counter table ms_jet_counter holds one row whose id is one more than the
// largest identifier of the panel's tables. A missing table or failed query of one of them is
// skipped; failures while rewriting the counter go to the caller.
void reseedCounterTable(IDatabaseProvider& provider);

}  // namespace korvel_util
