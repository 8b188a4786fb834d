#include "ShmDefine.h"

#include "ConfigState.h"
#include "GuardMutex.h"
#include "korvel/registry/Registry.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/system/error_code.hpp>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace latchd {

namespace fs = boost::filesystem;

namespace {

const char kDefaultLockDirectory[] = "/tmp/lm_file_locks";
const char kResourceDirectory[] = "container_locks";
const char kLockSuffix[] = ".lock";

// Every account of the store's group creates and locks files here, whatever its umask: the
// directories are the group's and sticky (no account can remove or replace what another made),
// the lock files readable and writable by the group (an exclusive lock needs a descriptor open
// for writing; the files stay empty). No link is ever followed below the lock directory.
using ShmDefine::kStoreDirectoryMode;
using ShmDefine::kStoreFileMode;

[[noreturn]] void raiseFs(const std::string& what, const std::string& path, int error) {
  throw fs::filesystem_error(what, fs::path(path),
                             boost::system::error_code(error, boost::system::system_category()));
}

// One path component that cannot name anything but an entry of its own directory. Distinct
// inputs give distinct components; a directory component never ends in ".lock", so that it
// cannot meet the lock file of a shorter resource name.
std::string encodeComponent(const std::string& component, bool directory) {
  std::string out = korvel::ipc::escapeComponent(component);
  const std::string suffix = kLockSuffix;
  if (directory && out.size() >= suffix.size() &&
      out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0) {
    out.replace(out.size() - suffix.size(), 1, "%2E");
  }
  return out;
}

std::vector<std::string> splitName(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    parts.push_back(
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

class Dir {
 public:
  explicit Dir(int fd = -1) : fd_(fd) {}
  ~Dir() {
    if (fd_ >= 0) ::close(fd_);
  }
  Dir(Dir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Dir& operator=(Dir&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int openDirectoryAt(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void checkOwnerOf(int fd, const std::string& path) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) raiseFs("Cannot inspect", path, errno);
  // A file of ours that others may write (made before the store kept to its group) is
  // brought to the store's group and mode first.
  const bool open = (st.st_mode & S_IWOTH) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
  if (open && (st.st_uid == ::geteuid() || ::geteuid() == 0) &&
      ShmDefine::applyStoreAccess(fd, S_ISDIR(st.st_mode) ? kStoreDirectoryMode : kStoreFileMode) &&
      ::fstat(fd, &st) != 0)
    raiseFs("Cannot inspect", path, errno);
  ShmDefine::checkStoreOwner(st, path);
}

// The lock directory, created when missing; its last component must be a real directory that
// belongs to root or the store's owner.
Dir openLockDirectory(std::string& path) {
  path = ShmDefine::lockDirectory();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    ShmDefine::createDirectories(path);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) raiseFs("Cannot open the lock directory", path, errno);
  Dir dir(fd);
  checkOwnerOf(dir.fd(), path);
  return dir;
}

// Enters (creating when missing) a subdirectory without following a symbolic link.
Dir enterDirectory(const Dir& parent, const std::string& name, const std::string& pathForErrors) {
  const bool made = ::mkdirat(parent.fd(), name.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) raiseFs("Cannot create directory", pathForErrors, errno);
  const int fd = openDirectoryAt(parent.fd(), name);
  if (fd < 0) raiseFs("Cannot create directory", pathForErrors, errno);
  if (made) ShmDefine::applyStoreAccess(fd, kStoreDirectoryMode);
  return Dir(fd);
}

// Opens `name` beneath `dir` (flags without O_CREAT), creating it with the store's group and
// file mode when missing; -1 with errno on failure. A file found there must belong to root or
// the store's owner (boost::filesystem::filesystem_error).
int openOrCreateAt(int dir, const char* name, int flags) {
  int fd = ::openat(dir, name, flags | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    if (!ShmDefine::applyStoreAccess(fd, kStoreFileMode)) {
      // Left with our own group, the other accounts could not use it.
      ::close(fd);
      ::unlinkat(dir, name, 0);
      errno = EPERM;
      return -1;
    }
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = ::openat(dir, name, flags);
  if (fd < 0) return -1;
  try {
    checkOwnerOf(fd, name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

void touchAt(const Dir& dir, const std::string& name) {
  const int fd =
      openOrCreateAt(dir.fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// An account or group: a number, or a name looked up in the system's databases.
bool numeric(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

uid_t accountId(const std::string& name) {
  if (numeric(name)) return static_cast<uid_t>(std::stoul(name));
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    throw ConfigurationException("Unknown account in shm.owner: \"" + name + "\"");
  return found->pw_uid;
}

gid_t primaryGroup(uid_t uid, gid_t fallback) {
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return fallback;
  return found->pw_gid;
}

gid_t groupId(const std::string& name) {
  if (numeric(name)) return static_cast<gid_t>(std::stoul(name));
  std::vector<char> buffer(16384);
  struct group entry = {};
  struct group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    throw ConfigurationException("Unknown group in shm.group: \"" + name + "\"");
  return found->gr_gid;
}

// The resource's lock file relative to the lock directory `directory`. A name whose path would
// not fit the system's limits (a component longer than NAME_MAX, the whole longer than
// PATH_MAX) raises ENAMETOOLONG.
std::string resourceRelativePath(const std::string& directory, const std::string& resourceName) {
  std::string relative = kResourceDirectory;
  const std::vector<std::string> parts = splitName(resourceName);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string component = encodeComponent(parts[i], !last) + (last ? kLockSuffix : "");
    if (component.size() > NAME_MAX) break;
    relative += "/" + component;
    if (last && directory.size() + 1 + relative.size() < PATH_MAX) return relative;
  }
  raiseFs("Resource name too long for a lock file", directory + "/" + kResourceDirectory,
          ENAMETOOLONG);
}

}  // namespace

namespace ShmDefine {

namespace {

// lockDirectory().size(), looked up again only after a change of the configuration: every
// operation checks its name, and reading the environment costs more than the rest of the
// check. $KORVEL_LATCHD_DIR is taken as it was at that look-up.
size_t lockDirectorySize() {
  // The generation's low half and the size in one word, read and written at once.
  static std::atomic<uint64_t> known{0};
  const uint64_t generation = ConfigState::instance().generation.load(std::memory_order_acquire);
  const uint32_t tag = static_cast<uint32_t>(generation) + 1;  // 0: never looked up
  const uint64_t word = known.load(std::memory_order_acquire);
  if (static_cast<uint32_t>(word >> 32) == tag) return static_cast<uint32_t>(word);
  const size_t size = lockDirectory().size();
  known.store(uint64_t{tag} << 32 | static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)),
              std::memory_order_release);
  return size;
}

}  // namespace

std::string lockDirectory() {
  const char* env = std::getenv("KORVEL_LATCHD_DIR");
  const std::string fallback = env && *env ? env : kDefaultLockDirectory;
  return LockManagerConfig().getString("shm.flock_dir", fallback);
}

StoreAccess storeAccess() {
  // Looked up again only after a change of the configuration or of this process's ids: the
  // account databases are files, and every lock-file use asks.
  struct Known {
    std::mutex mutex;
    bool valid = false;       // guarded by mutex
    uint64_t generation = 0;  // guarded by mutex
    uid_t euid = 0;           // guarded by mutex
    gid_t egid = 0;           // guarded by mutex
    StoreAccess access = {};  // guarded by mutex
  };
  static Known* const known = new Known;
  const uint64_t generation = ConfigState::instance().generation.load(std::memory_order_acquire);
  const uid_t euid = ::geteuid();
  const gid_t egid = ::getegid();
  std::lock_guard<std::mutex> hold(known->mutex);
  if (known->valid && known->generation == generation && known->euid == euid && known->egid == egid)
    return known->access;
  LockManagerConfig config;
  const std::string owner = config.getString("shm.owner", "");
  const std::string group = config.getString("shm.group", "");
  StoreAccess access;
  access.owner = owner.empty() ? euid : accountId(owner);
  access.group = !group.empty()  ? groupId(group)
                 : owner.empty() ? egid
                                 : primaryGroup(access.owner, egid);
  known->access = access;
  known->generation = generation;
  known->euid = euid;
  known->egid = egid;
  known->valid = true;
  return access;
}

void checkStoreOwner(const struct stat& st, const std::string& path) {
  if (st.st_uid != 0 && st.st_uid != storeAccess().owner) {
    raiseFs("Refused: it belongs to an account other than root and the store's owner (shm.owner)",
            path, EPERM);
  }
  const bool directory = S_ISDIR(st.st_mode);
  if ((st.st_mode & S_IWOTH) && !(directory && (st.st_mode & S_ISVTX))) {
    raiseFs("Refused: every account may write it", path, EPERM);
  }
}

bool applyStoreAccess(int fd, mode_t mode) noexcept {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return false;
  StoreAccess access = {};
  try {
    access = storeAccess();
  } catch (...) {
    return false;
  }
  if (st.st_gid != access.group && ::fchown(fd, static_cast<uid_t>(-1), access.group) != 0)
    return false;
  return ::fchmod(fd, mode) == 0;
}

void createDirectories(const std::string& directory) {
  const fs::path path(directory);
  boost::system::error_code ec;
  if (fs::is_directory(path, ec)) return;
  const fs::path parent = path.parent_path();
  if (!parent.empty() && !fs::exists(parent, ec)) createDirectories(parent.string());
  if (::mkdir(path.c_str(), 0700) != 0) {
    const int error = errno;
    if (error == EEXIST && fs::is_directory(path, ec)) return;
    raiseFs("Cannot create directory", directory, error);
  }
  // Made by this process, so no link: ancestors open to all for the way through, the
  // directory itself the store's group's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (directory == lockDirectory()) {
    ShmDefine::applyStoreAccess(fd, kStoreDirectoryMode);
  } else {
    ::fchmod(fd, 0755);
  }
  ::close(fd);
}

std::string flockPath(const std::string& fileName) {
  std::string directory;
  const Dir dir = openLockDirectory(directory);
  const std::string name = encodeComponent(fileName, false);
  touchAt(dir, name);
  return directory + "/" + name;
}

std::string resourceLockPath(const std::string& resourceName) {
  // Refused before anything is made: a name too long for a path leaves nothing behind.
  resourceRelativePath(lockDirectory(), resourceName);
  std::string path;
  Dir dir = openLockDirectory(path);
  path += std::string("/") + kResourceDirectory;
  dir = enterDirectory(dir, kResourceDirectory, path);
  const std::vector<std::string> parts = splitName(resourceName);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = encodeComponent(parts[i], true);
    path += "/" + name;
    dir = enterDirectory(dir, name, path);
  }
  const std::string file = encodeComponent(parts.back(), false) + kLockSuffix;
  touchAt(dir, file);
  return path + "/" + file;
}

void removeResourceLock(const std::string& resourceName) noexcept {
  try {
    std::string path;
    std::vector<Dir> dirs;
    dirs.push_back(openLockDirectory(path));
    int fd = openDirectoryAt(dirs.back().fd(), kResourceDirectory);
    if (fd < 0) return;
    dirs.emplace_back(fd);
    const std::vector<std::string> parts = splitName(resourceName);
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      names.push_back(encodeComponent(parts[i], true));
      fd = openDirectoryAt(dirs.back().fd(), names.back());
      if (fd < 0) return;
      dirs.emplace_back(fd);
    }
    const std::string file = encodeComponent(parts.back(), false) + kLockSuffix;
    struct stat st = {};
    if (::fstatat(dirs.back().fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(st.st_mode) || st.st_size != 0) return;
    if (::unlinkat(dirs.back().fd(), file.c_str(), 0) != 0) return;
    // Directories go as long as they are empty; "container_locks" itself stays.
    while (!names.empty()) {
      dirs.pop_back();
      if (::unlinkat(dirs.back().fd(), names.back().c_str(), AT_REMOVEDIR) != 0) return;
      names.pop_back();
    }
  } catch (...) {
  }
}

bool createEmptyFile(const std::string& path) noexcept {
  try {
    const int fd =
        openOrCreateAt(AT_FDCWD, path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  } catch (...) {
    return false;
  }
}

void checkResourceName(const std::string& resourceName) {
  // A short name fits below any lock directory that leaves this much room: a byte becomes at
  // most three in a file name, a component adds a separator and at most a "%2E" for a dot or
  // a "%" when empty, and the last one the suffix. Every operation checks its name, so the
  // directory's length is kept until the configuration or the environment changes.
  constexpr size_t kShortName = 64;
  constexpr size_t kRoom = sizeof kResourceDirectory + 6 * kShortName + 16;
  static_assert(3 * kShortName + 2 + sizeof kLockSuffix <= NAME_MAX, "a short name's component");
  // Records are found by the name as a C string while its stripe hashes every byte: a name
  // with a NUL would share a record with every name that starts like it.
  const std::size_t nul = resourceName.find('\0');
  if (nul != std::string::npos) {
    throw InvalidArgumentException("Resource name holds a NUL byte at offset " +
                                   std::to_string(nul) +
                                   ": names of the lock store are text without NUL bytes");
  }
  if (resourceName.size() <= kShortName && lockDirectorySize() + 1 + kRoom < PATH_MAX) return;
  resourceRelativePath(lockDirectory(), resourceName);
}

GuardMutex& guardMutexHandle() {
  static std::mutex mutex;
  static GuardMutex* registryNamed = nullptr;  // guarded by mutex
  static GuardMutex* fixedNamed = nullptr;     // guarded by mutex
  const bool korvelSecurity = LockManagerConfig().getBool("windows.use_korvel_security", true);
  std::lock_guard<std::mutex> lock(mutex);
  if (!korvelSecurity) {
    if (!fixedNamed) fixedNamed = GuardMutex::openOrCreate(kFixedGuardMutexName).release();
    return *fixedNamed;
  }
  if (!registryNamed) {
    std::string name;
    korvel::registry::readString(korvel::registry::Hive::LocalMachine,
                                 korvel::registry::kPanelConfigKey, "lmmutex", name);
    if (name.empty()) {
      throw boost::interprocess::interprocess_exception(
          "Unable to find LockManager mutex name in registry");
    }
    registryNamed = GuardMutex::open("Global\\" + name).release();
  }
  return *registryNamed;
}

void mutex_family::mutex_type::lock() { mutex_.lock(); }

bool mutex_family::mutex_type::try_lock() { return mutex_.tryLock(); }

bool mutex_family::mutex_type::timed_lock(const boost::posix_time::ptime& absTime) {
  if (absTime.is_pos_infinity()) {
    mutex_.lock();
    return true;
  }
  if (absTime.is_special()) return mutex_.tryLock();
  const boost::posix_time::time_duration since =
      absTime - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
  struct timespec deadline = {};
  deadline.tv_sec = static_cast<time_t>(since.total_seconds());
  deadline.tv_nsec =
      static_cast<long>(since.fractional_seconds() * (1000000000LL / since.ticks_per_second()));
  return mutex_.timedLock(deadline);
}

void mutex_family::mutex_type::unlock() { mutex_.unlock(); }

void mutex_family::recursive_mutex_type::lock() { guardMutexHandle().lock(); }
bool mutex_family::recursive_mutex_type::try_lock() { return guardMutexHandle().tryLock(); }
bool mutex_family::recursive_mutex_type::timed_lock(const boost::posix_time::ptime& absTime) {
  return guardMutexHandle().timedLock(absTime);
}
void mutex_family::recursive_mutex_type::unlock() { guardMutexHandle().unlock(); }

}  // namespace ShmDefine

}  // namespace latchd
