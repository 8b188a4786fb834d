// Registry access over the file-backed registry layer (korvel/registry/Registry.h): typed
// lookups that return a Win32 code for a missing key or value and raise only for a value of
// the wrong type or size, raising wrappers, and a key holder. Text is UTF-8; a REG_EXPAND_SZ
// value comes back with its %NAME% references expanded, and a lookup that expects REG_SZ
// accepts REG_EXPAND_SZ and the reverse. Views: 0 the process's own (the 32-bit one here), 1
// the 32-bit view, 2 or 3 the 64-bit view. Access masks are accepted for the callers' sake;
// the file store checks access through the file system. No state; any thread.
#pragma once

#include "korvel/registry/Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {
namespace registry {

using Hive = korvel::registry::Hive;
constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;

// The panel's configuration key (read in the 32-bit view).
constexpr const char* kConfigKey = "SOFTWARE\\Korvel\\Zem Config\\Config";

constexpr std::uint32_t REG_SZ = korvel::registry::REG_SZ;
constexpr std::uint32_t REG_EXPAND_SZ = korvel::registry::REG_EXPAND_SZ;
constexpr std::uint32_t REG_DWORD = korvel::registry::REG_DWORD;
constexpr std::uint32_t REG_MULTI_SZ = korvel::registry::REG_MULTI_SZ;

// An open key; closed when destroyed. Opening or creating fails with vosexception
// ("RegOpenKeyEx subKey=..." / "RegCreateKeyEx subKey=...").
class key {
 public:
  key() = default;
  key(Hive root, const std::string& subKey, std::uint32_t access, bool openOnly);
  bool isOpen() const { return handle_.isOpen(); }
  void close() { handle_.close(); }
  korvel::registry::Key& handle() { return handle_; }
  const korvel::registry::Key& handle() const { return handle_; }

 private:
  korvel::registry::Key handle_;
};

// By path. 0 on success, else the Win32 code; out is left untouched on failure.
long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::uint32_t* value, int view);
long lookup(Hive root, const std::string& subKey, const std::string& valueName, std::string& value,
            std::uint32_t expectedType, int view);
long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::vector<std::string>& values, int view);
// On an open key; messages name the value alone.
long lookup(const key& k, const std::string& valueName, std::string& value);
long lookup(const key& k, const std::string& valueName, std::uint32_t* value);

// Raising forms: any non-zero code raises "lookup subKey=<subKey> value=<name>" with it.
std::string getstr(Hive root, const std::string& subKey, const std::string& valueName, int view);
std::vector<std::string> getMulti(Hive root, const std::string& subKey,
                                  const std::string& valueName, int view);

void create(Hive root, const std::string& subKey, key& out, std::uint32_t access);
void open(Hive root, const std::string& subKey, key& out, std::uint32_t access);
void set(const key& k, const std::string& valueName, const std::string& value);
void set(const key& k, const std::string& valueName, std::uint32_t value);

bool keyExists(Hive root, const std::string& subKey, int view);
bool valueExists(Hive root, const std::string& subKey, const std::string& valueName, int view);

}  // namespace registry
}  // namespace winutil
