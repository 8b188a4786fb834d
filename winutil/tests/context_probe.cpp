// A module that carries its own copy of the library, for the shared-context test.
#include "winutil/ExecuteContext.h"

extern "C" __attribute__((visibility("default"))) void* winutil_probe_get() {
  return winutil::ExecuteContext::get();
}

extern "C" __attribute__((visibility("default"))) int winutil_probe_count() {
  return winutil::ExecuteContext::get()->referenceCount.load();
}

extern "C" __attribute__((visibility("default"))) int winutil_probe_has_switches() {
  return winutil::ExecuteContext::get()->hasLogSwitches() ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) unsigned char* winutil_probe_switches() {
  return winutil::ExecuteContext::get()->logSwitchArray();
}
