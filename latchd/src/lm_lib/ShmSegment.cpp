#include "ShmSegment.h"

#include "latchd/LockManagerException.h"

#include <boost/filesystem.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace {

namespace bip = boost::interprocess;

// 02: the allocation lock lives in the allocator header; 03: the container's stripes live in
// the container.
const char kMagic[8] = "LMSEG04";
enum : uint32_t { kBuilding = 1, kReady = 2 };

struct Header {
  char magic[8];
  std::atomic<uint32_t> state;
  uint32_t reserved;
  uint64_t size;
  char lockDirectory[ShmSegment::kHeaderSize - 24];
};
static_assert(sizeof(Header) <= ShmSegment::kHeaderSize, "header exceeds its reserved space");

[[noreturn]] void raise(int error) { throw bip::interprocess_exception(bip::error_info(error)); }

std::string resolvedLockDirectory() {
  const std::string directory = ShmDefine::lockDirectory();
  ShmDefine::createDirectories(directory);
  char resolved[PATH_MAX];
  if (!::realpath(directory.c_str(), resolved)) {
    throw boost::filesystem::filesystem_error(
        "Cannot resolve the lock directory", boost::filesystem::path(directory),
        boost::system::error_code(errno, boost::system::system_category()));
  }
  return resolved;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string gatePath(const std::string& posixName) {
  return ShmDefine::flockPath(posixName.substr(1) + ".gate");
}
std::string usersPath(const std::string& posixName) {
  return ShmDefine::flockPath(posixName.substr(1) + ".users");
}

// The lock directory recorded by an existing segment; empty when there is none to read.
std::string recordedLockDirectory(const std::string& posixName) {
  const int fd = ::shm_open(posixName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::string();
  std::string recorded;
  struct stat st = {};
  if (::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(Header)) {
    void* address = ::mmap(nullptr, sizeof(Header), PROT_READ, MAP_SHARED, fd, 0);
    if (address != MAP_FAILED) {
      const auto* header = static_cast<const Header*>(address);
      if (std::memcmp(header->magic, kMagic, sizeof kMagic) == 0) {
        recorded.assign(header->lockDirectory,
                        strnlen(header->lockDirectory, sizeof header->lockDirectory));
      }
      ::munmap(address, sizeof(Header));
    }
  }
  ::close(fd);
  return recorded;
}

// Whether some process maps the segment through the users file of another lock directory.
// That file is only looked at, never created.
bool usedFrom(const std::string& otherDirectory, const std::string& usersFile) {
  try {
    FileLock users((otherDirectory + "/" + usersFile).c_str());
    return !users.try_lock();
  } catch (const bip::interprocess_exception&) {
    return false;
  }
}

[[noreturn]] void refuse(const std::string& name, const std::string& recorded,
                         const std::string& own) {
  throw ConfigurationException("Shared memory \"" + name + "\" is used with the lock directory \"" +
                               recorded + "\"; this process uses \"" + own + "\"");
}

class GateHold {
 public:
  explicit GateHold(const std::string& path) : lock_(path.c_str()) { lock_.lock(); }
  ~GateHold() {
    try {
      lock_.unlock();
    } catch (...) {
    }
  }

 private:
  FileLock lock_;
};

}  // namespace

namespace {

// Every mapping of the process, for the fork handler.
std::mutex& mappingsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::set<ShmSegmentMapping*>& mappings() {  // guarded by mappingsMutex()
  static auto* all = new std::set<ShmSegmentMapping*>;
  return *all;
}

}  // namespace

ShmSegmentMapping::ShmSegmentMapping() {
  static const bool registered = [] {
    pthread_atfork([] { mappingsMutex().lock(); }, [] { mappingsMutex().unlock(); },
                   [] {
                     ShmSegmentMapping::reopenAfterFork();
                     mappingsMutex().unlock();
                   });
    return true;
  }();
  (void)registered;
  std::lock_guard<std::mutex> hold(mappingsMutex());
  mappings().insert(this);
}

void ShmSegmentMapping::reopenAfterFork() noexcept {
  for (ShmSegmentMapping* mapping : mappings()) {
    if (mapping->usersPath_.empty() || mapping->users_.nativeHandle() < 0) continue;
    const int fd = ::open(mapping->usersPath_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct flock shared = {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &shared) != 0) {
      ::close(fd);
      continue;
    }
    mapping->users_ = FileLock::adopt(fd);
  }
}

ShmSegmentMapping::~ShmSegmentMapping() {
  {
    std::lock_guard<std::mutex> hold(mappingsMutex());
    mappings().erase(this);
  }
  if (address_) ::munmap(address_, size_);
  if (!mayRemove_) return;
  try {
    FileLock gate(gatePath_.c_str());
    gate.lock();
    if (users_.try_lock()) ::shm_unlink(posixName_.c_str());
    gate.unlock();
  } catch (...) {
  }
}

ShmSegment::ShmSegment(const std::string& name, uint32_t size) {
  posixName_ = ShmDefine::posixObjectName(name);
  const std::string lockDirectory = resolvedLockDirectory();
  if (lockDirectory.size() >= sizeof(Header::lockDirectory)) refuse(name, "", lockDirectory);
  gatePath_ = gatePath(posixName_);
  const std::string users = usersPath(posixName_);
  GateHold gate(gatePath_);
  users_ = FileLock(users.c_str());
  usersPath_ = users;

  if (users_.try_lock()) {
    // Nobody maps the segment: whatever is left of an old one goes, unless processes of
    // another lock directory still use it.
    const std::string recorded = recordedLockDirectory(posixName_);
    if (!recorded.empty() && recorded != lockDirectory && usedFrom(recorded, baseName(users))) {
      refuse(name, recorded, lockDirectory);
    }
    ::shm_unlink(posixName_.c_str());
    if (size <= kHeaderSize) raise(EINVAL);
    const int fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) raise(errno);
    mayRemove_ = true;
    // Open to every account, whichever made it.
    if (::fchmod(fd, 0666) != 0 || ::ftruncate(fd, size) != 0) {
      const int error = errno;
      ::close(fd);
      raise(error);
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (address == MAP_FAILED) raise(mapError);
    address_ = address;
    size_ = size;
    auto* header = new (address_) Header;
    std::memcpy(header->magic, kMagic, sizeof kMagic);
    header->state.store(kBuilding);
    header->size = size;
    std::memset(header->lockDirectory, 0, sizeof header->lockDirectory);
    std::memcpy(header->lockDirectory, lockDirectory.data(), lockDirectory.size());
    ShmManagedBuffer managed(bip::create_only, static_cast<char*>(address_) + kHeaderSize,
                             size - kHeaderSize);
    swap(managed);
    header->state.store(kReady, std::memory_order_release);
    users_.lock_sharable();
    return;
  }

  users_.lock_sharable();
  const int fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) raise(errno);
  struct stat st = {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    raise(error);
  }
  if (static_cast<size_t>(st.st_size) <= kHeaderSize) {
    ::close(fd);
    throw bip::interprocess_exception("The shared segment is damaged");
  }
  void* address =
      ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapError = errno;
  ::close(fd);
  if (address == MAP_FAILED) raise(mapError);
  address_ = address;
  size_ = static_cast<size_t>(st.st_size);
  auto* header = static_cast<Header*>(address_);
  if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0 ||
      header->state.load(std::memory_order_acquire) != kReady || header->size != size_) {
    throw bip::interprocess_exception("The shared segment is damaged");
  }
  const std::string recorded(header->lockDirectory,
                             strnlen(header->lockDirectory, sizeof header->lockDirectory));
  if (recorded != lockDirectory) refuse(name, recorded, lockDirectory);
  mayRemove_ = true;
  ShmManagedBuffer managed(bip::open_only, static_cast<char*>(address_) + kHeaderSize,
                           size_ - kHeaderSize);
  swap(managed);
}

ShmSegment::~ShmSegment() = default;

void ShmSegment::removeIfUnused(const std::string& name) noexcept {
  try {
    const std::string posixName = ShmDefine::posixObjectName(name);
    const std::string users = usersPath(posixName);
    GateHold gate(gatePath(posixName));
    FileLock usersLock(users.c_str());
    if (!usersLock.try_lock()) return;
    const std::string recorded = recordedLockDirectory(posixName);
    if (!recorded.empty() && recorded != resolvedLockDirectory() &&
        usedFrom(recorded, baseName(users)))
      return;
    ::shm_unlink(posixName.c_str());
  } catch (...) {
  }
}

ShmDefine::mutex_family::mutex_type& ShmSegment::allocationMutex() {
  // The allocator is the first (private) base of the segment manager, and its header, whose
  // first base is the mutex, is its first member.
  return *reinterpret_cast<ShmDefine::mutex_family::mutex_type*>(get_segment_manager());
}
