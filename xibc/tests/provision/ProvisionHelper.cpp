// Helper of the provisioning tests that need processes of their own: on scratch registry argv[1]
// with package repository argv[2], provisions the package argv[3] with configuration argv[4] on
// the test hosting (shell environments under argv[5], databases recorded in the registry's
// database) once its input says "go"; prints "ok <resource uid> <database name>" or
// "error <message>". With more arguments it runs another operation instead:
//   titled <title>                 provisions with the sample's password and this title
//   update <resource uid> <package uid>
//   configure <resource uid>
//   title <resource uid> <title>   stores that title
//   backup <resource uid>          prints "ok <backup uid>"
//   restore <resource uid> <backup uid>
//   unprovision <resource uid>
//   child <resource uid> <resource type>   adds a child resource of that type
//   remove-backup <resource uid> <backup uid>
// Before the operation, "kill-at-provision" or "kill-at-unprovision" makes the process kill
// itself (SIGKILL) when the hosting is told of a resource registered or about to be removed;
// "kill-after-backup-removal" once a database's backup copy is dropped, and
// "hold-after-backup-removal" stands still there (after creating "<argv[5]>/removal/held")
// until "<argv[5]>/removal/release" appears.
// "stay" keeps the process alive once the operation has ended (failed or not) until its input
// gives another line.
#include "ProvisionKey.h"
#include "ScratchRegistry.h"
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Util/Exception.h"

#include <boost/make_shared.hpp>
#include <signal.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The test hosting, killing this process at the step it was told to.
class KillingContext : public korvel::hosting::TestContext {
 public:
  using TestContext::TestContext;
  bool killAtProvision = false;
  bool killAtUnprovision = false;
  void onProvisionApplicationResource(const std::string& uid) override {
    if (killAtProvision) raise(SIGKILL);
    TestContext::onProvisionApplicationResource(uid);
  }
  void onUnprovisionApplicationResource(const std::string& uid) override {
    if (killAtUnprovision) raise(SIGKILL);
    TestContext::onUnprovisionApplicationResource(uid);
  }
};

// Creates "<directory>/held" and waits (at most ten minutes) for "<directory>/release".
void holdUntilReleased(const std::string& directory) {
  std::filesystem::create_directories(directory);
  std::ofstream(directory + "/held").close();
  for (int i = 0; i < 3000 && !std::filesystem::exists(directory + "/release"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void runOperation(Xib::Controller::Registry& registry, Xib::Hosting::Context& context,
                  const std::string& package, const std::string& configuration,
                  const std::vector<std::string>& operation) {
  const std::string& name = operation[0];
  if (name == "titled" && operation.size() == 2) {
    Xib::Provision::Application application(
        registry.getPackage(package), registry.getPackageConfiguration(configuration), context);
    const auto initial = application.settings();
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    Xib::Controller::Setting password = initial["admin_password"].clone();
    password.setValue("adm1n-Secret-42");
    settings.insert("admin_password", password);
    Xib::Controller::Setting title = initial["title"].clone();
    title.setValue(operation[1]);
    settings.insert("title", title);
    application.setSettings(settings, true);
    application.provision();
    std::cout << "ok " << application.id() << std::endl;
  } else if (name == "update" && operation.size() == 3) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    application.update(registry.getPackage(operation[2]));
    std::cout << "ok " << application.id() << std::endl;
  } else if (name == "title" && operation.size() == 3) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    Xib::Controller::Setting title = application.settings()["title"].clone();
    title.setValue(operation[2]);
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    settings.insert("title", title);
    application.setSettings(settings, true);
    std::cout << "ok " << application.id() << std::endl;
  } else if (name == "configure" && operation.size() == 2) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    application.configure();
    std::cout << "ok " << application.id() << std::endl;
  } else if (name == "backup" && operation.size() == 2) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    const std::string uid = application.createApplicationBackup().getUID();
    std::cout << "ok " << uid << std::endl;
  } else if (name == "restore" && operation.size() == 3) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    application.restoreApplicationBackup(registry.getApplicationBackup(operation[2]));
    std::cout << "ok " << application.id() << std::endl;
  } else if (name == "unprovision" && operation.size() == 2) {
    Xib::Provision::ApplicationResource::getApplicationResource(operation[1], context)
        .unprovision();
    std::cout << "ok " << operation[1] << std::endl;
  } else if (name == "remove-backup" && operation.size() == 3) {
    Xib::Provision::Application application =
        Xib::Provision::Application::getApplication(operation[1], context);
    Xib::Registry::ApplicationBackup backup = registry.getApplicationBackup(operation[2]);
    application.removeApplicationBackup(backup);
    std::cout << "ok " << operation[2] << std::endl;
  } else if (name == "child" && operation.size() == 3) {
    Xib::Provision::ApplicationResource child =
        Xib::Provision::Application::getApplication(operation[1], context)
            .newChildResource(operation[2]);
    child.provision();
    std::cout << "ok " << child.id() << std::endl;
  } else {
    std::cout << "error usage" << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  std::vector<std::string> operation(argv + 6, argv + argc);
  const std::string step = operation.empty() ? std::string() : operation[0];
  const bool killAtProvision = step == "kill-at-provision";
  const bool killAtUnprovision = step == "kill-at-unprovision";
  const bool killAfterRemoval = step == "kill-after-backup-removal";
  const bool holdAfterRemoval = step == "hold-after-backup-removal";
  if (killAtProvision || killAtUnprovision || killAfterRemoval || holdAfterRemoval) {
    operation.erase(operation.begin());
  }
  const bool stay = !operation.empty() && operation[0] == "stay";
  if (stay) operation.erase(operation.begin());
  xibtest::installProvisionTestKey();
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(argv[1]);
  configuration.setPackageRepositoryPath(argv[2]);
  Xib::Controller::Registry registry(configuration);
  KillingContext context(registry);
  context.killAtProvision = killAtProvision;
  context.killAtUnprovision = killAtUnprovision;
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  context.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE,
                        boost::make_shared<korvel::hosting::EnvironmentBroker>(argv[5]));
  const auto databases = boost::make_shared<korvel::hosting::DatabaseBroker>(
      korvel::hosting::DatabaseServer{db.host(), std::to_string(db.port()), db.connectionString(""),
                                      db.connectionString(argv[1]), argv[1]});
  if (killAfterRemoval) {
    databases->afterBackupRemoved = [](const std::string&) { raise(SIGKILL); };
  } else if (holdAfterRemoval) {
    const std::string directory = std::string(argv[5]) + "/removal";
    databases->afterBackupRemoved = [directory](const std::string&) {
      holdUntilReleased(directory);
    };
  }
  context.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  try {
    if (!operation.empty()) {
      runOperation(registry, context, argv[3], argv[4], operation);
    } else {
      Xib::Provision::Application application(registry.getPackage(argv[3]),
                                              registry.getPackageConfiguration(argv[4]), context);
      application.provision();
      std::string database;
      for (const auto& reference : application.referencedResources()) {
        const auto hosting =
            boost::dynamic_pointer_cast<Xib::Hosting::Database>(reference.hostingResource());
        if (hosting) database = hosting->name();
      }
      std::cout << "ok " << application.id() << " " << database << std::endl;
    }
  } catch (const Xib::Util::Exception& failure) {
    std::cout << "error " << failure.what() << " at " << failure.debug_info() << std::endl;
  } catch (const std::exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  }
  if (stay) std::getline(std::cin, line);
  return 0;
}
