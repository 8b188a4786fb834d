/*
 * Provides the registry's root directory, view conversion and one-shot helpers. Each read or
 * existence helper opens a temporary Key, performs one operation and lets the key go, so nothing
 * is cached between calls.
 */
#include "korvel/registry/Registry.h"

#include "FileStore.h"

#include <cstdlib>

namespace korvel {
namespace registry {

// 1 selects the 32-bit view, 2 and 3 the 64-bit one, and other numbers the process view, which
// applyView redirects like the 32-bit one.
View viewFromInt(int view) {
  if (view == 1) return View::Wow64_32;
  if (view == 2 || view == 3) return View::Wow64_64;
  return View::Process;
}

std::string rootDirectory() {
  // Read at every call: tests and tools switch trees within one process.
  const char* root = std::getenv("KORVEL_REGISTRY_ROOT");
  // An empty variable counts as unset.
  std::string dir = root && *root ? root : "/etc/korvel/registry";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Also answers for keys that do not exist yet; an empty result means the path is malformed.
std::string keyDirectory(Hive hive, const std::string& path, View view) {
  std::vector<std::string> parts;
  if (FileStore::splitKeyPath(path, parts) != kSuccess) return std::string();
  FileStore::applyView(hive, view, parts);
  parts.insert(parts.begin(), FileStore::hiveName(hive));
  return FileStore::locate(rootDirectory(), parts);
}

long readString(Hive hive, const std::string& path, const std::string& name, std::string& out,
                View view) {
  Key key;
  const long rc = Key::open(hive, path, view, key);
  return rc == kSuccess ? key.getString(name, out) : rc;
}

long readDword(Hive hive, const std::string& path, const std::string& name, std::uint32_t& out,
               View view) {
  Key key;
  const long rc = Key::open(hive, path, view, key);
  return rc == kSuccess ? key.getDword(name, out) : rc;
}

// A key that exists but may not be listed counts as absent.
bool keyExists(Hive hive, const std::string& path, View view) {
  Key key;
  return Key::open(hive, path, view, key) == kSuccess;
}

// The file is read and parsed, so a value with malformed content counts as absent.
bool valueExists(Hive hive, const std::string& path, const std::string& name, View view) {
  Key key;
  if (Key::open(hive, path, view, key) != kSuccess) return false;
  RawValue v;
  return key.queryValue(name, v) == kSuccess;
}

}  // namespace registry
}  // namespace korvel
