// The library's process-wide objects whose construction order matters, built at load in this
// file's order and destroyed at unload in the reverse order: the order of dynamic
// initialisation within one translation unit is the order of definition, while across units it
// is unspecified.
//
// Text constants do not belong here: each unit defines its names beside its sources (constexpr
// arrays, or std::string constants that no code reads while the library loads). A constant that
// is read during load, such as the registry's table of value columns, is built in the same file
// as what it copies, after it.
//
// Adding a load step: declare the unit's hooks in utils/LoadSteps.h, define them in the unit's
// own source file, and define a LoadStep at its place in the sequence below, e.g.
//   LoadStep descriptorCache(&LoadSteps::createDescriptorCache, &LoadSteps::dropDescriptorCache);
// The first function runs at load, the second (optional) at unload, after every later step's.

#include "platform/Logger.h"
#include "utils/BackendBridge.h"
#include "utils/LoadSteps.h"
#include "xib/Util/Log.h"

namespace Xib {
namespace {

// Runs `load` when built and `unload` (when given) when destroyed.
class LoadStep {
 public:
  explicit LoadStep(void (*load)(), void (*unload)() = nullptr) : unload_(unload) {
    if (load) load();
  }
  ~LoadStep() {
    if (unload_) unload_();
  }
  LoadStep(const LoadStep&) = delete;
  LoadStep& operator=(const LoadStep&) = delete;

 private:
  void (*unload_)();
};

// The sockets library needs no start-up on this platform.

// The library logger; destroyed after everything built after it.
Platform::Logger libraryLogger("XIBC");

// The log bridges on "RDBMS" and "XIBC" (rdbms::logger goes to level 50).
Util::LogBridges logBridges(libraryLogger);

// The licence text of licences without one (EMPTY_LICENSE_TEXT) is defined beside the licence
// model: it needs nothing and nothing reads it while the library loads.

// The package cache, empty and with limit 0 until the registry sets one.
LoadStep packageCache(&LoadSteps::createPackageCache, &LoadSteps::dropPackageCache);

// The XML parser's global state.
LoadStep xmlParser(&LoadSteps::startXmlParser, &LoadSteps::stopXmlParser);

// The backup archive's type registrations.
LoadStep backupArchiveTypes(&LoadSteps::registerBackupArchiveTypes);

// The per-thread registry transaction contexts; deleted before the logger their release
// writes to.
LoadStep transactionContexts(&LoadSteps::createTransactionContextSlot,
                             &LoadSteps::dropTransactionContextSlot);

// The default encryption key; never destroyed.
LoadStep defaultKey(&LoadSteps::createDefaultKey);

}  // namespace

Platform::Logger& Util::logger() { return libraryLogger; }

}  // namespace Xib
