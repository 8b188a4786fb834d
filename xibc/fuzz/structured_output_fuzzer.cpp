// Script output texts: the settings script's structured output and the resource-usage output.
// Reading either may only fail with the library exception; what was read is read back whole.
#include "xib/Controller/ResourceUsageScriptOutput.h"
#include "xib/Controller/SettingsStructuredOutput.h"
#include "xib/Util/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef XIB_FUZZ_STANDALONE
// Built from the reader's own sources rather than against the library: what the program needs
// of the library beyond them is the library logger (with the runtime's default backend, which
// writes nothing) and the shared containers that the library instantiates in units of its own.
#include "platform/Logger.h"
#include "xib/Util/Log.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"

template class ::Xib::Util::SharedList<std::string>;
template class ::Xib::Util::SharedModifiableList<std::string>;

namespace Xib {
namespace Util {

Platform::Logger& logger() {
  static Platform::Logger* const library = new Platform::Logger("XIBC");  // never destroyed
  return *library;
}

}  // namespace Util
}  // namespace Xib
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t total = 0;
  try {
    const Xib::Controller::SettingsStructuredOutput output(text);
    for (const auto& error : output.errors()) {
      total += error.id().size() + error.settingId().size() + error.systemErrorMessage().size() +
               error.message("de").size() + error.message("").size();
    }
    for (const auto& setting : output.settings()) {
      total += setting.id().size();
      for (const std::string& value : setting.values()) total += value.size();
      for (const auto& choice : setting.choices())
        total += choice.id().size() + choice.name("").size();
    }
  } catch (const Xib::Util::Exception&) {
  }
  try {
    const Xib::Controller::ResourceUsageScriptOutput usage(text);
    for (const auto& entry : usage.counters()) {
      if (entry.first != entry.second.id()) __builtin_trap();
      total += entry.second.value().size() + entry.second.period().size();
    }
  } catch (const Xib::Util::Exception&) {
  }
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
