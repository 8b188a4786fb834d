// The smallest plug-in: one exported entry point that hands back a description of itself, and
// a helper that must stay hidden. It also calls into a shared library of ours, so the loader's
// test sees that a plug-in's dependencies come with it.
#include "korvel_demo_plugin_export.h"

#include <platform/Binary.h>

#include <string>

namespace {

std::string describe() {
  Platform::Types::Binary bytes("demo", 4);
  return "korvel demo plug-in (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace

// Not exported: the core reaches a plug-in only through its entry point.
int korvel_demo_plugin_hidden() { return 42; }

extern "C" KORVEL_DEMO_PLUGIN_EXPORT const char* korvel_demo_plugin_describe() {
  static const std::string text = describe();
  return text.c_str();
}
