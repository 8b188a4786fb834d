// The database body of ODBC drivers: it makes sessions and statement builders of the four
// classes a driver names, maps types with the library's standard mapping and describes tables
// from the ODBC catalogue. A driver derives its own database from an instance of it.
//
//   Session:  constructible from ODBCDatabaseBase&, derived from ASSessionImp
//   Inserter: constructible from (const ASDomain&) and (const ASDomain&, const ASProject&)
//   Deleter, Updater: constructible from (const ASDomain&)
//
// Thread safety as for ASDatabaseImp: its public operations call these slots under the lock.
#pragma once

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDomainMeta.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "rdbms/TypeMapping.h"
#include "rdbms/odbc/ODBCSession.h"

#include <set>
#include <string>

namespace rdbms {

// Reading the rows of the catalogue functions, whose column types differ between drivers.
namespace catalogue {

// 0-based columns of SQLColumns and SQLPrimaryKeys.
enum : unsigned {
  kColumnName = 3,
  kDataType = 4,
  kColumnSize = 6,
  kDecimalDigits = 8,
  kNullable = 10,
};

// A NULL counts as 0.
inline long long integerAt(const ASCursor& row, unsigned index) {
  const base_buffer value = row[index];
  if (value.IsNull()) return 0;
  switch (value.getRDBMSType()) {
    case DBT_INTEGER:
      return Buffer_t<int, int>(value).value();
    case DBT_BIGINT:
      return Buffer_t<long long, long long>(value).value();
    case DBT_DOUBLE:
      return static_cast<long long>(Buffer_t<double, double>(value).value());
    case DBT_VARCHAR: {
      const std::string& text = DBVStr(value).value();
      try {
        return std::stoll(text);
      } catch (const std::exception&) {
        reportError(kErrorGeneric, "The catalogue returned a non-numeric value: " + text);
      }
    }
    default:
      reportError(kErrorGeneric, "The catalogue returned an unexpected column type: " +
                                     std::to_string(value.getRDBMSType()));
  }
}

// A NULL reads as the empty text.
inline std::string textAt(const ASCursor& row, unsigned index) {
  const base_buffer value = row[index];
  if (value.IsNull()) return std::string();
  return DBVStr(value).value();
}

// Column sizes beyond int (LONGTEXT) are kept as the largest int.
inline int clampedInt(long long value) {
  if (value > 2147483647LL) return 2147483647;
  if (value < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int>(value);
}

// The key columns the primary-key catalogue reports for `table`.
inline std::set<std::string> primaryKey(ASSession& session, const std::string& table) {
  std::set<std::string> keys;
  ASCursor cursor = session.cursor();
  cursor.sqlPrimaryKeys(std::string(), std::string(), table);
  while (cursor.Fetch() == 1) keys.insert(textAt(cursor, kColumnName));
  return keys;
}

[[noreturn]] inline void noSuchTable(const std::string& table) {
  reportError(kErrorGeneric, "There is no table \"" + table + "\" in the database.");
}

}  // namespace catalogue

template <typename Session, typename Inserter, typename Deleter, typename Updater>
class ODBCDatabaseImp : public ODBCDatabaseBase {
 public:
  ODBCDatabaseImp(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding)
      : ODBCDatabaseBase(config, encrypter, binding) {}

 protected:
  // Asked for each catalogue row (the cursor stands on it) by the generic description.
  virtual bool isIdentityColumn(const std::string& table, ASCursor& columnRow) = 0;

  ASDomainMeta loadDomainMeta(const std::string& table, ASSession session) override {
    const std::set<std::string> keys = catalogue::primaryKey(session, table);
    ASDomainMeta meta(table);
    ASCursor columns = session.cursor();
    columns.sqlColumns(std::string(), std::string(), table, std::string());
    while (columns.Fetch() == 1) {
      int flags = 0;
      if (isIdentityColumn(table, columns)) flags |= VornColumnMeta::kIdentity;
      addCatalogueColumn(meta, columns, keys, flags);
    }
    if (meta.attributesAmount() == 0) catalogue::noSuchTable(table);
    return meta;
  }

  // Appends the column the catalogue cursor stands on, its key flag added from `keys`.
  void addCatalogueColumn(ASDomainMeta& meta, const ASCursor& row,
                          const std::set<std::string>& keys, int flags) {
    const std::string name = catalogue::textAt(row, catalogue::kColumnName);
    const int dataType = catalogue::clampedInt(catalogue::integerAt(row, catalogue::kDataType));
    const int size = catalogue::clampedInt(catalogue::integerAt(row, catalogue::kColumnSize));
    const int digits = catalogue::clampedInt(catalogue::integerAt(row, catalogue::kDecimalDigits));
    const bool nullable = catalogue::integerAt(row, catalogue::kNullable) != 0;
    if (keys.count(name) != 0) flags |= VornColumnMeta::kKey;
    meta.addAttribute(ASAttributeMeta(name, getDBTypePair(dataType, size, digits),
                                      isVarcharEncryptionAllowed(), nullable, size, digits, flags));
  }

  ASSession do_session() override { return session(*new Session(*this)); }
  PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  ASDeleter do_deleter(const ASDomain& table) override { return ASDeleter(*new Deleter(table)); }
  ASInserter do_inserter(const ASDomain& table, const ASProject& select) override {
    return ASInserter(*new Inserter(table, select));
  }
  ASInserter do_inserter(const ASDomain& table) override {
    return ASInserter(*new Inserter(table));
  }
  ASUpdater do_updater(const ASDomain& table) override { return ASUpdater(*new Updater(table)); }
  DBTypePair do_getDBTypePair(int sqlType, int size, int decimals) override {
    return rdbms::getDBTypePair(sqlType, size, decimals);
  }
  DBTypePair do_getDBTypePair(DBType type) override { return rdbms::getDBTypePair(type); }
};

}  // namespace rdbms
