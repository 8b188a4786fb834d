// A module that carries its own copy of the library and uses the fault guard, loaded with
// dlopen as the PHP engine loads an extension, for the crash-report tests.
#include "winutil/PublicOperation.h"

#include <cstdio>

namespace {

volatile int* volatile nowhere = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) int nullRead() { return *nowhere; }

}  // namespace

// A guarded fault: 1 and the exception's text in out.
extern "C" __attribute__((visibility("default"))) int guard_probe_fault(char* out,
                                                                        std::size_t size) {
  try {
    winutil::publicOperation(WINUTIL_LOCATION("", "Probe::module"), [] { return nullRead(); });
  } catch (const winutil::vexception& e) {
    std::snprintf(out, size, "%s", e.text().c_str());
    return 1;
  }
  return 0;
}

// A fault outside every guard of the module.
extern "C" __attribute__((visibility("default"))) int guard_probe_unguarded() { return nullRead(); }
