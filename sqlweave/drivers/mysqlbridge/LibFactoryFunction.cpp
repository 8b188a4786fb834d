// The plug-in's one export: sqlweave calls it for every database it opens on this driver.
#include "MySQLDatabaseImp.h"
#include "mysqlbridge_export.h"

extern "C" MYSQLBRIDGE_EXPORT rdbms::ASDatabaseImp* LibFactoryFunction(
    const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  return new rdbms::MySQLDatabaseImp(config, encrypter);
}
