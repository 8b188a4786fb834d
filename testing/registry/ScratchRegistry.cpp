/*
 * Creates a database on the harness's server, connects to it and runs the registry's schema
 * statements on that connection, in the order they are listed. The same connection later serves
 * the SQL that tests run to prepare or check data. The registry is pointed at the database by a
 * parameter map, which is also turned into a configuration or a storage descriptor, so all three
 * forms name the same server and account.
 */
#include "ScratchRegistry.h"

#include "korvel/testing/TestDb.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"

namespace xibtest {

// database_ must be declared before connection_: its name goes into the connection string, and on
// destruction the connection is then closed before the database goes.
ScratchRegistry::ScratchRegistry(const std::string& prefix)
    : database_(prefix),
      connection_(std::make_unique<OdbcConnection>(database_.connectionString())) {
  for (const std::string& statement : Xib::Registry::DBAccess::registrySchemaStatements()) {
    connection_->execute(statement);
  }
}

// The plug-in's file name, found beside sqlweave like any bare "DriverLibrary".
std::string ScratchRegistry::driverLibrary() { return "mysqlbridge.so"; }

std::map<std::string, std::string> ScratchRegistry::parameters() const {
  return parametersFor(name());
}

Xib::Controller::RegistryConfiguration ScratchRegistry::configurationFor(
    const std::string& database) {
  const auto parameters = parametersFor(database);
  Xib::Controller::RegistryConfiguration configuration;
  // The keys must be spelled as in parametersFor, because at() throws for one that is absent.
  configuration.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                    parameters.at("Port"), parameters.at("Database"));
  configuration.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));
  return configuration;
}

std::map<std::string, std::string> ScratchRegistry::parametersFor(const std::string& database) {
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  // All values are text, so the port number is converted here.
  return {{"DriverLibrary", driverLibrary()},
          {"Host", db.host()},
          {"Port", std::to_string(db.port())},
          {"Database", database},
          {"UserName", db.user()},
          {"Password", db.password()}};
}

Xib::Controller::Registry::StorageDescriptor ScratchRegistry::descriptor() const {
  // As the registry's factory hands them to its storage context.
  return Xib::Controller::Registry::StorageDescriptor(
      Xib::Registry::DBAccess::RdbmsDBOFactory::connectionParameters(parameters()));
}

void ScratchRegistry::execute(const std::string& sql) { connection_->execute(sql); }
std::string ScratchRegistry::queryText(const std::string& sql, bool* isNull) {
  return connection_->queryText(sql, isNull);
}
std::int64_t ScratchRegistry::queryInt(const std::string& sql) {
  return connection_->queryInt(sql);
}
std::vector<std::vector<std::string>> ScratchRegistry::queryRows(const std::string& sql) {
  return connection_->queryRows(sql);
}

}  // namespace xibtest
