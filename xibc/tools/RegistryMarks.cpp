// xib-registry-marks <registry configuration file>
// xib-registry-marks <registry configuration file> --clear <application uid>
// xib-registry-marks --help | --version
//
// Lists the life-cycle operation marks of a registry's applications, one line each: the
// application's UID, the operation, its process and host, and what the mark is: running now
// (its operation holds the application's witness), left unfinished by a failed operation (its
// process still runs and no operation has held the witness for a grace period: an operation
// whose witness's connection went takes it again before that), left by a dead process, or of
// another host or of another pid namespace of this host (host "<host> (pid namespace
// <inode>)"), whose process cannot be checked from here and which is judged by its witness
// alone; judged as the library judges it (OperationWitness::judge). Or clears the mark of one
// application, saying what the operation may have left half done. A running operation's mark is
// never cleared; nor is one whose clearing would make what the operation left half made read as
// done (a provisioning, an added resource, an unprovisioning, an update): the command says what to
// run instead, which takes the mark over. Such a mark of another host is given to this host as left
// by a dead process (clearing it is the administrator's word that its process no longer runs), so
// that the operations that may go on from there take it over.
#include "korvel/ipc/ProcessLiveness.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBAccess/OperationWitness.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

using Xib::Registry::DBAccess::OperationWitness;

const char kProgram[] = KORVEL_PROGRAM_NAME;
const char kUsage[] = " <registry configuration file> [--clear <application uid>]";

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

const char kUnfinishedUpdate[] = "unfinished update from ";
const char kUpdateFrom[] = "update from ";

// For a mark whose clearing would make what its operation left half made read as done: what
// the application would wrongly read as, and what to run instead (an operation that takes the
// mark over). Empty for a mark that may be cleared.
struct Instead {
  std::string wouldRead;
  std::string run;
};
std::optional<Instead> notToClear(const std::string& operation) {
  if (operation == "provision") {
    return Instead{"the half provisioned application would read as provisioned",
                   "unprovision the application (forcibly if a plain unprovision fails)"};
  }
  if (startsWith(operation, "provision child")) {
    return Instead{"the half added resource would read as provisioned",
                   "unprovision that resource" + operation.substr(std::strlen("provision child")) +
                       ", or the application (forcibly if a plain unprovision fails)"};
  }
  if (startsWith(operation, "unprovision")) {
    return Instead{"the half removed application or resource would read as provisioned",
                   "unprovision it again (forcibly if a plain unprovision fails)"};
  }
  if (startsWith(operation, kUpdateFrom) || startsWith(operation, kUnfinishedUpdate)) {
    return Instead{
        "the application would read as done with its update while it may be "
        "between two packages",
        "run the same update again, roll it back, or unprovision the application"};
  }
  return std::nullopt;
}

// What an operation that did not finish may have left half done, and what to do about it.
std::string leftHalfDone(const std::string& operation) {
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
    // A mark whose process runs and whose witness is free may be an operation taking its
    // witness again: watched for the grace period before it is called left.
    std::cout << application.getUID() << ": " << mark->describe() << " ("
              << Xib::Registry::DBAccess::describe(OperationWitness::judge(
                     registry.getStorageDescriptor(), application.getUID(), *mark, true))
              << ")\n";
  }
  return 0;
}

// This process's own mark for `operation`: once it has ended, the mark reads as left by a
// dead process of this host.
Xib::Registry::OperationMark ownMark(const std::string& operation) {
  Xib::Registry::OperationMark mark;
  mark.operation = operation;
  mark.host = OperationWitness::markHost();
  mark.pid = static_cast<std::int32_t>(getpid());
  mark.processStart = std::to_string(korvel::ipc::ownProcessStartTime());
  return mark;
}

int clear(Xib::Controller::Registry& registry, const std::string& uid) {
  Xib::Registry::Application application = registry.getApplication(uid);
  const auto judged = application.readOperation();
  if (!judged) {
    std::cout << uid << ": no operation mark\n";
    return 0;
  }
  // Judged as the library judges it (before the witness is taken here: held by this process,
  // it would read as held): an operation that may still run keeps its mark.
  if (Xib::Registry::DBAccess::runs(
          OperationWitness::judge(registry.getStorageDescriptor(), uid, *judged, true)) &&
      judged->host == OperationWitness::markHost()) {
    return fail(uid + ": " + judged->describe() + " is in progress; its mark is not cleared");
  }
  // Held while the mark is looked at again and changed: no operation starts on the
  // application meanwhile, and one that took its witness again since is seen as running.
  const std::unique_ptr<OperationWitness> witness =
      OperationWitness::take(registry.getStorageDescriptor(), uid, 2);
  const auto mark = application.readOperation();
  if (!mark) {
    std::cout << uid << ": no operation mark\n";
    return 0;
  }
  if (!witness) {
    const std::string foreign =
        OperationWitness::heldByAnotherAccount(registry.getStorageDescriptor(), uid);
    if (!foreign.empty()) return fail(uid + ": its mark is not cleared: " + foreign);
    return fail(uid + ": " + mark->describe() + " is in progress; its mark is not cleared");
  }
  if (*mark != *judged) {
    return fail(uid + ": the mark changed meanwhile; list the marks again");
  }
  const bool here = mark->host == OperationWitness::markHost();
  if (const std::optional<Instead> instead = notToClear(mark->operation)) {
    if (here || startsWith(mark->operation, kUnfinishedUpdate)) {
      return fail(uid + ": the mark of " + mark->describe() + " is not cleared: " +
                  instead->wouldRead + "; " + instead->run + " instead, which takes it over");
    }
    // Another host's: from now on a mark of this host whose process has ended.
    Xib::Registry::OperationMark next = ownMark(mark->operation);
    if (startsWith(mark->operation, kUpdateFrom)) {
      next = *mark;
      next.operation = kUnfinishedUpdate + mark->operation.substr(std::strlen(kUpdateFrom));
    }
    if (!application.replaceOperation(mark, next)) {
      return fail(uid + ": the mark changed meanwhile; list the marks again");
    }
    std::cout << uid << ": the mark of " << mark->describe() << " is not cleared, as "
              << instead->wouldRead << "; it now reads as " << next.describe()
              << ", left unfinished; " << instead->run << ", which takes it over\n";
    return 0;
  }
  if (!application.replaceOperation(mark, std::nullopt)) {
    return fail(uid + ": the mark changed meanwhile; list the marks again");
  }
  std::cout << uid << ": cleared the mark of " << mark->describe() << "; "
            << leftHalfDone(mark->operation) << "\n";
  return 0;
}

// One line, as every failure.
int usage() {
  std::cerr << "usage: " << kProgram << kUsage << " | --help | --version\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "usage: " << kProgram << kUsage << "\n"
              << "       " << kProgram << " --help | --version\n"
              << "Lists the life-cycle operation marks of the registry's applications, each\n"
              << "with what it is (running now, left unfinished by a failed operation, left\n"
              << "by a dead process, of another host or pid namespace), or clears the mark of\n"
              << "one, saying what the operation may have left half done. A running\n"
              << "operation's mark is never cleared, nor one whose clearing would make a half\n"
              << "made application read as done: the command says what to run instead.\n"
              << "  --help     print this text and exit\n"
              << "  --version  print the program's version and exit\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << kProgram << ' ' << KORVEL_VERSION << '\n';
    return 0;
  }
  // A configuration file whose name starts with '-' is given as ./-name.
  if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-') return usage();
  const bool clearing = argc == 4 && std::strcmp(argv[2], "--clear") == 0 && argv[3][0] != '\0';
  if (argc != 2 && !clearing) return usage();
  const std::string path = argv[1];
  try {
    const Xib::Controller::RegistryConfiguration configuration(path);
    Xib::Controller::Registry registry(configuration);
    return clearing ? clear(registry, argv[3]) : list(registry);
  } catch (const std::exception& failure) {
    const std::string what = failure.what();
    // The configuration's reader names the file itself.
    return fail(what.find("configuration file " + path + ":") != std::string::npos
                    ? what
                    : path + ": " + what);
  } catch (...) {
    return fail(path + ": the registry could not be read");
  }
}
