#include "korvel/registry/Registry.h"

#include <cstdlib>

namespace korvel {
namespace registry {

View viewFromInt(int view) {
  if (view == 1) return View::Wow64_32;
  if (view == 2 || view == 3) return View::Wow64_64;
  return View::Process;
}

std::string rootDirectory() {
  const char* root = std::getenv("KORVEL_REGISTRY_ROOT");
  return root && *root ? root : "/etc/korvel/registry";
}

std::string keyDirectory(Hive, const std::string&, View) { return std::string(); }

long readString(Hive, const std::string&, const std::string&, std::string&, View) {
  return kFileNotFound;
}
long readDword(Hive, const std::string&, const std::string&, std::uint32_t&, View) {
  return kFileNotFound;
}
bool keyExists(Hive, const std::string&, View) { return false; }
bool valueExists(Hive, const std::string&, const std::string&, View) { return false; }

}  // namespace registry
}  // namespace korvel
