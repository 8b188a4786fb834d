#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include "ShmDefine.h"
#include "StoreErrors.h"
#include "deadlock_detector/ContainerDetectorPort.h"
#include "latchd/DeadlockException.h"

#include <boost/interprocess/exceptions.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <string_view>

namespace {

const char kPrefix[] = "[SharedMultiLockContainer] ";
const char kContainerLockFile[] = "container.lock";
// The container lock is this byte of "container.lock"; the resources' locks lie beyond it.
constexpr uint64_t kContainerByte = 0;
constexpr std::chrono::milliseconds kLinkCheckInterval(200);

constexpr MultiLockTypes kTypeOrder[] = {CONCURRENT_READ, CONCURRENT_WRITE, PROTECTED_READ,
                                         EXCLUSIVE};

using PortCall = void (DeadlockDetectorPort::*)(SharedMultiLockContainer&, const std::string&,
                                                const std::string&, MultiLockTypes);

// Clients sharing a token share its edges in the graph, so one of them may already have used
// up or withdrawn the edge another one reports. The graph's bookkeeping must never keep a lock
// from being given back nor hide what the record answered.
void tell(DeadlockDetectorPort& port, PortCall call, SharedMultiLockContainer& container,
          const std::string& resource, const ClientInfo& client, MultiLockTypes type) {
  try {
    (port.*call)(container, resource, client.token(), type);
  } catch (const DeadlockDetector::UnknownEdgeException& e) {
    LOG4CPLUS_DEBUG(SharedMultiLockContainer::logger(),
                    kPrefix << "Deadlock detector out of step on resource " << resource
                            << ", token = " << client.token() << ": " << e.what());
  }
}

// How many times the client's token holds `type` on the record.
int32_t heldCount(const SharedMultiLockContainer::Record& record, const ClientInfo& client,
                  MultiLockTypes type) {
  auto owner = record.owners.find(std::string_view(client.token()));
  return owner == record.owners.end() ? 0 : owner->second.count(type);
}

}  // namespace

std::atomic<DeadlockDetectorPort*> SharedMultiLockContainer::detector_{nullptr};

DeadlockDetectorPort::~DeadlockDetectorPort() = default;

namespace {

// The process's descriptor of "container.lock" and the path it was opened by.
struct ContainerFile {
  std::mutex threads;
  FileLock file;                                  // guarded by threads
  std::string path;                               // guarded by threads
  std::chrono::steady_clock::time_point checked;  // guarded by threads

  // Whether to look now if the file is still linked: at every exclusive hold, and at most
  // every kLinkCheckInterval otherwise (a look is a system call, as dear as a lock).
  bool dueForLinkCheck(bool exclusive) {
    const auto now = std::chrono::steady_clock::now();
    if (!exclusive && now - checked < kLinkCheckInterval) return false;
    checked = now;
    return true;
  }

  void open(const std::string& wanted) {
    file = FileLock();
    path.clear();
    file = FileLock(ShmDefine::flockPath(kContainerLockFile).c_str());
    path = wanted;
  }
};

ContainerFile& containerFile() {
  static ContainerFile* const shared = [] {
    auto* made = new ContainerFile;
    // A child must neither inherit a turn taken by another thread nor share the parent's open
    // file, which would make the two processes one lock holder.
    pthread_atfork([] { containerFile().threads.lock(); }, [] { containerFile().threads.unlock(); },
                   [] {
                     ContainerFile& f = containerFile();
                     f.file = FileLock();
                     f.path.clear();
                     f.threads.unlock();
                   });
    return made;
  }();
  return *shared;
}

}  // namespace

SharedMultiLockContainer::ContainerLock::ContainerLock() : threads_(containerFile().threads) {
  ContainerFile& f = containerFile();
  const std::string path = ShmDefine::lockDirectory() + "/" + kContainerLockFile;
  if (f.file.nativeHandle() < 0 || f.path != path) f.open(path);
}

SharedMultiLockContainer::ContainerLock::~ContainerLock() {
  try {
    release();
  } catch (...) {
    // Closing the descriptor gives the lock back.
    containerFile().file = FileLock();
    containerFile().path.clear();
  }
}

void SharedMultiLockContainer::ContainerLock::take(Mode mode) {
  ContainerFile& f = containerFile();
  for (int attempt = 0;; ++attempt) {
    f.file.lockRange(kContainerByte, 1, mode == kExclusive);
    mode_ = mode;
    if (linked_) return;
    // A file removed since it was opened (say, by a cleaner of the temporary directory) no
    // longer meets the other processes, which open the path anew.
    struct stat st = {};
    if (!f.dueForLinkCheck(mode == kExclusive) || ::fstat(f.file.nativeHandle(), &st) != 0 ||
        st.st_nlink > 0 || attempt == 8) {
      linked_ = true;
      return;
    }
    release();
    f.open(f.path);
  }
}

void SharedMultiLockContainer::ContainerLock::lockShared() { take(kShared); }

void SharedMultiLockContainer::ContainerLock::lockExclusive() { take(kExclusive); }

void SharedMultiLockContainer::ContainerLock::release() {
  const Mode held = mode_;
  mode_ = kNone;
  if (held == kNone) return;
  if (resourceHeld_) {
    // The process holds nothing else on its descriptor: one call gives both back.
    resourceHeld_ = false;
    containerFile().file.unlockRange(0, 0);
  } else {
    containerFile().file.unlockRange(kContainerByte, 1);
  }
}

void SharedMultiLockContainer::ContainerLock::lockResource(const std::string& name) {
  resourceOffset_ = resourceOffset(name);
  containerFile().file.lockRange(resourceOffset_, 1, true);
  resourceHeld_ = true;
}

void SharedMultiLockContainer::ContainerLock::unlockResource() {
  if (!resourceHeld_) return;
  resourceHeld_ = false;
  containerFile().file.unlockRange(resourceOffset_, 1);
}

uint64_t SharedMultiLockContainer::ContainerLock::resourceOffset(const std::string& name) {
  // FNV-1a: the same in every process and build.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Below 2^62, so that the byte fits a file offset; 0 is the container lock's.
  return 1 + (hash & ((uint64_t{1} << 62) - 1));
}

bool SharedMultiLockContainer::ContainerLock::resourceHeld(const std::string& name) {
  FileLock probe(ShmDefine::flockPath(kContainerLockFile).c_str());
  const uint64_t offset = resourceOffset(name);
  if (!probe.tryLockRange(offset, 1, true)) return true;
  probe.unlockRange(offset, 1);
  return false;
}

SharedMultiLockContainer::SharedMultiLockContainer(const SharedTypes::allocator<void>& allocator)
    : resources(ResourceMap::allocator_type(allocator)), deadlockDetector(allocator) {
  LOG4CPLUS_DEBUG(logger(), kPrefix << "Creating new multilock container");
}

log4cplus::Logger SharedMultiLockContainer::logger() {
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("multilock_container"));
}

void SharedMultiLockContainer::setDeadlockDetector(DeadlockDetectorPort* port) {
  detector_.store(port, std::memory_order_release);
}

DeadlockDetectorPort* SharedMultiLockContainer::detector() {
  DeadlockDetectorPort* port = detector_.load(std::memory_order_acquire);
  return port ? port : &ContainerDetectorPort::instance();
}

SharedMultiLockContainer::Record& SharedMultiLockContainer::findOrCreate(
    const char* name, ContainerLock& containerLock) {
  const auto log = logger();
  LOG4CPLUS_DEBUG(log, kPrefix << "Find or create resource " << name);
  auto it = resources.find(std::string_view(name));
  if (it != resources.end()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Found resource " << name);
    return it->second;
  }
  LOG4CPLUS_DEBUG(log, kPrefix << "Not found resource " << name << ". Start creating");
  // Not an atomic upgrade: two upgrading holders would wait for each other forever.
  containerLock.release();
  containerLock.lockExclusive();
  it = resources.find(std::string_view(name));
  if (it == resources.end()) {
    const SharedTypes::allocator<char> chars(resources.get_allocator());
    auto insert = [&] {
      const Record empty(chars);
      return resources.emplace(SharedTypes::string(name, chars), empty).first;
    };
    try {
      it = insert();
    } catch (const boost::interprocess::bad_alloc&) {
      // Idle records are only kept to save work: a full segment gets their room first.
      if (eraseIdleRecords() == 0) throw;
      it = insert();
    }
    idleRecords.fetch_add(1, std::memory_order_relaxed);
  }
  return it->second;
}

void SharedMultiLockContainer::eraseLocked(const char* name) {
  const auto log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Erase resource " << name);
  auto it = resources.find(std::string_view(name));
  if (it == resources.end()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Not found resource " << name << ". Can't erase.");
    return;
  }
  LOG4CPLUS_DEBUG(log, kPrefix << "Found resource " << name << ". Try erase.");
  if (it->second.isEmpty()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Empty resource " << name << ". Erasing.");
    resources.erase(it);
    idleRecords.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::size_t SharedMultiLockContainer::eraseIdleRecords() {
  std::size_t erased = 0;
  for (auto it = resources.begin(); it != resources.end();) {
    if (it->second.isEmpty()) {
      it = resources.erase(it);
      ++erased;
    } else {
      ++it;
    }
  }
  // Exact again, whatever a failed operation left in the count.
  idleRecords.store(0, std::memory_order_relaxed);
  return erased;
}

void SharedMultiLockContainer::noteEmptiness(bool emptyBefore, bool emptyAfter) {
  if (emptyBefore && !emptyAfter) idleRecords.fetch_sub(1, std::memory_order_relaxed);
  if (!emptyBefore && emptyAfter) idleRecords.fetch_add(1, std::memory_order_relaxed);
}

void SharedMultiLockContainer::finishRelease(const char* name, bool empty,
                                             ContainerLock& containerLock) {
  if (!empty) return;
  if (containerLock.exclusive()) {
    // This call made the record (the name had none): it goes again at once.
    eraseLocked(name);
    return;
  }
  if (idleRecords.load(std::memory_order_relaxed) <= kIdleRecordLimit) return;
  containerLock.release();
  containerLock.lockExclusive();
  eraseIdleRecords();
}

void SharedMultiLockContainer::erase(const char* name, ContainerLock& containerLock) {
  containerLock.lockExclusive();
  struct Release {
    ContainerLock& lock;
    ~Release() { lock.release(); }
  } release{containerLock};
  eraseLocked(name);
}

LockManagerResult SharedMultiLockContainer::getState(const char* name, const ClientInfo& client) {
  return storeGuarded([&]() -> LockManagerResult {
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Getting state of resource " << name << ". Client: id = "
                                      << client.id() << ", token = " << client.token());
    ShmDefine::checkResourceName(name);
    ContainerLock containerLock;
    containerLock.lockShared();
    Record& record = findOrCreate(name, containerLock);
    containerLock.lockResource(name);
    return record.getState(client);
  });
}

void SharedMultiLockContainer::getOwners(const char* name, std::vector<std::string>& tokens,
                                         MultiLockTypes) {
  storeGuarded([&] {
    ShmDefine::checkResourceName(name);
    ContainerLock containerLock;
    containerLock.lockShared();
    Record& record = findOrCreate(name, containerLock);
    // Writers change a record under the shared container lock too: read it under its own lock.
    containerLock.lockResource(name);
    record.getOwners(tokens);
  });
}

SharedMultiLockContainer::Dump SharedMultiLockContainer::dump(bool takeLock) {
  return storeGuarded([&]() -> Dump {
    Dump result;
    ContainerLock containerLock;
    if (takeLock)
      containerLock.lockExclusive();
    else
      containerLock.lockShared();
    for (const auto& entry : resources) {
      std::string name(entry.first.data(), entry.first.size());
      if (takeLock) {
        result[name] = entry.second.getInfo();
      } else {
        // One resource lock at a time: holding several could close a cycle with another reader.
        containerLock.lockResource(name);
        result[name] = entry.second.getInfo();
        containerLock.unlockResource();
      }
    }
    return result;
  });
}

LockManagerResult SharedMultiLockContainer::lock(const char* name, const ClientInfo& client,
                                                 MultiLockTypes type, bool tryLock) {
  return storeGuarded([&]() -> LockManagerResult {
    NonBlockMultiLock::requireLockType(type);
    ShmDefine::checkResourceName(name);
    const std::string resource(name);
    ContainerLock containerLock;
    containerLock.lockShared();
    Record& record = findOrCreate(name, containerLock);
    // One hold of the resource lock covers the whole operation, the detector's bookkeeping
    // included, so that what it is told matches what the record says. It goes with the
    // container lock.
    containerLock.lockResource(resource);
    DeadlockDetectorPort* port = detector();
    // A request that leaves the client waiting nowhere must leave no wait edge either: a
    // stale edge would close false cycles later.
    try {
      if (port) port->request(*this, resource, client.token(), type, std::string(), false);
    } catch (const DeadlockException&) {
      if (record.clientState(client, type) != 1)
        tell(*port, &DeadlockDetectorPort::decline, *this, resource, client, type);
      throw;
    }
    const bool emptyBefore = record.isEmpty();
    LockManagerResult result;
    try {
      result = record.lock(client, type, tryLock);
    } catch (...) {
      noteEmptiness(emptyBefore, record.isEmpty());
      throw;
    }
    noteEmptiness(emptyBefore, record.isEmpty());
    if (port) {
      if (result == LOCKED)
        tell(*port, &DeadlockDetectorPort::acquire, *this, resource, client, type);
      else if (record.clientState(client, type) != 1)
        tell(*port, &DeadlockDetectorPort::decline, *this, resource, client, type);
    }
    return result;
  });
}

LockManagerResult SharedMultiLockContainer::unlockType(const char* name, const ClientInfo& client,
                                                       MultiLockTypes type, WakeList& wake) {
  return storeGuarded([&]() -> LockManagerResult {
    NonBlockMultiLock::requireLockType(type);
    ShmDefine::checkResourceName(name);
    wake.clear();
    const std::string resource(name);
    ContainerLock containerLock;
    containerLock.lockShared();
    Record& record = findOrCreate(name, containerLock);
    LockManagerResult result;
    bool empty;
    {
      containerLock.lockResource(resource);
      const bool emptyBefore = record.isEmpty();
      result = record.unlock(client, type, wake);
      empty = record.isEmpty();
      noteEmptiness(emptyBefore, empty);
      DeadlockDetectorPort* port = detector();
      if (result == UNLOCKED && port)
        tell(*port, &DeadlockDetectorPort::release, *this, resource, client, type);
    }
    finishRelease(name, empty, containerLock);
    return result;
  });
}

LockManagerResult SharedMultiLockContainer::unlock(const char* name, const ClientInfo& client,
                                                   WakeList& wake) {
  return storeGuarded([&]() -> LockManagerResult {
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Unlocking resource " << name << ". Client: id = "
                                      << client.id() << ", token = " << client.token());
    ShmDefine::checkResourceName(name);
    wake.clear();
    const std::string resource(name);
    ContainerLock containerLock;
    containerLock.lockShared();
    Record& record = findOrCreate(name, containerLock);
    LockManagerResult result;
    bool empty;
    {
      // The states read and the release made under one hold of the resource lock.
      containerLock.lockResource(resource);
      std::vector<MultiLockTypes> held, awaited;
      for (MultiLockTypes type : kTypeOrder) {
        const int state = record.clientState(client, type);
        // A hold taken several times is given back as often as it was taken.
        if (state == 0) held.insert(held.end(), heldCount(record, client, type), type);
        if (state == 1) awaited.push_back(type);
      }
      const bool emptyBefore = record.isEmpty();
      result = record.unlockAll(client, wake);
      empty = record.isEmpty();
      noteEmptiness(emptyBefore, empty);
      if (DeadlockDetectorPort* port = detector()) {
        // A waiter's own entry stays in the record; only the detector forgets its request.
        const PortCall call =
            result == UNLOCKED ? &DeadlockDetectorPort::release : &DeadlockDetectorPort::decline;
        for (MultiLockTypes type : result == UNLOCKED ? held : awaited)
          tell(*port, call, *this, resource, client, type);
      }
    }
    finishRelease(name, empty, containerLock);
    return result;
  });
}

void SharedMultiLockContainer::unlockAllByToken(const ClientInfo& client, WakeList& wake) {
  storeGuarded([&] {
    LOG4CPLUS_INFO(logger(), kPrefix << "Unlock all by token. Client: id = " << client.id()
                                     << ", token = " << client.token());
    wake.clear();
    ContainerLock containerLock;
    containerLock.lockExclusive();
    DeadlockDetectorPort* port = detector();
    for (auto it = resources.begin(); it != resources.end();) {
      const std::string name(it->first.data(), it->first.size());
      Record& record = it->second;
      if (port) {
        for (MultiLockTypes type : kTypeOrder) {
          const int state = record.clientState(client, type);
          if (state == 0) {
            for (int32_t n = heldCount(record, client, type); n > 0; --n)
              tell(*port, &DeadlockDetectorPort::release, *this, name, client, type);
          }
          if (state == 1) tell(*port, &DeadlockDetectorPort::decline, *this, name, client, type);
        }
      }
      // The exclusive container lock keeps every other record operation out.
      record.unlockAll(client, wake);
      if (record.isEmpty())
        it = resources.erase(it);
      else
        ++it;
    }
    // Every empty record is gone.
    idleRecords.store(0, std::memory_order_relaxed);
  });
}
