// The registry database itself: created when the configuration's account may create it, and a
// plain refusal when it may not.
#pragma once

#include "xib/xib_export.h"

#include <map>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// `name` as a quoted MariaDB identifier: in backquotes, each backquote inside doubled, so no
// name can end the identifier and add SQL of its own. Raises Xib::Util::Exception for an empty
// name and for one holding a NUL character (the server would cut it there).
XIB_EXPORT std::string quoteDatabaseName(const std::string& name);

// Makes sure the database that a registry configuration's parameters name ("Database") exists:
// on a connection that names no database it runs CREATE DATABASE IF NOT EXISTS (character set
// utf8mb4). Nothing to do without a "Database" parameter. When the server refuses, the database
// is tried as it stands: one that exists and can be reached is accepted as it is; otherwise
// Xib::Util::Exception says that the database does not exist (or cannot be reached) and that the
// account may not create it, followed by the server's text. A connection that cannot be made at
// all (a wrong password, no server) raises the database library's error. Runs on connections of
// its own, outside the calling thread's registry transaction.
XIB_EXPORT void createRegistryDatabase(
    const std::map<std::string, std::string>& databaseParameters);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
