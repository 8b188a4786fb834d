#include "ShmSegment.h"

#include "korvel/crypto/Random.h"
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

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <type_traits>

namespace latchd {

namespace {

namespace bip = boost::interprocess;

// 02: the allocation lock lives in the allocator header; 03: the container's stripes live in
// the container; 04: token mutexes name their account; 05: the sleepers' record holds its
// mutex; 06: the deadlock detector keeps spare edges; 07: records keep idle owner entries and
// the stripes count their idle records; 08: records carry an owner-entry generation; 09: the
// detector mirrors holds only where a request waits; 10: granted waiters' queue entries stay
// parked in the record for their client's next wait; 11: queue entries keep their waiter's wait
// object, and the sleepers' record keeps the objects of removed entries for reuse; 12: records
// count the erasures of their queue entries; 13: stripes keep the process whose turn it is;
// 14: a stripe takes two cache lines, after a line's room; 16: the allocator journals its
// changes and is whole again after a holder's death; 17: the authorizer's tables and the
// sleepers' map are slot tables changed by single stores (SlotMap.h); 18: so are the
// container's maps of records and the records' owners and waiters, the records out of line;
// the detector's graph takes its memory through an arena that can give it all back, and its
// lock word names its holder's start time; the header keeps where the named index's entries
// are, and a change of the index left open by a dead process is mended from it; 19: the
// detector places a request of the store by its waiter's arrival in the record's queue; 20: the
// detector's lock word and a stripe's turn name their process by pid, pid namespace and start;
// 21: every robust mutex keeps its holder's pid namespace beside its lock word, and a stripe's
// shape lies beside its map; 22: the header keeps the store's random hash key, names and client
// keys hash with it, and each stripe keeps an index of its records by token and by waiting
// client.
const char kMagic[8] = "LMSEG22";
enum : uint32_t { kBuilding = 1, kReady = 2 };

// Where every entry of the named index was when its last change was opened (offsets from the
// segment's start), and whether that change is still open (ShmSegment::findOrBuild).
constexpr std::size_t kNamedEntries = 500;
struct NamedRecord {
  std::atomic<uint32_t> open;
  uint32_t count;
  uint64_t entries[kNamedEntries];
};

struct Header {
  char magic[8];
  std::atomic<uint32_t> state;
  uint32_t reserved;
  uint64_t size;
  char lockDirectory[4096 - 24];
  NamedRecord named;
  // Drawn when the segment is made, never changed (keyedHash).
  HashKey hashKey;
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

std::string gatePath(const std::string& posixName) {
  return ShmDefine::flockPath(posixName.substr(1) + ".gate");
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
  korvel::ipc::FileLock lock_;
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
    const int inherited = mapping->users_.nativeHandle();
    if (inherited < 0) continue;
    // The same object, opened anew: the parent's hold keeps its name in place meanwhile.
    const int fd = ::shm_open(mapping->posixName_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat mine = {};
    struct stat named = {};
    struct flock shared = {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (::fstat(inherited, &mine) != 0 || ::fstat(fd, &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev || ::fcntl(fd, F_OFD_SETLK, &shared) != 0) {
      ::close(fd);
      continue;
    }
    mapping->users_ = korvel::ipc::FileLock::adopt(fd);
    mapping->openedBy_ = ::getpid();
  }
}

ShmSegmentMapping::~ShmSegmentMapping() {
  {
    std::lock_guard<std::mutex> hold(mappingsMutex());
    mappings().erase(this);
  }
  if (address_) ::munmap(address_, size_);
  if (!mayRemove_ || openedBy_ != ::getpid()) return;
  try {
    korvel::ipc::FileLock gate(gatePath_.c_str());
    gate.lock();
    if (lastUser()) ::shm_unlink(posixName_.c_str());
    gate.unlock();
  } catch (...) {
  }
}

// Our own descriptor is let go first, then the name is opened anew and locked exclusively
// through that fresh open file: our descriptor's lock may be shared with a child that holds the
// same open file (inherited without a fork handler), and would be converted to an exclusive one
// as ours alone. The fresh lock is had only when no open file of anyone holds the object's
// lock; and the object is the one we mapped, not another made under the name since.
bool ShmSegmentMapping::lastUser() {
  struct stat mine = {};
  if (::fstat(users_.nativeHandle(), &mine) != 0) return false;
  users_ = korvel::ipc::FileLock();
  const int fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  korvel::ipc::FileLock fresh = korvel::ipc::FileLock::adopt(fd);
  struct stat named = {};
  if (::fstat(fd, &named) != 0 || named.st_ino != mine.st_ino || named.st_dev != mine.st_dev)
    return false;
  return fresh.try_lock();
}

ShmSegment::ShmSegment(const std::string& name, uint32_t size) {
  posixName_ = ShmDefine::posixObjectName(name);
  const std::string lockDirectory = resolvedLockDirectory();
  if (lockDirectory.size() >= sizeof(Header::lockDirectory)) refuse(name, "", lockDirectory);
  gatePath_ = gatePath(posixName_);
  GateHold gate(gatePath_);

  // The users' lock lives on the segment object itself, so that nothing in the lock directory
  // can make a second segment while the first one's users live: only an object that nobody
  // holds is replaced.
  int existing = ::shm_open(posixName_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (existing < 0 && errno != ENOENT) raise(errno);
  if (existing >= 0) {
    struct stat st = {};
    if (::fstat(existing, &st) != 0) {
      const int error = errno;
      ::close(existing);
      raise(error);
    }
    users_ = korvel::ipc::FileLock::adopt(existing);
    openedBy_ = ::getpid();
    // Made by another account: never used nor removed (it could not be, by anyone else).
    ShmDefine::checkStoreOwner(st, "/dev/shm" + posixName_);
    if (users_.try_lock()) {
      users_ = korvel::ipc::FileLock();
      if (::shm_unlink(posixName_.c_str()) != 0 && errno != ENOENT) raise(errno);
      existing = -1;
    } else {
      users_.lock_sharable();
    }
  }

  if (existing < 0) {
    if (size <= kHeaderSize) raise(EINVAL);
    const int fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) raise(errno);
    users_ = korvel::ipc::FileLock::adopt(fd);
    openedBy_ = ::getpid();
    mayRemove_ = true;
    // The store's group only, whatever the umask.
    errno = 0;
    if (!ShmDefine::applyStoreAccess(fd, ShmDefine::kStoreFileMode) || ::ftruncate(fd, size) != 0) {
      const int error = errno ? errno : EPERM;
      raise(error);
    }
    users_.lock_sharable();
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) raise(errno);
    address_ = address;
    size_ = size;
    auto* header = new (address_) Header;
    std::memcpy(header->magic, kMagic, sizeof kMagic);
    header->state.store(kBuilding);
    header->size = size;
    header->named.open.store(0);
    header->named.count = 0;
    korvel::crypto::randomBytes(&header->hashKey, sizeof header->hashKey);
    std::memset(header->lockDirectory, 0, sizeof header->lockDirectory);
    std::memcpy(header->lockDirectory, lockDirectory.data(), lockDirectory.size());
    ShmManagedBuffer managed(bip::create_only, static_cast<char*>(address_) + kHeaderSize,
                             size - kHeaderSize);
    swap(managed);
    header->state.store(kReady, std::memory_order_release);
    return;
  }

  const int fd = users_.nativeHandle();
  struct stat st = {};
  if (::fstat(fd, &st) != 0) raise(errno);
  // Removed by its last user while this one waited (possible only without the gate).
  if (st.st_nlink == 0) throw bip::interprocess_exception("The shared segment was just removed");
  if (static_cast<size_t>(st.st_size) <= kHeaderSize) {
    throw bip::interprocess_exception("The shared segment is damaged");
  }
  void* address =
      ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) raise(errno);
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
    GateHold gate(gatePath(posixName));
    const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return;
    korvel::ipc::FileLock usersLock = korvel::ipc::FileLock::adopt(fd);
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return;
    ShmDefine::checkStoreOwner(st, "/dev/shm" + posixName);
    if (!usersLock.try_lock()) return;
    ::shm_unlink(posixName.c_str());
  } catch (...) {
  }
}

namespace {

// The named index's own types (ShmSegmentManager::named_index_t is an iset_index: an intrusive
// tree whose nodes are the hooks at the front of the named blocks).
using NamedConfig = bip::ipcdetail::index_config<char, JournaledFit<ShmDefine::mutex_family>>;
using NamedAux = bip::iset_index_aux<NamedConfig>;
using NamedSet = NamedAux::index_t;
using NamedValue = NamedAux::value_type;
using NamedHook = NamedAux::derivation_hook;
static_assert(std::is_same<ShmSegmentManager::named_index_t, bip::iset_index<NamedConfig>>::value,
              "the named index is the intrusive tree mended here");

using NamedIndex = ShmSegmentManager::named_index_t;
using NamedKey = NamedConfig::intrusive_compare_key_type;

// The tree itself, found from its end, which reads no node.
NamedIndex& namedIndex(ShmSegmentManager& manager) {
  const auto& tree = NamedSet::container_from_end_iterator(manager.named_end().base());
  return const_cast<NamedIndex&>(static_cast<const NamedIndex&>(tree));
}

}  // namespace

void ShmSegment::mendNamedIndex() {
  NamedRecord& record = static_cast<Header*>(address_)->named;
  if (record.open.load(std::memory_order_acquire) == 0) return;
  // The tree and every hook are made again from nothing (none of them is read: a dead process
  // may have left them half-linked), and the entries of before the change go back in. Killed
  // in here, the next taker of the guard begins again.
  NamedIndex& index = namedIndex(*get_segment_manager());
  new (static_cast<NamedSet*>(&index)) NamedSet();
  fault::point();
  char* const base = static_cast<char*>(address_);
  const uint32_t count = std::min<uint32_t>(record.count, kNamedEntries);
  for (uint32_t i = 0; i < count; ++i) {
    // Only an entry inside the managed part is touched: whatever the header says, the mend
    // writes nothing outside this process's mapping of the segment.
    const uint64_t at = record.entries[i];
    if (at < kHeaderSize || at > size_ - sizeof(NamedValue) || at % alignof(NamedValue) != 0)
      continue;
    auto* value = reinterpret_cast<NamedValue*>(base + at);
    new (static_cast<NamedHook*>(value)) NamedHook();
    // Placed by its name as the segment manager places it (by the key's order).
    NamedIndex::insert_commit_data commit;
    if (index.insert_check(NamedKey(value->name(), value->name_length()), commit).second)
      index.insert_commit(*value, commit);
    fault::point();
  }
  record.open.store(0, std::memory_order_release);
}

void ShmSegment::openNamedChange() {
  NamedRecord& record = static_cast<Header*>(address_)->named;
  const char* const base = static_cast<const char*>(address_);
  uint32_t count = 0;
  ShmSegmentManager& manager = *get_segment_manager();
  for (auto it = manager.named_begin(); it != manager.named_end(); ++it) {
    if (count == kNamedEntries)
      throw bip::interprocess_exception("The shared segment holds too many named records");
    const NamedValue& value = *it.base();
    record.entries[count++] = static_cast<uint64_t>(reinterpret_cast<const char*>(&value) - base);
  }
  record.count = count;
  fault::point();
  record.open.store(1, std::memory_order_release);
  fault::point();
}

void ShmSegment::TEST_setNamedEntry(uint32_t index, uint64_t offset) {
  static_cast<Header*>(address_)->named.entries[index % kNamedEntries] = offset;
}

void ShmSegment::closeNamedChange() {
  fault::point();
  static_cast<Header*>(address_)->named.open.store(0, std::memory_order_release);
}

ShmDefine::mutex_family::mutex_type& ShmSegment::allocationMutex() {
  // The allocator is the first (private) base of the segment manager, and its mutex is its
  // first member.
  return *reinterpret_cast<ShmDefine::mutex_family::mutex_type*>(get_segment_manager());
}

HashKey ShmSegment::hashKeyOf(const ShmSegmentManager* manager) {
  // The managed part, and its segment manager at its start, follow the header.
  const auto* header = reinterpret_cast<const Header*>(reinterpret_cast<const char*>(manager) -
                                                       static_cast<std::ptrdiff_t>(kHeaderSize));
  return header->hashKey;
}

}  // namespace latchd
