// The registry tests' database driver: sqlweave's ODBC layer on the harness's server, with the
// sessions and SQL text that the tests and the registry's transactions need.
#include "OdbcTestDriver.h"
#include "xib_registry_test_driver_export.h"

extern "C" XIB_REGISTRY_TEST_DRIVER_EXPORT rdbms::ASDatabaseImp* LibFactoryFunction(
    const rdbms::Config& config, const rdbms::Encrypter_t*) {
  return new odbctest::Database(config);
}
