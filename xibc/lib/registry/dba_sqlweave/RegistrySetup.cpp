#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

void createRegistrySchema(const std::map<std::string, std::string>& databaseParameters) {
  const Controller::Registry::StorageDescriptor descriptor(
      RdbmsDBOFactory::connectionParameters(databaseParameters));
  Controller::RdbmsSession session = Controller::newOrdinaryRdbmsSession(descriptor);
  rdbms::ASSession raw = session.asSession();
  for (const std::string& statement : registrySchemaStatements()) raw.Execute(statement);
  session.commit();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
