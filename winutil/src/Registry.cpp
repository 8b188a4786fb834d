#include "winutil/Registry.h"

#include "winutil/ErrorCodes.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

namespace winutil {
namespace registry {
namespace {

namespace kr = korvel::registry;

[[noreturn]] void invalid(const char* what, const std::string& name) {
  throw vexception(std::string("RegQueryValueEx invalid ") + what + " of '" + name + "'",
                   WINUTIL_LOCATION("", "registry::lookup"));
}

long readDword(const kr::Key& k, const std::string& valueName, const std::string& shownName,
               std::uint32_t* value) {
  kr::RawValue raw;
  const long rc = k.queryValue(valueName, raw);
  if (rc != kr::kSuccess) return rc;
  if (raw.type == REG_DWORD && raw.data.size() > 4) return win32::ERROR_MORE_DATA;
  if (raw.type != REG_DWORD) invalid("type", shownName);
  if (raw.data.size() != 4) invalid("size", shownName);
  *value = static_cast<std::uint32_t>(raw.data[0]) | static_cast<std::uint32_t>(raw.data[1]) << 8 |
           static_cast<std::uint32_t>(raw.data[2]) << 16 |
           static_cast<std::uint32_t>(raw.data[3]) << 24;
  return kr::kSuccess;
}

long readString(const kr::Key& k, const std::string& valueName, const std::string& shownName,
                std::string& value) {
  kr::RawValue raw;
  const long rc = k.queryValue(valueName, raw);
  if (rc != kr::kSuccess) return rc;
  if (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ) invalid("type", shownName);
  std::string text(raw.data.begin(), raw.data.end());
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  value = raw.type == REG_EXPAND_SZ ? VFileName::expandEnvironmentStrings(text) : text;
  return kr::kSuccess;
}

std::string pathName(const std::string& subKey, const std::string& valueName) {
  return subKey + "\\" + valueName;
}

}  // namespace

key::key(Hive root, const std::string& subKey, std::uint32_t access, bool openOnly) {
  if (openOnly) {
    open(root, subKey, *this, access);
  } else {
    create(root, subKey, *this, access);
  }
}

long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::uint32_t* value, int view) {
  kr::Key k;
  const long rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
  if (rc != kr::kSuccess) return rc;
  return readDword(k, valueName, pathName(subKey, valueName), value);
}

long lookup(Hive root, const std::string& subKey, const std::string& valueName, std::string& value,
            std::uint32_t /*expectedType*/, int view) {
  kr::Key k;
  const long rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
  if (rc != kr::kSuccess) return rc;
  return readString(k, valueName, pathName(subKey, valueName), value);
}

long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::vector<std::string>& values, int view) {
  kr::Key k;
  long rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
  if (rc != kr::kSuccess) return rc;
  kr::RawValue raw;
  rc = k.queryValue(valueName, raw);
  if (rc != kr::kSuccess) return rc;
  if (raw.type != REG_MULTI_SZ) invalid("type", pathName(subKey, valueName));
  std::vector<std::string> list;
  std::string current;
  for (const std::uint8_t byte : raw.data) {
    if (byte != 0) {
      current += static_cast<char>(byte);
      continue;
    }
    if (current.empty()) break;
    list.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) list.push_back(std::move(current));
  values = std::move(list);
  return kr::kSuccess;
}

long lookup(const key& k, const std::string& valueName, std::string& value) {
  if (!k.isOpen()) return kr::kInvalidHandle;
  return readString(k.handle(), valueName, valueName, value);
}

long lookup(const key& k, const std::string& valueName, std::uint32_t* value) {
  if (!k.isOpen()) return kr::kInvalidHandle;
  return readDword(k.handle(), valueName, valueName, value);
}

std::string getstr(Hive root, const std::string& subKey, const std::string& valueName, int view) {
  std::string value;
  const long rc = lookup(root, subKey, valueName, value, REG_SZ, view);
  if (rc != 0) {
    throwOSException("lookup subKey=" + subKey + " value=" + valueName,
                     static_cast<std::uint32_t>(rc), WINUTIL_LOCATION("", "registry::getstr"));
  }
  return value;
}

std::vector<std::string> getMulti(Hive root, const std::string& subKey,
                                  const std::string& valueName, int view) {
  std::vector<std::string> values;
  const long rc = lookup(root, subKey, valueName, values, view);
  if (rc != 0) {
    throwOSException("lookup subKey=" + subKey + " value=" + valueName,
                     static_cast<std::uint32_t>(rc), WINUTIL_LOCATION("", "registry::getMulti"));
  }
  return values;
}

void create(Hive root, const std::string& subKey, key& out, std::uint32_t /*access*/) {
  const long rc = kr::Key::create(root, subKey, kr::View::Process, out.handle());
  if (rc != kr::kSuccess) {
    throwOSException("RegCreateKeyEx subKey=" + subKey, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::create"));
  }
}

void open(Hive root, const std::string& subKey, key& out, std::uint32_t /*access*/) {
  const long rc = kr::Key::open(root, subKey, kr::View::Process, out.handle());
  if (rc != kr::kSuccess) {
    throwOSException("RegOpenKeyEx subKey=" + subKey, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::open"));
  }
}

void set(const key& k, const std::string& valueName, const std::string& value) {
  const long rc = k.isOpen() ? k.handle().setString(valueName, value) : kr::kInvalidHandle;
  if (rc != kr::kSuccess) {
    throwOSException("RegSetValueEx valueName=" + valueName, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::set"));
  }
}

void set(const key& k, const std::string& valueName, std::uint32_t value) {
  const long rc = k.isOpen() ? k.handle().setDword(valueName, value) : kr::kInvalidHandle;
  if (rc != kr::kSuccess) {
    throwOSException("RegSetValueEx valueName=" + valueName, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::set"));
  }
}

bool keyExists(Hive root, const std::string& subKey, int view) {
  return kr::keyExists(root, subKey, kr::viewFromInt(view));
}

bool valueExists(Hive root, const std::string& subKey, const std::string& valueName, int view) {
  return kr::valueExists(root, subKey, valueName, kr::viewFromInt(view));
}

}  // namespace registry
}  // namespace winutil
