// xib-registry-marks <registry configuration file>
// xib-registry-marks <registry configuration file> --clear <application uid>
// xib-registry-marks --help | --version
//
// Lists the life-cycle operation marks of a registry's applications (one line each: the
// application's UID, the operation, its process and host, and whether that process still runs
// when it is of this host), or clears the mark of one application, saying what the operation
// may have left half done. A mark of a process of this host that still runs is not cleared:
// the operation is in progress. A mark of another host cannot be checked: clearing it is the
// administrator's word that its process no longer runs.
#include "korvel/ipc/ProcessLiveness.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Application.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char kProgram[] = KORVEL_PROGRAM_NAME;
const char kUsage[] = " <registry configuration file> [--clear <application uid>]";

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

const char kRunning[] = "running";

// kRunning, "ended", or why it cannot be checked.
std::string processState(const Xib::Registry::OperationMark& mark) {
  if (mark.host != hostName()) return "of another host: cannot be checked";
  if (!korvel::ipc::isProcessAlive(mark.pid)) return "ended";
  const std::uint64_t start = korvel::ipc::processStartTime(mark.pid);
  if (start == 0) return "a process of that id runs, whose start cannot be read: cannot be checked";
  return std::to_string(start) != mark.processStart ? "ended" : kRunning;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// What an operation that did not finish may have left half done, and what to do about it.
std::string leftHalfDone(const std::string& operation) {
  if (operation == "provision" || startsWith(operation, "provision child")) {
    return "the application (or the resource named) may be half provisioned: unprovision it, "
           "forcibly if a plain unprovision fails";
  }
  if (startsWith(operation, "unprovision")) {
    return "the application (or the resource named) may be half removed: unprovision it "
           "again, forcibly if a plain unprovision fails";
  }
  if (startsWith(operation, "update") || startsWith(operation, "unfinished update") ||
      startsWith(operation, "rollback")) {
    return "the application may be between two packages: the registry still names the package "
           "it left; run the same update again, or roll it back";
  }
  if (operation == "backup") {
    return "an unfinished backup may be left behind: it is never listed nor restored; remove it "
           "by its UID (a browser filter with enabled false lists it)";
  }
  if (operation == "restore") {
    return "the application may be half restored: restore a backup again; the restore's own "
           "backup of the state before is left unfinished (never listed)";
  }
  return "settings or files of the application may be half changed: run the operation again";
}

int fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << '\n';
  return 1;
}

int list(Xib::Controller::Registry& registry) {
  Xib::Registry::ApplicationBrowser browser =
      registry.newApplicationBrowser(Xib::Registry::ApplicationBrowser::Filter());
  browser.browse();
  while (browser.hasNext()) {
    const Xib::Registry::Application application = browser.next();
    const auto mark = application.readOperation();
    if (!mark) continue;
    std::cout << application.getUID() << ": " << mark->describe() << " (" << processState(*mark)
              << ")\n";
  }
  return 0;
}

int clear(Xib::Controller::Registry& registry, const std::string& uid) {
  Xib::Registry::Application application = registry.getApplication(uid);
  const auto mark = application.readOperation();
  if (!mark) {
    std::cout << uid << ": no operation mark\n";
    return 0;
  }
  if (processState(*mark) == kRunning) {
    return fail(uid + ": " + mark->describe() + " is in progress; its mark is not cleared");
  }
  if (!application.replaceOperation(mark, std::nullopt)) {
    return fail(uid + ": the mark changed meanwhile; list the marks again");
  }
  std::cout << uid << ": cleared the mark of " << mark->describe() << "; "
            << leftHalfDone(mark->operation) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "usage: " << kProgram << kUsage << "\n"
              << "Lists the life-cycle operation marks of the registry's applications, or\n"
              << "clears the mark of one (never of a process of this host that still runs),\n"
              << "saying what the operation may have left half done.\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << kProgram << ' ' << KORVEL_VERSION << '\n';
    return 0;
  }
  const bool clearing = argc == 4 && std::strcmp(argv[2], "--clear") == 0;
  if ((argc != 2 && !clearing) || argv[1][0] == '\0') {
    std::cerr << "usage: " << kProgram << kUsage << "\n";
    return 2;
  }
  try {
    const Xib::Controller::RegistryConfiguration configuration(argv[1]);
    Xib::Controller::Registry registry(configuration);
    return clearing ? clear(registry, argv[3]) : list(registry);
  } catch (const std::exception& failure) {
    return fail(std::string(argv[1]) + ": " + failure.what());
  } catch (...) {
    return fail(std::string(argv[1]) + ": the registry could not be read");
  }
}
