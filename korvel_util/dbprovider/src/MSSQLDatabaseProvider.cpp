/*
 * Talks to SQL Server through the FreeTDS driver, rewriting the quoting of each statement before
 * the base class runs it. connect() records the port and a network library in members that
 * connectionString() reads, so both must be set before the base class connects. Two more pieces of
 * state live across calls: the table whose identity insert is on, and whether the open transaction
 * was started implicitly.
 */
#include "dbprovider/MSSQLDatabaseProvider.h"

#include "winutil/Registry.h"
#include "winutil/Text.h"

#include <strings.h>

#include <cstdlib>

namespace korvel_util {

using winutil::vexception;

namespace {

constexpr const char* kNetLibKey =
    "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib";
// Limited to base tables of the dbo schema, so views are left out. dtproperties is the table SQL
// Server's own tools create for database diagrams, not application data.
constexpr const char* kTableList =
    "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'dbo'and TABLE_TYPE = "
    "'BASE TABLE' and NOT TABLE_NAME = 'dtproperties' ";

}  // namespace

// Both quote styles become N'...' literals, which SQL Server reads as Unicode: 'abc' turns into
// N'abc'. Without the prefix, characters outside the database's code page would be lost.
const std::vector<QuoteRule>& MSSQLDatabaseProvider::rules() {
  static const std::vector<QuoteRule> kRules = {
      {'\'', "N'", '\'', "'", true, 0},
      {'"', "N'", '"', "'", true, 0},
      {'`', "[", '`', "]", false, '.'},
  };
  return kRules;
}

std::string MSSQLDatabaseProvider::translate(const std::string& statement) {
  return replaceAll(translateSql(statement, rules()), "\"\"", "\"");
}

// Only a local host can yield a library, and an empty result means the driver's default. The
// registry list is searched in its own order and the first known protocol wins: "tcp", "np", "sm"
// gives dbnmpntw, because tcp is skipped and np comes before sm.
std::string MSSQLDatabaseProvider::detectNetworkLibrary(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") != 0 && strcasecmp(host.c_str(), "127.0.0.1") != 0) {
    return "";
  }
  if (!winutil::registry::keyExists(winutil::registry::HKEY_LOCAL_MACHINE, kNetLibKey, 1)) {
    return "";
  }
  for (const std::string& protocol : winutil::registry::getMulti(
           winutil::registry::HKEY_LOCAL_MACHINE, kNetLibKey, "ProtocolList", 1)) {
    if (protocol == "sm") return "dbmsrpcn";
    if (protocol == "np") return "dbnmpntw";
  }
  return "";
}

// Optional entries are left out altogether when unset: port 0 adds no Port, and an empty library
// adds no Network Library. An empty database name selects master.
std::string MSSQLDatabaseProvider::connectionString(const std::string& host,
                                                    const std::string& database) {
  std::string s = "Driver={FreeTDS};Server=" + braced(host) +
                  ";Database=" + braced(database.empty() ? "master" : database) +
                  ";ClientCharset={UTF-8}";
  if (port_ != 0) s += ";Port=" + braced(std::to_string(port_));
  if (!networkLibrary_.empty()) s += ";Network Library=" + braced(networkLibrary_);
  return s;
}

int MSSQLDatabaseProvider::connect(const std::string& host, const std::string& database,
                                   const std::string& login, const std::string& password, int port,
                                   const std::string&) {
  port_ = port;
  networkLibrary_ = detectNetworkLibrary(host);
  bool connected = false;
  if (!networkLibrary_.empty()) {
    try {
      // The base class gets port 0 and an empty socket because the port travels in the connection
      // string through port_.
      VADODatabaseProvider::connect(host, database, login, password, 0, "");
      connected = true;
    } catch (const vexception&) {
      // Clearing the member makes the second attempt build its string without the library. A
      // failure of that attempt reaches the caller, as does one when no library was found.
      networkLibrary_.clear();
    }
  }
  if (!connected) VADODatabaseProvider::connect(host, database, login, password, 0, "");
  // Both settings belong to the session, so each new connection needs them again. With ymd,
  // '2024-03-04' is read as 4 March whatever the login's language; READ UNCOMMITTED lets reads
  // proceed without waiting for writers, at the price of seeing uncommitted rows.
  execute("SET DATEFORMAT ymd");
  execute("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  return 0;
}

std::string MSSQLDatabaseProvider::providerName() { return "MSSQL"; }

IDatabaseRecordSet* MSSQLDatabaseProvider::query(const std::string& sql) {
  return queryRaw(translate(sql));
}

void MSSQLDatabaseProvider::execute(const std::string& sql) { executeRaw(translate(sql)); }

// SQL Server allows IDENTITY_INSERT on for one table per session, so the previous table is
// switched off first. Calling with "a" and then "b" sends a ON, a OFF, b ON; an empty name only
// switches off. The member is emptied in between so that a failing ON leaves no table recorded as
// on.
void MSSQLDatabaseProvider::setIdentityInsert(const std::string& table) {
  if (!identityTable_.empty()) {
    execute("set IDENTITY_INSERT " + bracketed(identityTable_) + " OFF");
  }
  identityTable_.clear();
  if (!table.empty()) execute("set IDENTITY_INSERT " + bracketed(table) + " ON");
  identityTable_ = table;
}

// Starts a transaction only when none is open and remembers having done so; one the caller opened
// stays under the caller's control.
void MSSQLDatabaseProvider::beginIfNone(const std::string&) {
  if (transactionLevel() == 0) {
    implicitTransaction_ = true;
    begin();
  }
}

void MSSQLDatabaseProvider::commitIfBegun() {
  if (implicitTransaction_) {
    // Reset before the commit, so a second call does nothing.
    implicitTransaction_ = false;
    commit();
  }
}

// Computes one more than the highest value, so 41 gives 42, and text without digits counts as 0
// and gives 1. Nothing is stored: two calls with no insert between them return the same number.
std::int64_t MSSQLDatabaseProvider::nextId(const std::string& table, const std::string& column) {
  RecordSetPtr rows(
      query("select max(" + bracketed(column) + ") from " + bracketed(table) + " with (TABLOCK)"));
  if (!rows->next()) return 1;
  return std::strtoll(rows.text(0).c_str(), nullptr, 10) + 1;
}

bool MSSQLDatabaseProvider::tableExists(const std::string& table) {
  RecordSetPtr rows(query(
      "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'dbo'and TABLE_TYPE = "
      "'BASE TABLE' and TABLE_NAME = '" +
      escape(table) + "' "));
  // The server's collation may ignore case: the name must match exactly.
  std::string name;
  while (rows->next()) {
    if (rows->getValue(0, name, false) && name == table) return true;
  }
  return false;
}

// SP_PASSWORD takes the old password first, the reverse of this method's parameters. With no login
// name passed, it changes the login of the current connection, so the first argument is unused.
void MSSQLDatabaseProvider::setUserPassword(const std::string&, const std::string& newPassword,
                                            const std::string& oldPassword) {
  execute("SP_PASSWORD '" + escape(oldPassword) + "', '" + escape(newPassword) + "'");
}

// The query has no ORDER BY, so tables are exported in whatever order the server returns them.
std::vector<std::string> MSSQLDatabaseProvider::tableNames() {
  std::vector<std::string> names;
  RecordSetPtr rows(query(kTableList));
  while (rows->next()) names.push_back(rows.text(0));
  return names;
}

void MSSQLDatabaseProvider::exportData(XmlDataWriter& writer) {
  for (const std::string& table : tableNames()) exportTableData(writer, table);
}

void MSSQLDatabaseProvider::exportDataToDocument(_xmlDoc* document) {
  for (const std::string& table : tableNames()) exportTableDataToDocument(document, table);
}

void MSSQLDatabaseProvider::ImportSchema(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, int,
                                         const std::string&, bool, const std::string&,
                                         const std::string&) {
  throw vexception("Not implemented", WINUTIL_LOCATION("", "MSSQLDatabaseProvider::ImportSchema"));
}

void MSSQLDatabaseProvider::ImportData(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&, int,
                                       const std::string&) {
  throw vexception("Not implemented", WINUTIL_LOCATION("", "MSSQLDatabaseProvider::ImportData"));
}

}  // namespace korvel_util
