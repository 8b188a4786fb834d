#include "latchd/SharedMultiLockContainer.h"

#include "latchd/ContainerDetectorPort.h"
#include "latchd/DeadlockException.h"
#include "latchd/ShmDefine.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string_view>

namespace {

const char kPrefix[] = "[SharedMultiLockContainer] ";
const char kContainerLockFile[] = "container.lock";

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

}  // namespace

std::atomic<DeadlockDetectorPort*> SharedMultiLockContainer::detector_{nullptr};

DeadlockDetectorPort::~DeadlockDetectorPort() = default;

SharedMultiLockContainer::ContainerLock::ContainerLock()
    : file_(ShmDefine::flockPath(kContainerLockFile).c_str()) {}

void SharedMultiLockContainer::ContainerLock::lockShared() {
  file_.lock_sharable();
  mode_ = kShared;
}

void SharedMultiLockContainer::ContainerLock::lockExclusive() {
  file_.lock();
  mode_ = kExclusive;
}

void SharedMultiLockContainer::ContainerLock::release() {
  if (mode_ == kShared) file_.unlock_sharable();
  if (mode_ == kExclusive) file_.unlock();
  mode_ = kNone;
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

bool SharedMultiLockContainer::awaits(Record& record, const char* resource,
                                      const ClientInfo& client, MultiLockTypes type) {
  SharedTypes::ResourceFileLock resourceLock(ShmDefine::resourceLockPath(resource));
  return record.clientState(client, type) == 1;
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
    const Record empty(chars);
    it = resources.emplace(SharedTypes::string(name, chars), empty).first;
  }
  return it->second;
}

void SharedMultiLockContainer::erase(const char* name, ContainerLock& containerLock) {
  const auto log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Erase resource " << name);
  containerLock.lockExclusive();
  struct Release {
    ContainerLock& lock;
    ~Release() { lock.release(); }
  } release{containerLock};
  auto it = resources.find(std::string_view(name));
  if (it == resources.end()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Not found resource " << name << ". Can't erase.");
  } else {
    LOG4CPLUS_DEBUG(log, kPrefix << "Found resource " << name << ". Try erase.");
    if (it->second.isEmpty()) {
      LOG4CPLUS_DEBUG(log, kPrefix << "Empty resource " << name << ". Erasing.");
      resources.erase(it);
    }
  }
  ShmDefine::removeResourceLock(name);
}

LockManagerResult SharedMultiLockContainer::getState(const char* name, const ClientInfo& client) {
  LOG4CPLUS_DEBUG(logger(), kPrefix << "Getting state of resource " << name << ". Client: id = "
                                    << client.id() << ", token = " << client.token());
  ContainerLock containerLock;
  containerLock.lockShared();
  Record& record = findOrCreate(name, containerLock);
  return record.getState(client, ShmDefine::resourceLockPath(name));
}

void SharedMultiLockContainer::getOwners(const char* name, std::vector<std::string>& tokens,
                                         MultiLockTypes) {
  ContainerLock containerLock;
  containerLock.lockShared();
  Record& record = findOrCreate(name, containerLock);
  // Writers change a record under the shared container lock too: read it under its own lock.
  SharedTypes::ResourceFileLock resourceLock(ShmDefine::resourceLockPath(name));
  record.getOwners(tokens);
}

SharedMultiLockContainer::Dump SharedMultiLockContainer::dump(bool takeLock) {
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
      SharedTypes::ResourceFileLock resourceLock(ShmDefine::resourceLockPath(name));
      result[name] = entry.second.getInfo();
    }
  }
  return result;
}

LockManagerResult SharedMultiLockContainer::lock(const char* resource, const ClientInfo& client,
                                                 MultiLockTypes type, bool tryLock) {
  NonBlockMultiLock::requireLockType(type);
  ContainerLock containerLock;
  containerLock.lockShared();
  Record& record = findOrCreate(resource, containerLock);
  DeadlockDetectorPort* port = detector();
  // A request that leaves the client waiting nowhere must leave no wait edge either: a
  // stale edge would close false cycles later.
  try {
    if (port) port->request(*this, resource, client.token(), type, std::string(), false);
  } catch (const DeadlockException&) {
    if (!awaits(record, resource, client, type))
      tell(*port, &DeadlockDetectorPort::decline, *this, resource, client, type);
    throw;
  }
  const LockManagerResult result =
      record.lock(client, ShmDefine::resourceLockPath(resource), type, tryLock);
  if (port) {
    if (result == LOCKED)
      tell(*port, &DeadlockDetectorPort::acquire, *this, resource, client, type);
    else if (!awaits(record, resource, client, type))
      tell(*port, &DeadlockDetectorPort::decline, *this, resource, client, type);
  }
  return result;
}

LockManagerResult SharedMultiLockContainer::unlockType(const char* resource,
                                                       const ClientInfo& client,
                                                       MultiLockTypes type, WakeList& wake) {
  NonBlockMultiLock::requireLockType(type);
  wake.clear();
  ContainerLock containerLock;
  containerLock.lockShared();
  Record& record = findOrCreate(resource, containerLock);
  const LockManagerResult result =
      record.unlock(client, ShmDefine::resourceLockPath(resource), type, wake);
  DeadlockDetectorPort* port = detector();
  if (result == UNLOCKED && port)
    tell(*port, &DeadlockDetectorPort::release, *this, resource, client, type);
  containerLock.release();
  erase(resource, containerLock);
  return result;
}

LockManagerResult SharedMultiLockContainer::unlock(const char* resource, const ClientInfo& client,
                                                   WakeList& wake) {
  LOG4CPLUS_DEBUG(logger(), kPrefix << "Unlocking resource " << resource << ". Client: id = "
                                    << client.id() << ", token = " << client.token());
  wake.clear();
  ContainerLock containerLock;
  containerLock.lockShared();
  Record& record = findOrCreate(resource, containerLock);
  std::vector<MultiLockTypes> held, awaited;
  for (MultiLockTypes type : kTypeOrder) {
    const int state = record.clientState(client, type);
    if (state == 0) held.push_back(type);
    if (state == 1) awaited.push_back(type);
  }
  const LockManagerResult result =
      record.unlockAll(client, ShmDefine::resourceLockPath(resource), wake);
  if (DeadlockDetectorPort* port = detector()) {
    // A waiter's own entry stays in the record; only the detector forgets its request.
    const PortCall call =
        result == UNLOCKED ? &DeadlockDetectorPort::release : &DeadlockDetectorPort::decline;
    for (MultiLockTypes type : result == UNLOCKED ? held : awaited)
      tell(*port, call, *this, resource, client, type);
  }
  containerLock.release();
  erase(resource, containerLock);
  return result;
}

void SharedMultiLockContainer::unlockAllByToken(const ClientInfo& client, WakeList& wake) {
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
        if (state == 0) tell(*port, &DeadlockDetectorPort::release, *this, name, client, type);
        if (state == 1) tell(*port, &DeadlockDetectorPort::decline, *this, name, client, type);
      }
    }
    record.unlockAll(client, ShmDefine::resourceLockPath(name), wake);
    if (record.isEmpty()) {
      it = resources.erase(it);
      ShmDefine::removeResourceLock(name);
    } else {
      ++it;
    }
  }
}
