/*
 * Opens a local SQLite file through the SQLite3 driver and runs statements on it after rewriting
 * their quoting. query() and execute() pass each statement through translate() and hand the result
 * to the base class's raw calls, so the catalog and id methods, which use those two, get the same
 * rewriting. Connecting points the process's temporary directory elsewhere before the base class
 * opens the connection. The identity, password and implicit transaction hooks do nothing here.
 */
#include "dbprovider/JetDatabaseProvider.h"

#include "winutil/KorvelSrvClient.h"
#include "winutil/VFileName.h"

#include <cerrno>
#include <cstdlib>

namespace korvel_util {

using winutil::vexception;

// The table is built at the first call and lives as long as the process, so the returned reference
// stays valid. Single and double quotes both end up as single quotes, and backticks become square
// brackets.
const std::vector<QuoteRule>& JetDatabaseProvider::rules() {
  static const std::vector<QuoteRule> kRules = {
      {'\'', "'", '\'', "'", true, 0},
      {'"', "'", '"', "'", true, 0},
      {'`', "[", '`', "]", false, 0},
  };
  return kRules;
}

// The quoting rules run first; the pass after them turns each remaining pair of double quotes into
// one.
std::string JetDatabaseProvider::translate(const std::string& statement) {
  return replaceAll(translateSql(statement, rules()), "\"\"", "\"");
}

std::string JetDatabaseProvider::tempDirectory() {
  return winutil::VFileName::combine(
      winutil::VFileName::combine(winutil::productRootDirectory(), "admin"), "db");
}

std::string JetDatabaseProvider::connectionString(const std::string& host,
                                                  const std::string& database) {
  if (!host.empty() && host != "localhost") {
    throw vexception("Jet support only local databases",
                     WINUTIL_LOCATION("", "JetDatabaseProvider::connectionString"));
  }
  // SQLite's driver reads a value up to the next ";" and takes braces literally: a path that
  // could end its entry early is refused rather than passed on.
  if (database.find_first_of(";{}") != std::string::npos) {
    throw vexception("The database path " + database + " holds ';', '{' or '}'",
                     WINUTIL_LOCATION("", "JetDatabaseProvider::connectionString"));
  }
  return "Driver={SQLite3};Database=" + database;
}

// Login and password are dropped and the base class gets empty strings for them.
int JetDatabaseProvider::connect(const std::string& host, const std::string& database,
                                 const std::string&, const std::string&, int port,
                                 const std::string& socket) {
  const std::string temp = tempDirectory();
  // This has to precede the base connect, so that whatever reads TEMP or TMP while connecting sees
  // the new directory. The change overwrites existing values and holds for the whole process, not
  // just this connection.
  for (const char* name : {"TEMP", "TMP"}) {
    if (setenv(name, temp.c_str(), 1) != 0) {
      winutil::throwLastError("Unable to set environment variable",
                              WINUTIL_LOCATION("", "JetDatabaseProvider::connect"));
    }
  }
  VADODatabaseProvider::connect(host, database, "", "", port, socket);
  return 0;
}

std::string JetDatabaseProvider::providerName() { return "Jet"; }

IDatabaseRecordSet* JetDatabaseProvider::query(const std::string& sql) {
  return queryRaw(translate(sql));
}

void JetDatabaseProvider::execute(const std::string& sql) { executeRaw(translate(sql)); }

// SQLite keeps this value per connection, so it must be read on the connection that did the insert
// and before another insert there replaces it. Text without a number converts to 0, the same
// result as when no row comes back.
std::int64_t JetDatabaseProvider::lastInsertId() {
  RecordSetPtr rows(query("SELECT last_insert_rowid()"));
  if (!rows->next()) return 0;
  return std::strtoll(rows->value(0, "0", false).c_str(), nullptr, 10);
}

// SQLite takes an explicit value for a rowid key without any switch, so there is nothing to turn
// on. Since the next two do nothing either, statements run between them stay in whatever
// transaction the caller opened.
void JetDatabaseProvider::setIdentityInsert(const std::string&) {}
void JetDatabaseProvider::beginIfNone(const std::string&) {}
void JetDatabaseProvider::commitIfBegun() {}

// The id is the key of a throwaway row in ms_jet_counter, so the table and column arguments play
// no part. The row is then deleted along with any others there.
std::int64_t JetDatabaseProvider::nextId(const std::string&, const std::string&) {
  execute("insert into ms_jet_counter(val) values( 0 )");
  const std::int64_t id = lastInsertId();
  execute("delete from ms_jet_counter");
  return id;
}

bool JetDatabaseProvider::tableExists(const std::string& table) {
  RecordSetPtr rows(query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" +
                          escape(table) + "'"));
  std::string name;
  while (rows->next()) {
    if (rows->getValue(0, name, false) && name == table) return true;
  }
  return false;
}

void JetDatabaseProvider::setUserPassword(const std::string&, const std::string&,
                                          const std::string&) {}

// The catalog's tables, in the file's order; the file's own bookkeeping tables are not data.
std::vector<std::string> JetDatabaseProvider::tableNames() {
  std::vector<std::string> names;
  // ESCAPE '!' makes the underscore literal: sqlite_sequence is left out, while a table called
  // sqlite2 is still listed.
  RecordSetPtr rows(
      query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
            "ESCAPE '!' ORDER BY rowid"));
  while (rows->next()) names.push_back(rows.text(0));
  return names;
}

// The list of names is complete before the first table is exported, so the catalog is not being
// read while table data is.
void JetDatabaseProvider::exportData(XmlDataWriter& writer) {
  for (const std::string& table : tableNames()) exportTableData(writer, table);
}

void JetDatabaseProvider::exportDataToDocument(_xmlDoc* document) {
  for (const std::string& table : tableNames()) exportTableDataToDocument(document, table);
}

void JetDatabaseProvider::ImportSchema(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&, int,
                                       const std::string&, bool, const std::string&,
                                       const std::string&) {
  throw vexception("Not implemented", WINUTIL_LOCATION("", "JetDatabaseProvider::ImportSchema"));
}

void JetDatabaseProvider::ImportData(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&, int,
                                     const std::string&) {
  throw vexception("Not implemented", WINUTIL_LOCATION("", "JetDatabaseProvider::ImportData"));
}

}  // namespace korvel_util
