// Helper of the concurrent import test: imports archive argv[3] into repository argv[2] of the
// scratch registry argv[1] once its input says "go"; prints "ok <uid>" or "error <message>".
#include "ScratchRegistry.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Package.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(argv[1]);
  configuration.setPackageRepositoryPath(argv[2]);
  Xib::Controller::Registry registry(configuration);
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  try {
    const std::string uid = registry.importPackage(argv[3]).getUID();
    std::cout << "ok " << uid << std::endl;
  } catch (const std::exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  }
  return 0;
}
