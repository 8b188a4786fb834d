// Loads and unloads libxib (path in argv[1]) in this process and checks that the load
// sequence set up the database logger and that unloading leaves it usable. Exits 0 on
// success; the sanitizers report any bad access or leak at exit.
#include "platform/Logger.h"
#include "rdbms/Errors.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "LibraryInit_dlopen: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: LibraryInit_dlopen <libxib>");
  Platform::Logger::Backend* initial = &rdbms::logger.currentBackend();
  rdbms::logger.setLevel(Platform::Logger::Info);

  for (int round = 0; round < 2; ++round) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror());
    if (rdbms::logger.level() != Platform::Logger::Fatal) return fail("RDBMS level is not 50");
    if (&rdbms::logger.currentBackend() == initial) return fail("no bridge on RDBMS");
    if (!dlsym(library, "_ZN3Xib4Util12setLogWriterEPNS0_9LogWriterE"))
      return fail("setLogWriter is not exported");
    rdbms::logger.fatal() << "dropped: no writer is set";
    if (dlclose(library) != 0) return fail(dlerror());

    if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) return fail("libxib stayed loaded");
    if (&rdbms::logger.currentBackend() != initial) return fail("bridge left on RDBMS");
    rdbms::logger.fatal() << "after unload";
  }
  return 0;
}
