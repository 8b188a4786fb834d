// Helper of the parallel provisioning test: on scratch registry argv[1] with package repository
// argv[2], provisions the package argv[3] with configuration argv[4] on the test hosting (shell
// environments under argv[5], databases recorded in the registry's database) once its input
// says "go"; prints "ok <resource uid> <database name>" or "error <message>".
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
#include "xib/Util/Exception.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(argv[1]);
  configuration.setPackageRepositoryPath(argv[2]);
  Xib::Controller::Registry registry(configuration);
  korvel::hosting::TestContext context(registry);
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  context.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE,
                        boost::make_shared<korvel::hosting::EnvironmentBroker>(argv[5]));
  context.factory().add(
      Xib::Hosting::DATABASE_RESOURCE_TYPE,
      boost::make_shared<korvel::hosting::DatabaseBroker>(
          korvel::hosting::DatabaseServer{db.host(), std::to_string(db.port()),
                                          db.connectionString(""), db.connectionString(argv[1])}));
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  try {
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
  } catch (const Xib::Util::Exception& failure) {
    std::cout << "error " << failure.what() << " at " << failure.debug_info() << std::endl;
  } catch (const std::exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  }
  return 0;
}
