// Helper of the fork test: begins a registry transaction, forks, and lets the child work on the
// registry while the parent's transaction is open. Prints "child=<code> parent=ok" where the
// child's code is 0 when it could not touch the parent's transaction and committed its own row
// on a connection of its own.
#include "ScratchRegistry.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void insertObject(const Xib::Controller::Registry::StorageDescriptor& descriptor,
                  const std::string& uid) {
  Xib::Controller::getRdbmsSession(descriptor)
      .asSession()
      .Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
               "', 'xib.resource')");
}

int child(const Xib::Controller::Registry::StorageDescriptor& descriptor,
          std::unique_ptr<Xib::Controller::Transaction> inherited) {
  int code = 0;
  try {
    try {
      inherited->commit();
      code |= 1;
    } catch (const Xib::Util::Exception&) {
    }
    try {
      Xib::Controller::getTransactionContext(descriptor).commitTransaction();
      if (Xib::Controller::getTransactionContext(descriptor).transactionInProgress()) code |= 4;
    } catch (const Xib::Util::Exception&) {
      code |= 8;
    }
    inherited.reset();
    Xib::Controller::Transaction own(descriptor);
    insertObject(descriptor, "child");
    own.commit();
  } catch (...) {
    code |= 2;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const Xib::Controller::Registry::StorageDescriptor descriptor(
      Xib::Registry::DBAccess::RdbmsDBOFactory::connectionParameters(
          xibtest::ScratchRegistry::parametersFor(argv[1])));
  auto parent = std::make_unique<Xib::Controller::Transaction>(descriptor);
  insertObject(descriptor, "parent-before");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 70;
  if (pid == 0) std::exit(child(descriptor, std::move(parent)));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 71;
  const int childCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  insertObject(descriptor, "parent-after");
  parent->commit();
  std::printf("child=%d parent=ok\n", childCode);
  return 0;
}
