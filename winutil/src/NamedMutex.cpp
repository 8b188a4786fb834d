// The named part of VMutex: an OFD write lock on a lock file that every process of the machine
// opens by the mutex's name.
#include "korvel/ipc/FileLock.h"
#include "korvel/ipc/IpcError.h"
#include "winutil/ErrorCodes.h"
#include "winutil/SyncObjects.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace winutil {

struct VMutex::Shared {
  korvel::ipc::FileLock lock;
};

void VMutex::SharedDeleter::operator()(Shared* shared) const { delete shared; }

namespace {

std::string lockDirectory() {
  const char* dir = std::getenv("KORVEL_LOCK_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/run/korvel/locks";
}

// Creates the lock directory when missing: like /tmp, every account may add its lock files
// there and none may remove another's.
void ensureDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return;
  const std::string parent = VFileName::removeFileSpec(dir);
  if (!parent.empty() && parent != dir) ensureDirectory(parent);
  if (::mkdir(dir.c_str(), 0755) == 0) {
    if (dir == lockDirectory()) ::chmod(dir.c_str(), 01777);
  } else if (errno != EEXIST) {
    throwLastError("Create mutex directory '" + dir + "'", WINUTIL_LOCATION("", "VMutex::VMutex"));
  }
}

}  // namespace

std::string VMutex::lockFilePath(const std::string& name) {
  std::string path = lockDirectory();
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
  const std::string text = "Create mutex with name '" + name + "'";
  if (name.empty() || name.size() > 200) {
    throwOSException(text, win32::ERROR_INVALID_NAME, WINUTIL_LOCATION("", "VMutex::VMutex"));
  }
  ensureDirectory(lockDirectory());
  const std::string path = lockFilePath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);  // any account may take a named mutex
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) throwLastError(text, WINUTIL_LOCATION("", "VMutex::VMutex"));
  SharedPtr shared(new Shared{korvel::ipc::FileLock::adopt(fd)});
  return shared;
}

bool VMutex::sharedTryLock(Shared& shared) {
  try {
    return shared.lock.try_lock();
  } catch (const korvel::ipc::IpcError& e) {
    throwOSException("Wait for single object", win32FromErrno(e.systemError()),
                     WINUTIL_LOCATION("", "VSyncObject::waitForSingleObject"));
  }
}

void VMutex::sharedUnlock(Shared& shared) {
  try {
    shared.lock.unlock();
  } catch (const korvel::ipc::IpcError& e) {
    throwOSException("ReleaseMutex", win32FromErrno(e.systemError()),
                     WINUTIL_LOCATION("", "VMutex::unlock"));
  }
}

}  // namespace winutil
