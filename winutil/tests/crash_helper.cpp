// Helper process of the crash-report tests.
//   settings            prints "enabled=<0|1> max=<n> dir=<folder> name=<name>"
//   guarded <fault>     the fault inside a public operation; prints the message and "alive"
//   twice               two guarded faults in one second; prints "alive"
//   thread              a guarded fault on a second thread; prints the message
//   unguarded           an engine-like handler, then our handlers, then a fault outside guards
//   sent                an engine-like handler, then raise(SIGSEGV) inside a guard: a sent
//                       signal is not a fault
//   abort               abort() (what heap corruption ends in)
//   wait                a fault in a bare guard under a wait's cancelation point; prints whether
//   the
//                       thread's points are back to the enclosing one ("clean")
//   exit                nothing: loading and unloading the library (pruning) only
//   module <path>       an engine-like handler, then a module that carries the library is
//                       loaded; a guarded fault in it, a fault outside its guards, then (when
//                       the second argument is "unload") a fault after it is unloaded
//   profile <fault>     a module's profile (switch "GenerateProbeCrashDumps", prefix "probe_"),
//                       then the fault inside a public operation; prints the message, "alive"
//   profile-exit        the profile only: loading and unloading (pruning its reports)
//   translate           the translator's own work for a fault record (a report when enabled,
//                       then cwrpexception); prints the message
//   dump <path>...      one report to each path; prints "done" (a failure is only logged)
// Faults: null, divide, overflow.
#include "winutil/CrashDump.h"
#include "winutil/ExecuteContext.h"
#include "winutil/PublicOperation.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

volatile int zero = 0;
volatile int* volatile nowhere = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) int nullRead() { return *nowhere; }

__attribute__((noinline, no_sanitize("address", "undefined"))) int divide() { return 7 / zero; }

// Deep enough to overflow any stack; the bound only keeps the compiler from calling it endless.
__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse(int depth) {
  volatile char block[1024];
  block[0] = static_cast<char>(depth);
  if (depth > (1 << 30) + zero) return block[0];
  return recurse(depth + 1) + block[0];
}

int fault(const std::string& kind) {
  if (kind == "divide") return divide();
  if (kind == "overflow") return recurse(0);
  return nullRead();
}

void engineHandler(int) {
  static const char kText[] = "engine\n";
  (void)!write(1, kText, sizeof kText - 1);
  signal(SIGSEGV, SIG_DFL);
}

std::string guardedMessage(const std::string& kind) {
  try {
    winutil::publicOperation(WINUTIL_LOCATION("probe(x)", "Probe::run"),
                             [&] { return fault(kind); });
  } catch (const winutil::vexception& e) {
    return e.message();
  }
  return "no exception";
}

void printLine(const std::string& text) {
  std::string flat = text;
  for (char& c : flat) c = c == '\n' ? '|' : c;
  std::printf("%s\n", flat.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "settings") {
    winutil::CrashDumpInfo& info = winutil::CrashDumpInfo::instance();
    std::printf("enabled=%d max=%u dir=%s name=%s\n", info.enabled() ? 1 : 0, info.maxCount(),
                info.directory().c_str(), info.name().c_str());
    return 0;
  }
  if (mode == "guarded") {
    printLine(guardedMessage(argc > 2 ? argv[2] : "null"));
    printLine("alive");
    return 0;
  }
  if (mode == "wait-guarded") {
    winutil::CrashDumpInfo::instance();
    printLine("loaded");
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 3;
    printLine(guardedMessage("null"));
    return 0;
  }
  if (mode == "twice") {
    guardedMessage("null");
    guardedMessage("null");
    printLine("alive");
    return 0;
  }
  if (mode == "thread") {
    std::string message;
    std::thread worker([&] { message = guardedMessage("null"); });
    worker.join();
    printLine(message);
    return 0;
  }
  if (mode == "unguarded") {
    signal(SIGSEGV, engineHandler);
    winutil::publicOperation(WINUTIL_LOCATION("", "Probe::install"), [] {});
    printLine("installed");
    return fault("null");
  }
  if (mode == "sent") {
    signal(SIGSEGV, engineHandler);
    winutil::publicOperation(WINUTIL_LOCATION("", "Probe::sent"), [] { raise(SIGSEGV); });
    printLine("survived");
    return 0;
  }
  if (mode == "abort") {
    printLine("aborting");
    std::abort();
  }
  if (mode == "wait") {
    winutil::ThreadCancelation::CancelationPoint outer(1);
    try {
      winutil::structuredGuard([] {
        winutil::ThreadCancelation::CancelationPoint inner(0);
        return fault("null");
      });
    } catch (const winutil::cwrpexception&) {
    }
    winutil::ThreadCancelation::CancelationContext* context =
        winutil::ExecuteContext::get()->cancelationContext();
    printLine(context->current() == &outer ? "clean" : "abandoned point still current");
    return 0;
  }
  if (mode == "profile" || mode == "profile-exit") {
    winutil::CrashDumpInfo::instance().useProfile({"GenerateProbeCrashDumps", "probe_"});
    if (mode == "profile-exit") return 0;
    printLine(guardedMessage(argc > 2 ? argv[2] : "null"));
    printLine("alive");
    return 0;
  }
  if (mode == "translate") {
    winutil::ExceptionPointers pointers;
    pointers.code = winutil::EXCEPTION_ACCESS_VIOLATION;
    pointers.signal = SIGSEGV;
    pointers.signalCode = SEGV_MAPERR;
    pointers.address = reinterpret_cast<const void*>(0x10);
    try {
      winutil::translateStructuredException(pointers.code, &pointers);
    } catch (const winutil::cwrpexception& e) {
      printLine(e.message());
    }
    return 0;
  }
  if (mode == "dump") {
    winutil::ExceptionPointers pointers;
    pointers.code = winutil::EXCEPTION_INT_DIVIDE_BY_ZERO;
    pointers.signal = SIGFPE;
    for (int i = 2; i < argc; ++i) winutil::internalDumpMiniDump(argv[i], &pointers, 7);
    printLine("done");
    return 0;
  }
  if (mode == "exit") return 0;
  if (mode == "prune-early") {
    // Pruned now; a report older than every other one, put there afterwards, outlives the exit.
    winutil::CrashDumpInfo& info = winutil::CrashDumpInfo::instance();
    info.pruneInsteadOfAtExit();
    const std::string late = info.directory() + "/late.dmp";
    std::FILE* file = std::fopen(late.c_str(), "w");
    if (file == nullptr) return 3;
    std::fclose(file);
    const timespec old[2] = {{1, 0}, {1, 0}};
    return ::utimensat(AT_FDCWD, late.c_str(), old, 0) == 0 ? 0 : 3;
  }
  if (mode == "module" && argc > 3) {
    signal(SIGSEGV, engineHandler);
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      printLine(dlerror());
      return 3;
    }
    auto guarded =
        reinterpret_cast<int (*)(char*, std::size_t)>(dlsym(module, "guard_probe_fault"));
    auto unguarded = reinterpret_cast<int (*)()>(dlsym(module, "guard_probe_unguarded"));
    char text[256] = {};
    printLine(guarded(text, sizeof text) == 1 ? text : "no exception");
    if (std::string(argv[3]) == "unload") {
      dlclose(module);
      // Our handler is either gone (the engine's is back) or its module is still mapped.
      struct sigaction current {};
      sigaction(SIGSEGV, nullptr, &current);
      Dl_info where{};
      const bool engine =
          (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == engineHandler;
      printLine(engine || dladdr(reinterpret_cast<void*>(current.sa_sigaction), &where) != 0
                    ? "safe"
                    : "dangling");
      return fault("null");
    }
    return unguarded();
  }
  std::fprintf(
      stderr,
      "usage: winutil_crash_helper settings|guarded|twice|thread|unguarded|sent|abort|exit\n");
  return 2;
}
