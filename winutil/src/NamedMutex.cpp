#include "winutil/ErrorCodes.h"
#include "winutil/SyncObjects.h"

#include <cstdlib>

namespace winutil {

struct VMutex::Shared {};

void VMutex::SharedDeleter::operator()(Shared* shared) const { delete shared; }

std::string VMutex::lockFilePath(const std::string& name) {
  const char* dir = std::getenv("KORVEL_LOCK_DIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/run/korvel/locks";
  path += '/';
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Separators, "%", control bytes and a leading dot are written as %XX: one file per name,
    // always inside the directory.
    if (c == '/' || c == '\\' || c == '%' || c < 0x20 || (i == 0 && c == '.')) {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    } else {
      path += static_cast<char>(c);
    }
  }
  path += ".lock";
  return path;
}

VMutex::SharedPtr VMutex::openShared(const std::string& name) {
  throwOSException("Create mutex with name '" + name + "'", win32::ERROR_NOT_SUPPORTED,
                   WINUTIL_LOCATION("", "VMutex::VMutex"));
}

bool VMutex::sharedTryLock(Shared&) { return false; }
void VMutex::sharedUnlock(Shared&) {}

}  // namespace winutil
