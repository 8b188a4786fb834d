/*
 * Opens shared libraries, finds symbols in them and creates or inspects directories through POSIX
 * calls, turning failures into exceptions. A VLibrary takes its handle from load() in the
 * constructor and holds it until release() or the destructor; symbol lookup and fileName() work on
 * that same handle. Ownership moves with release(), which leaves the object empty. The directory
 * functions share fileExist() as their test of what is already there.
 */
#include "winutil/Modules.h"

#include "winutil/ErrorCodes.h"
#include "winutil/Logging.h"
#include "winutil/PublicOperation.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace winutil {
namespace {
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
}  // namespace

VModule::~VModule() = default;

void* VModule::getProcAddress(const char* name) const { return getProcAddress(handle_, name); }

void* VModule::getProcAddress(void* handle, const char* name) {
  dlerror();
  void* address = handle != nullptr ? dlsym(handle, name) : nullptr;
  // The address alone decides: a null handle and a symbol whose value is null both end here as not
  // found, and the loader's own error text is not passed on.
  if (address == nullptr) {
    throwOSException(formatString("GetProcAddress(%s)", name), ERROR_PROC_NOT_FOUND,
                     WINUTIL_LOCATION("", "VModule::getProcAddress"));
  }
  return address;
}

// The loader gives the main program an empty name in its link map, so that case and a null handle
// fall back to programName(). The result is therefore the loader's path for a library but a bare
// file name for the program itself.
std::string VModule::fileName() const {
  link_map* map = nullptr;
  if (handle_ != nullptr && dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
      map->l_name != nullptr && *map->l_name != '\0') {
    return map->l_name;
  }
  return programName();
}

VLibrary::VLibrary(const std::string& name) {
  handle_ = load(name);
  name_ = name;
}

// release() empties the object before unload() can throw, so a handle is not closed twice. A
// vexception is logged here instead of leaving the destructor, and the log call has its own try
// because it may throw as well.
VLibrary::~VLibrary() {
  try {
    publicOperation(WINUTIL_LOCATION("unload()", "VLibrary::~VLibrary"), [this] {
      void* handle = release();
      if (handle != nullptr) unload(handle);
    });
  } catch (const vexception& e) {
    try {
      LogManager::getInstance().log(LogLevel::Error, e);
    } catch (...) {
    }
  }
}

void* VLibrary::load(const std::string& name) {
  // A name with a separator is a path; a bare name is searched as the loader does.
  const std::string path =
      name.find_first_of("/\\") == std::string::npos ? name : VFileName::normalize(name);
  // RTLD_NOW makes an unresolved symbol fail here rather than at some later call; RTLD_LOCAL keeps
  // the library's symbols from being used to resolve libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throwOSException(formatString("LoadLibrary(%s)", name.c_str()), ERROR_MOD_NOT_FOUND,
                     WINUTIL_LOCATION("", "VLibrary::load"));
  }
  return handle;
}

void VLibrary::unload(void* handle) {
  if (dlclose(handle) != 0) {
    throwOSException("FreeLibrary()", win32::ERROR_INVALID_HANDLE,
                     WINUTIL_LOCATION("", "VLibrary::unload"));
  }
}

// The caller owns the returned handle and must unload it; the destructor then finds null and does
// nothing.
void* VLibrary::release() {
  void* handle = handle_;
  handle_ = nullptr;
  name_.clear();
  return handle;
}

// A negative descriptor gives -1 without an error. The copy is closed on exec and belongs to the
// caller.
int VHandle::duplicate(int fd) {
  if (fd < 0) return -1;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    throwLastError("Unable to duplicate handle", WINUTIL_LOCATION("", "VHandle::duplicate"));
  return copy;
}

bool pathExists(const std::string& path, bool* notDirectory) {
  bool isDirectory = false;
  if (path.empty() || !fileExist(path, &isDirectory)) return false;
  // Written only when the path exists; on false the caller's variable keeps its old value.
  if (notDirectory != nullptr) *notDirectory = !isDirectory;
  return true;
}

void makeDir(const std::string& path, unsigned mode) {
  if (::mkdir(VFileName::toLongPath(path).c_str(), static_cast<mode_t>(mode)) != 0) {
    throwLastError(formatString("CreateDirectory(%s)", path.c_str()),
                   WINUTIL_LOCATION("", "makeDir"));
  }
}

int VDirectory::createDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) {
    throw ArgumentException("Unable to create directory with wrong name",
                            WINUTIL_LOCATION("", "VDirectory::createDirectory"));
  }
  const std::string stripped = VFileName::trimTrailingSeparators(path);
  if (stripped.empty()) return 0;  // the root
  if (!fileExist(stripped)) {
    const std::string parent = VFileName::removeFileSpec(stripped);
    // Works from the top down: for /a/b/c with only /a present, this call makes /a/b first, then
    // makeDir() below adds c. An existing entry ends the recursion.
    if (parent != stripped && !parent.empty()) createDirectory(parent, mode);
    if (parent.empty() || parent == stripped) {
      // A relative name without a directory part: nothing to stand on but the current one.
      if (stripped.find_first_of("/\\") == std::string::npos) {
        throw ArgumentException("Unable to create directory with wrong name",
                                WINUTIL_LOCATION("", "VDirectory::createDirectory"));
      }
    }
    makeDir(stripped, mode);
  }
  return 0;
}

std::string VDirectory::current() {
  std::vector<char> buffer(256);
  // Only ERANGE is worth another try. The buffer doubles from 256 bytes, so the sixteenth and last
  // try has 8388608.
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  throwLastError("get current directory", WINUTIL_LOCATION("", "VDirectory::current"));
}

bool VDirectory::exists(const std::string& path, bool* notDirectory) {
  return pathExists(path, notDirectory);
}

}  // namespace winutil
