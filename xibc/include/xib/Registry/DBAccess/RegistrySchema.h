// The registry database's 28 tables and views: their column metadata, which every database the
// registry opens carries before its first query, and the statements that create them on
// MariaDB (the registry's set-up and the test fixtures apply the same statements).
#pragma once

#include "rdbms/ASDatabase.h"
#include "rdbms/ASSession.h"
#include "rdbms/VornColumnMeta.h"
#include "xib/xib_export.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Registers the column metadata of every registry table and view on `database` and returns a
// handle to the same database. Registering again replaces the earlier metadata.
XIB_EXPORT rdbms::ASDatabase registerRegistrySchema(rdbms::ASDatabase database);

// The 28 names with their metadata arrays (each ended by an all-zero record), in the order of
// registration. Static data: valid for the life of the library.
XIB_EXPORT const std::vector<std::pair<const char*, const rdbms::VornColumnMeta*>>&
registrySchemaTables();

// The statements that create the tables and views on MariaDB, in an order that satisfies their
// references, and record the schema's version (last). Each may run on a database that already
// has the schema: tables are created only when missing, views are replaced.
XIB_EXPORT const std::vector<std::string>& registrySchemaStatements();

// The schema version the statements make, recorded in the registry ("xib_schema_version").
XIB_EXPORT int registrySchemaVersion();

// What changes a registry made by an older version's statements (whose tables the statements'
// CREATE TABLE IF NOT EXISTS leave as they are): per version, the statement that brings a
// registry of an earlier version to it. Run before registrySchemaStatements, for the versions
// above the one the registry records (recordedSchemaVersion), on a registry whose tables exist.
XIB_EXPORT const std::vector<std::pair<int, std::string>>& registrySchemaUpgrades();

// The version the registry on `session` records (0: none, a registry made before versions were
// recorded). Failures of the database library pass through.
XIB_EXPORT int recordedSchemaVersion(rdbms::ASSession& session);

// Creates the registry's tables and views (registrySchemaStatements) in the existing database
// that a registry configuration's database parameters name (filtered as the factory filters
// them). Runs on a connection of its own, never in the calling thread's registry transaction
// (creating a table commits on the server). On a database that already has the schema it
// changes no table and no row. A registry whose recorded version is newer than this library's
// (made by a newer release) is refused with Xib::Util::Exception naming both versions, before
// any statement runs. Failures of the database library pass through.
XIB_EXPORT void createRegistrySchema(const std::map<std::string, std::string>& databaseParameters);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
