// Helper of the life-cycle tests: a process of its own on scratch registry argv[1] with package
// repository argv[2] and the test hosting's shell environments under argv[3]. Once its input
// says "go" it runs one operation and prints "ok <resource uid>" or "error <message>":
//   provision <package uid> <configuration uid> <title>
//   update <resource uid> <package uid>
//   configure <resource uid>
#include "ScratchRegistry.h"
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/Application.h"
#include "xib/Util/Exception.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <iostream>
#include <string>

// Plays one life-cycle operation in a separate process, so that a test can start it, time it and
// kill it. It builds a registry from the first two paths given, plugs an environment broker and a
// database broker into a hosting context, prints "ready" and blocks on one line of input. Only
// then does it find or create the application and run the operation named by argv[4]. The outcome
// goes to standard output as a single line.
int main(int argc, char** argv) {
  // Every operation takes at least one argument of its own: program, registry, repository,
  // hosting, operation and one UID make 6. Status 2 comes back before "ready" is printed.
  if (argc < 6) return 2;
  const std::string operation = argv[4];
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(argv[1]);
  configuration.setPackageRepositoryPath(argv[2]);
  Xib::Controller::Registry registry(configuration);
  korvel::hosting::TestContext context(registry);
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  context.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE,
                        boost::make_shared<korvel::hosting::EnvironmentBroker>(argv[3]));
  context.factory().add(
      Xib::Hosting::DATABASE_RESOURCE_TYPE,
      boost::make_shared<korvel::hosting::DatabaseBroker>(
          korvel::hosting::DatabaseServer{db.host(), std::to_string(db.port()),
                                          db.connectionString(""), db.connectionString(argv[1])}));
  // The setup above stands outside the try block, so a failure there ends the process without
  // "ready", while a failure of the operation itself is printed as an "error" line.
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  try {
    // The count includes the program's name: five fixed entries and the operation's own three give
    // 8. An operation given with another count ends in the usage error.
    if (operation == "provision" && argc == 8) {
      Xib::Provision::Application application(registry.getPackage(argv[5]),
                                              registry.getPackageConfiguration(argv[6]), context);
      auto given = application.settings();
      Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
      Xib::Controller::Setting password = given["admin_password"].clone();
      password.setValue("adm1n-Secret-42");
      settings.insert("admin_password", password);
      Xib::Controller::Setting title = given["title"].clone();
      title.setValue(argv[7]);
      settings.insert("title", title);
      application.setSettings(settings, true);
      application.provision();
      std::cout << "ok " << application.id() << std::endl;
    } else if (operation == "update" && argc == 7) {
      Xib::Provision::Application application =
          Xib::Provision::Application::getApplication(std::string(argv[5]), context);
      application.update(registry.getPackage(argv[6]));
      std::cout << "ok " << application.id() << std::endl;
    } else if (operation == "configure" && argc == 6) {
      Xib::Provision::Application application =
          Xib::Provision::Application::getApplication(std::string(argv[5]), context);
      application.configure();
      std::cout << "ok " << application.id() << std::endl;
    } else {
      std::cout << "error usage" << std::endl;
    }
  } catch (const Xib::Util::Exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  } catch (const std::exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  }
  // The status is 0 after a failed operation too; the parent has to read the printed line to tell
  // success from failure.
  return 0;
}
