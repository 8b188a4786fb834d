// A registry database of one test's own on the harness's MariaDB server: a fresh database
// with the registry's tables and views, dropped again when the object goes. Tests reach it
// through the registry (descriptor(), parameters()) and check it through a connection of
// their own (execute(), queryText(), queryInt()).
#pragma once

#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/ScratchDatabase.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/StorageDescriptor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xibtest {

// A raw unixODBC connection to the harness's server, outside the registry's code.
using OdbcConnection = korvel::testing::OdbcConnection;

class ScratchRegistry {
 public:
  // The database is named "<prefix>_<pid>_<n>"; the schema is applied at once.
  explicit ScratchRegistry(const std::string& prefix = "xibreg");

  const std::string& name() const { return database_.name(); }
  // The registry's database parameters for this database (driver library, host, port,
  // database, user and password of the harness).
  std::map<std::string, std::string> parameters() const;
  Xib::Controller::Registry::StorageDescriptor descriptor() const;
  std::string connectionString() const { return database_.connectionString(); }

  // On a connection of the helper's own, in auto-commit mode: it sees committed rows only.
  void execute(const std::string& sql);
  std::string queryText(const std::string& sql, bool* isNull = nullptr);
  std::int64_t queryInt(const std::string& sql);
  std::vector<std::vector<std::string>> queryRows(const std::string& sql);

  // How queryRows shows NULL.
  static const std::string& kNull() { return OdbcConnection::kNull; }

  // The registry's database parameters for a database of the harness's server.
  static std::map<std::string, std::string> parametersFor(const std::string& database);

  // A registry configuration on a database of the harness's server, set up as a panel sets one
  // up: through its connection and account setters.
  static Xib::Controller::RegistryConfiguration configurationFor(const std::string& database);

  // The driver library the registry's sessions are opened with.
  static std::string driverLibrary();

 private:
  korvel::testing::ScratchDatabase database_;
  std::unique_ptr<OdbcConnection> connection_;
};

}  // namespace xibtest
