// One provision of the sample package "hello" on the test hosting and a scratch registry of the
// harness's server, against its references in the same run:
//   statements/minimal = SQL statements the registry's connections sent (the server's per-account
//                        counters, on an account of the registry's own) over the minimal set: one
//                        INSERT per registry row the provision adds, and two for its sequence
//                        value;
//   provision/spawn    = wall time of the provision over one run of its install script alone.
// Each is the median of several provisions.
#include "ScratchRegistry.h"
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/CodeExecution.h"

#include <boost/make_shared.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const int kRuns = 5;
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  xibtest::ScratchRegistry registry("xibprovbench");
  korvel::testing::OdbcConnection admin(db.connectionString(""));
  // The registry on an account of its own, so the server counts its statements apart.
  const std::string account = "xibbench_" + std::to_string(::getpid());
  const std::string password = "b" + std::to_string(::getpid()) + "Q7x";
  admin.execute("DROP USER IF EXISTS '" + account + "'@'%'");
  admin.execute("CREATE USER '" + account + "'@'%' IDENTIFIED BY '" + password + "'");
  admin.execute("GRANT ALL PRIVILEGES ON `" + registry.name() + "`.* TO '" + account + "'@'%'");
  const std::string userstat = admin.queryText("SELECT @@GLOBAL.userstat");
  admin.execute("SET GLOBAL userstat = ON");

  char pattern[] = "/tmp/xib-provision-bench-XXXXXX";
  const std::string work = ::mkdtemp(pattern);
  fs::create_directories(work + "/repository");
  const auto parameters = registry.parameters();
  Xib::Controller::RegistryConfiguration configuration;
  configuration.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                    parameters.at("Port"), parameters.at("Database"));
  configuration.setDBAuthInfo(account, password);
  configuration.setPackageRepositoryPath(work + "/repository");
  Xib::Controller::Registry facade(configuration);
  // The key the panel installs before it provisions: passwords are never stored in clear.
  const unsigned char key[16] = {'p', 'r', 'o', 'v', 'i', 's', 'i', 'o',
                                 'n', '-', 'b', 'e', 'n', 'c', 'h', 'k'};
  Xib::Controller::setEncryptionKey(key, sizeof key);
  korvel::hosting::TestContext context(facade);
  const auto environments =
      boost::make_shared<korvel::hosting::EnvironmentBroker>(work + "/hosting");
  const auto databases = boost::make_shared<korvel::hosting::DatabaseBroker>(
      korvel::hosting::DatabaseServer{db.host(), std::to_string(db.port()), db.connectionString(""),
                                      registry.connectionString()});
  context.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  context.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  const Xib::Registry::Package package = facade.importPackage(XIB_HELLO_PACKAGE_1_0);
  Xib::Registry::PackageConfiguration packageConfiguration =
      facade.newPackageConfiguration(package);
  packageConfiguration.save();

  auto statements = [&] {
    const auto rows = admin.queryRows(
        "SELECT SELECT_COMMANDS + UPDATE_COMMANDS + OTHER_COMMANDS FROM "
        "information_schema.USER_STATISTICS WHERE user = '" +
        account + "'");
    return rows.empty() ? 0.0 : std::stod(rows[0][0]);
  };
  auto rowsWritten = [&] {
    double total = 0;
    for (const auto& row : registry.queryRows(
             "SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
             registry.name() +
             "' AND table_type = 'BASE TABLE' AND table_name LIKE 'xib\\_%' "
             "AND table_name <> 'xib_settings_sequenses'")) {
      total += static_cast<double>(registry.queryInt("SELECT COUNT(*) FROM `" + row[0] + "`"));
    }
    return total;
  };

  std::vector<double> statementRatios, timeRatios, sent, minimal;
  for (int run = 0; run < kRuns; ++run) {
    Xib::Provision::Application application(package, packageConfiguration, context);
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    Xib::Controller::Setting admin_password = application.settings()["admin_password"].clone();
    admin_password.setValue("bench-password-1");
    settings.insert("admin_password", admin_password);
    application.setSettings(settings, false);

    const double rowsBefore = rowsWritten();
    const double before = statements();
    const Clock::time_point start = Clock::now();
    application.provision();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double count = statements() - before;
    const double least = rowsWritten() - rowsBefore + 2;

    // The reference: the install request alone, run again in the same environment.
    const Xib::Hosting::Code install = environments->executed().back();
    auto environment = boost::dynamic_pointer_cast<korvel::hosting::ShellEnvironment>(
        environments->getResource(environments->last()->id(), boost::none));
    korvel::testing::OdbcConnection(db.connectionString(""))
        .execute("DROP TABLE IF EXISTS `" + install.environment["DB_main_NAME"] + "`.greeting");
    const Clock::time_point spawnStart = Clock::now();
    const auto result = environment->executeCode(install);
    const double spawn = std::chrono::duration<double>(Clock::now() - spawnStart).count();
    if (!result.successful) std::fprintf(stderr, "install alone failed\n");

    sent.push_back(count);
    minimal.push_back(least);
    statementRatios.push_back(count / least);
    timeRatios.push_back(took / spawn);
  }
  std::printf("statements sent per provision (median): %.0f, minimal: %.0f\n", median(sent),
              median(minimal));
  for (const auto& row : admin.queryRows(
           "SELECT TOTAL_CONNECTIONS, SELECT_COMMANDS, UPDATE_COMMANDS, OTHER_COMMANDS, "
           "COMMIT_TRANSACTIONS, ROLLBACK_TRANSACTIONS FROM information_schema.USER_STATISTICS "
           "WHERE user = '" +
           account + "'")) {
    std::printf(
        "registry account over the whole run: connections %s, select %s, update %s, "
        "other %s, commits %s, rollbacks %s\n",
        row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(), row[4].c_str(),
        row[5].c_str());
  }
  std::printf("statements/minimal = %.2f (median of %d)\n", median(statementRatios), kRuns);
  std::printf("provision/spawn = %.2f (median of %d)\n", median(timeRatios), kRuns);

  databases->dropAll();
  admin.execute(std::string("SET GLOBAL userstat = ") + (userstat == "1" ? "ON" : "OFF"));
  admin.execute("DROP USER IF EXISTS '" + account + "'@'%'");
  fs::remove_all(work);
  return 0;
}
