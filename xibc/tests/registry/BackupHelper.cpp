// Helper of the backup tests: saves a backup of the given application inside a registry
// transaction that it never ends, prints "saved" and waits to be killed. Prints "error <text>"
// when the save fails.
#include "ScratchRegistry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  try {
    Xib::Controller::RegistryConfiguration configuration =
        xibtest::ScratchRegistry::configurationFor(argv[1]);
    Xib::Registry::Application application(configuration);
    if (!application.load(argv[2])) {
      std::printf("error no application\n");
      return 1;
    }
    Xib::Controller::Transaction transaction(configuration.getStorageDescriptor());
    Xib::Registry::ApplicationBackup backup(configuration, application);
    backup.save();
    std::printf("saved\n");
    std::fflush(stdout);
    // Holds the transaction open until the test kills this process.
    for (;;) pause();
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
  }
  return 1;
}
