/*
 * Makes sure that the configured registry database exists before the registry uses it. It connects
 * to the server without naming a database, runs a CREATE DATABASE statement there, and if that is
 * refused tries whether the database can be opened anyway. Only when both fail does the caller get
 * an error, which names the database and the account.
 */
#include "xib/Registry/DBAccess/RegistryDatabase.h"

#include "rdbms/Errors.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

// The name becomes part of the statement's text, so a backtick inside it is doubled to keep it
// from ending the identifier: a`b becomes `a``b`. Throws on an empty name or one with a NUL
// character.
std::string quoteDatabaseName(const std::string& name) {
  if (name.empty()) XIB_THROW("The registry database has no name.");
  if (name.find('\0') != std::string::npos) {
    XIB_THROW("The registry database's name holds a NUL character.");
  }
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

void createRegistryDatabase(const std::map<std::string, std::string>& databaseParameters) {
  const auto parameters = RdbmsDBOFactory::connectionParameters(databaseParameters);
  const auto database = parameters.find("Database");
  // Without a database name there is nothing to create, and no connection is opened.
  if (database == parameters.end() || database->second.empty()) return;
  const std::string statement = "CREATE DATABASE IF NOT EXISTS " +
                                quoteDatabaseName(database->second) +
                                " DEFAULT CHARACTER SET utf8mb4";

  // A connection that names a database which does not exist yet would fail, so the name is left
  // out.
  auto serverOnly = parameters;
  serverOnly.erase("Database");
  // Failing to reach the server at all is not a refusal: it passes through as it is.
  Controller::RdbmsSession session = Controller::newOrdinaryRdbmsSession(
      Controller::Registry::StorageDescriptor(serverOnly), false);
  try {
    session.asSession().Execute(statement);
    return;
  } catch (const rdbms::Error& refused) {
    // An account without the right to create databases may still own an existing one.
    try {
      // Opening the session is the whole test: if it succeeds, the database exists and the refusal
      // does not matter.
      Controller::newOrdinaryRdbmsSession(Controller::Registry::StorageDescriptor(parameters),
                                          false);
      return;
    } catch (const std::exception&) {
    }
    const auto user = parameters.find("UserName");
    const std::string account = user == parameters.end() || user->second.empty()
                                    ? "this account"
                                    : "the account \"" + user->second + "\"";
    XIB_THROW("The database \"" + database->second +
              "\" does not exist or cannot be reached, and " + account +
              " may not create it; create it as a database administrator or grant the "
              "account the right to. The server said: " +
              refused.what());
  }
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
