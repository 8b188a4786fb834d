/*
 * Builds a table's description from two sources: the ODBC catalogue gives the columns and primary
 * key, and a DESCRIBE on the same connection gives the name of the auto_increment column. Keys and
 * identity name are read first, then each catalogue row is added, marked as identity when its name
 * matches. The other identity hooks answer false or, for a reseed, raise an error.
 */
#include "MySQLDatabaseImp.h"

#include "MySQLODBCExpressionPrintingVisitor.h"

#include <sstream>
#include <vector>

namespace rdbms {

MySQLDatabaseImp::MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_NARROW) {}

MySQLDatabaseImp::~MySQLDatabaseImp() = default;

bool MySQLDatabaseImp::registerIdentityColumn(const std::string&, const std::string&) {
  return false;
}

std::string MySQLDatabaseImp::DBMSName() { return "MySQL"; }

bool MySQLDatabaseImp::isIdentityColumn(const std::string&, ASCursor&) { return false; }

void MySQLDatabaseImp::do_reseedTableIdentity(ASSession&, const std::string&, unsigned) {
  reportError(kErrorGeneric, "Table identity reseed is not supported in MySQL.");
}

std::string MySQLDatabaseImp::identityColumn(ODBCSessionImp& session, const std::string& table) {
  std::ostringstream text;
  text << "DESCRIBE " << BackquoteQuoter(table) << ";";
  STMTHandle statement(session.dbcHandle(), text.str());
  statement.prepare(std::string());
  // Field, Type, Null, Key, Default, Extra; only Field and Extra are read.
  DBVStr field(255);
  DBVStr extra(255);
  // The buffers stand in DESCRIBE's column order, so field receives column 1 and extra column 6.
  std::vector<base_buffer> columns{field,       DBVStr(255), DBVStr(255),
                                   DBVStr(255), DBVStr(255), extra};
  statement.execute();
  statement.bindOutputBuffers(columns);
  std::string identity;
  while (statement.fetch()) {
    extra.syncValues(true);
    // The word may stand anywhere in Extra. MySQL allows one auto_increment column per table, so
    // the scan stops at the first match.
    if (!extra.IsNull() && extra.value().find("auto_increment") != std::string::npos) {
      field.syncValues(true);
      identity = field.value();
      break;
    }
  }
  // The break can leave rows unread; they are dropped here.
  statement.discardResults();
  return identity;
}

ASDomainMeta MySQLDatabaseImp::loadDomainMeta(const std::string& table, ASSession session) {
  const std::set<std::string> keys = catalogue::primaryKey(session, table);
  const std::string identity = identityColumn(statement::odbcSession(session), table);
  ASDomainMeta meta(table);
  ASCursor columns = session.cursor();
  columns.sqlColumns(std::string(), std::string(), table, std::string());
  while (columns.Fetch() == 1) {
    // The comparison is exact, including case.
    const bool isIdentity =
        !identity.empty() && catalogue::textAt(columns, catalogue::kColumnName) == identity;
    addCatalogueColumn(meta, columns, keys, isIdentity ? VornColumnMeta::kIdentity : 0);
  }
  if (meta.attributesAmount() == 0) catalogue::noSuchTable(table);
  return meta;
}

}  // namespace rdbms
