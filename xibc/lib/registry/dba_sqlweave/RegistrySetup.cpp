#include "platform/Mutex.h"
#include "rdbms/ASCursor.h"
#include "rdbms/base_buffer.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <cctype>
#include <exception>
#include <set>
#include <sstream>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

// The first column of the first row of `sql` as a number; 0 without a row or a number.
long long firstNumber(rdbms::ASSession& session, const std::string& sql) {
  rdbms::ASCursor cursor = session.toPlain().cursor(sql, {});
  if (cursor.Fetch() == 0 || cursor[0].IsNull()) return 0;
  std::ostringstream text;
  text << cursor[0];
  long long value = 0;
  for (char c : text.str()) {
    if (std::isdigit(static_cast<unsigned char>(c))) value = value * 10 + (c - '0');
  }
  return value;
}

bool hasTable(rdbms::ASSession& session, const char* table) {
  return firstNumber(session, std::string("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                          "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '") +
                                  table + "'") > 0;
}

// The databases this process found up to date, by connection parameters.
korvel::Mutex checkedMutex;
std::set<std::map<std::string, std::string>>& checked() KORVEL_REQUIRES(checkedMutex) {
  static std::set<std::map<std::string, std::string>> databases;
  return databases;
}

std::string databaseName(const std::map<std::string, std::string>& key) {
  const auto found = key.find("Database");
  return found == key.end() ? std::string() : "\"" + found->second + "\" ";
}

// Brings the registry on `session` from version `from` to the library's: the upgrades above
// `from` (for tables that exist), then every statement.
void upgradeSchema(rdbms::ASSession& session, int from) {
  if (hasTable(session, "xib_application")) {
    for (const auto& upgrade : registrySchemaUpgrades()) {
      if (upgrade.first > from) session.Execute(upgrade.second);
    }
  }
  for (const std::string& statement : registrySchemaStatements()) session.Execute(statement);
}

// Refuses a registry that a newer release of the library made: its tables and views may hold
// what this one would lose or misread, so nothing of it is read as this library's nor written.
void refuseNewer(int version, const std::map<std::string, std::string>& key) {
  if (version <= registrySchemaVersion()) return;
  XIB_THROW("The registry database " + databaseName(key) + "has schema version " +
            std::to_string(version) + ", newer than this library's " +
            std::to_string(registrySchemaVersion()) +
            ": it was made or brought up to date by a newer release; use that release (its "
            "library and programs) with it. Nothing was changed.");
}

}  // namespace

int recordedSchemaVersion(rdbms::ASSession& session) {
  if (!hasTable(session, "xib_schema_version")) return 0;
  return static_cast<int>(
      firstNumber(session, "SELECT `version` FROM `xib_schema_version` WHERE `id` = 1"));
}

void checkRegistrySchema(rdbms::ASSession& session, const std::map<std::string, std::string>& key) {
  {
    korvel::MutexLock lock(checkedMutex);
    if (checked().count(key) != 0) return;
  }
  const int version = recordedSchemaVersion(session);
  const bool made = hasTable(session, "xib_application");
  session.Rollback();
  refuseNewer(version, key);
  // A database without a registry yet (being set up) is left to its setup.
  if (!made) return;
  if (version < registrySchemaVersion()) {
    try {
      upgradeSchema(session, version);
      session.Commit();
    } catch (const std::exception& failure) {
      try {
        session.Rollback();
      } catch (const std::exception&) {
      }
      XIB_THROW("The registry database " + databaseName(key) + "has schema version " +
                std::to_string(version) + ", older than this library's " +
                std::to_string(registrySchemaVersion()) +
                ", and this account may not bring it up to date (" + failure.what() +
                "); run xib-registry-setup with the registry's configuration file as an "
                "account that may change the database's tables");
    }
    Util::logger().warning() << "the registry database " << databaseName(key)
                             << "was brought from schema version " << version << " to "
                             << registrySchemaVersion();
  }
  korvel::MutexLock lock(checkedMutex);
  checked().insert(key);
}

void createRegistrySchema(const std::map<std::string, std::string>& databaseParameters) {
  const Controller::Registry::StorageDescriptor descriptor(
      RdbmsDBOFactory::connectionParameters(databaseParameters));
  Controller::RdbmsSession session = Controller::newOrdinaryRdbmsSession(descriptor, false);
  rdbms::ASSession raw = session.asSession();
  const int version = recordedSchemaVersion(raw);
  refuseNewer(version, databaseParameters);
  upgradeSchema(raw, version);
  session.commit();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
