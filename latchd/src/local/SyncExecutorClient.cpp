#include "SyncExecutorClient.h"

#include "ShmDefine.h"
#include "StoreErrors.h"
#include "SyncLockQuery.h"
#include "authorizer/ProcessLiveness.h"
#include "korvel/ipc/Fork.h"
#include "latchd/LockManagerConfig.h"

#include <limits.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>

namespace latchd {

namespace {

log4cplus::Logger logger() {
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("executor_client"));
}

bool memoryClearOn() { return LockManagerConfig().getBool("local.memory_clear", false); }

// How many holds one client may have at once; 0 or less: no bound.
constexpr int32_t kDefaultMaxClientLocks = 4096;

template <class T>
T& findOrConstruct(ShmSegment& segment, const char* name) {
  return *storeGuarded([&] {
    return &segment.findOrBuild<T>(name,
                                   SharedTypes::allocator<void>(segment.get_segment_manager()));
  });
}

}  // namespace

LockManagerClientInterface::~LockManagerClientInterface() = default;

std::string SyncExecutorClient::makeId() {
  // A counter, not the object's address: ids are visible to every account sharing the store,
  // and an address would tell them where this process keeps its heap.
  static std::atomic<uint64_t> serial{0};
  return makeClientId(++serial);
}

SyncExecutorClient::SyncExecutorClient(AliveProcessInspector& inspector)
    : inspector_(inspector), owner_(::getpid()), generation_(korvel::ipc::forkGeneration()) {
  if (memoryClearOn() && inspector_.hasLockFile()) {
    inspector_.enter();
    memoryClearing_ = true;
  }
  try {
    LOG4CPLUS_TRACE(logger(), "SyncExecutorClient constructor called");
    storage_ = std::make_shared<Storage>();
    ShmSegment& segment = *storage_->segment;
    container_ =
        &findOrConstruct<SharedMultiLockContainer>(segment, SharedMultiLockContainer::sharedName());
    sleepers_ = &findOrConstruct<SyncSleepersStorage>(segment, SyncSleepersStorage::sharedName());
    authorizer_ = std::make_shared<Authorizer>(&Authorizer::sharedRecord(segment));
    // The registration takes back, a bounded part at a time, what clients of ended processes
    // left: their tokens' locks and waits, and their wait objects.
    SharedMultiLockContainer::WakeList wake;
    const Authorizer::DeadRelease release = [this, &wake](const std::string& deadId,
                                                          const std::string& deadToken, bool last) {
      if (last) {
        SharedMultiLockContainer::WakeList released;
        container_->unlockAllByToken(ClientInfo(deadId, deadToken), released);
        wake.insert(wake.end(), released.begin(), released.end());
      }
      sleepers_->removeSleeper(deadId);
    };
    // An id still registered is an ended process's whose pid this one has now (until the sweep
    // comes to it): the next serial is tried, and that registration, its token and its locks
    // stay the dead process's. The ids registered are finitely many, each serial is tried once.
    std::string id = makeId();
    std::optional<std::string> token = authorizer_->registerNewClient(id, release);
    while (!token) {
      LOG4CPLUS_DEBUG(logger(), "Client id " << id << " is registered already (an ended process "
                                             << "had this pid); trying the next one");
      id = makeId();
      token = authorizer_->registerNewClient(id, release);
    }
    try {
      sleepers_->notifyAll(wake);
    } catch (...) {
      // A waiter not woken looks at what it waits for again after its slice.
    }
    clientInfo_ = std::make_shared<ClientInfo>(id, *token);
    clientInfo_->setMaxLocks(
        LockManagerConfig().getInt("local.max_client_locks", kDefaultMaxClientLocks));
    LOG4CPLUS_DEBUG(logger(), "New client: id = " << id << " token = " << *token);
  } catch (...) {
    authorizer_.reset();
    storage_.reset();
    if (memoryClearing_) inspector_.leaveAndCheckLast();
    throw;
  }
}

SyncExecutorClient::~SyncExecutorClient() { release(); }

void SyncExecutorClient::release() noexcept {
  // A forked child's copy lets its shares go and nothing else: the registration is the
  // parent's. Told by the fork generation (a descendant may get the maker's pid again) or by
  // the pid (a child made by a raw clone passes no fork handler).
  if (korvel::ipc::forkGeneration() != generation_ || ::getpid() != owner_) {
    clientInfo_.reset();
    authorizer_.reset();
    storage_.reset();
    return;
  }
  try {
    LOG4CPLUS_TRACE(logger(), "SyncExecutorClient destructor called. Id = "
                                  << clientInfo_->id() << " token = " << clientInfo_->token());
  } catch (...) {
  }
  try {
    // The wait object of the client's queries, kept registered from their first wait.
    sleepers_->removeSleeper(clientInfo_->id());
  } catch (...) {
  }
  try {
    if (authorizer_->deleteClient(clientInfo_->id(), true)) unlockAll();
  } catch (const std::exception& e) {
    // A release cannot report anything: the registry has logged it, and the token's locks
    // are left to the dead-holder clean-up of the next waiter.
    try {
      LOG4CPLUS_ERROR(logger(),
                      "Releasing client " << clientInfo_->id() << " failed: " << e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  if (memoryClearing_) {
    try {
      if (inspector_.leaveAndCheckLast()) Storage::removeSegment();
    } catch (...) {
    }
  }
  clientInfo_.reset();
  authorizer_.reset();
  storage_.reset();
}

LockRequestSet SyncExecutorClient::expandRequests(const Requests& requests, int32_t mode) {
  LockRequestSet set;
  for (const auto& request : requests) {
    // Checked before anything is made of it: the store refuses such a name anyway, and its
    // rewriting grows with the square of its length (parents) or the cube (their masks).
    const std::string& name = request.first;
    if (name.size() >= PATH_MAX) {
      throw InvalidArgumentException("Resource name of " + std::to_string(name.size()) +
                                     " bytes is too long for the lock store");
    }
    storeGuarded([&] { ShmDefine::checkResourceName(name); });
    set.emplace(name, request.second);
  }
  const ExpansionSize size = expansionBound(set, mode);
  if (size.names > kMaxQueryNames || size.bytes > kMaxQueryBytes) {
    throw InvalidArgumentException(
        "The lock query would take more than " + std::to_string(kMaxQueryNames) + " names or " +
        std::to_string(kMaxQueryBytes) + " bytes of names; lock fewer or shorter names");
  }
  if (mode & HIERARCHY) expandHierarchy(set);
  if (mode & MASK) expandMasks(set);
  return set;
}

void SyncExecutorClient::requireOwnProcess() const {
  if (korvel::ipc::forkGeneration() == generation_) return;
  throw LockManagerException(SyncLockQuery::inheritedClientText(owner_));
}

std::shared_ptr<LockQueryInterface> SyncExecutorClient::getLockQuery(const Requests& requests,
                                                                     int32_t mode) {
  requireOwnProcess();
  return std::make_shared<SyncLockQuery>(expandRequests(requests, mode), clientInfo_, container_,
                                         sleepers_, authorizer_, storage_);
}

void SyncExecutorClient::releaseToken(const std::string& token) {
  const ClientInfo holder(clientInfo_->id(), token);
  SharedMultiLockContainer::WakeList wake;
  container_->unlockAllByToken(holder, wake);
  // As a query's release does: a woken waiter runs before this process goes on.
  if (sleepers_->notifyAll(wake)) ::sched_yield();
}

void SyncExecutorClient::unlockAll() {
  requireOwnProcess();
  releaseToken(clientInfo_->token());
  clientInfo_->forgetLocks();
}

void SyncExecutorClient::setToken(const std::string& token) {
  requireOwnProcess();
  const std::string old = clientInfo_->token();
  bool lastHolder = false;
  clientInfo_->setToken(authorizer_->setToken(clientInfo_->id(), token, lastHolder));
  if (clientInfo_->token() != old) clientInfo_->forgetLocks();
  if (lastHolder) releaseToken(old);
}

std::string SyncExecutorClient::getToken() { return clientInfo_->token(); }

std::string SyncExecutorClient::createToken() {
  requireOwnProcess();
  const std::string old = clientInfo_->token();
  bool lastHolder = false;
  clientInfo_->setToken(authorizer_->createToken(clientInfo_->id(), lastHolder));
  clientInfo_->forgetLocks();
  if (lastHolder) releaseToken(old);
  return clientInfo_->token();
}

std::map<std::string, std::string> SyncExecutorClient::clientsDump(bool lock) {
  return authorizer_->clientsDump(lock);
}

std::map<std::string, LockInfo> SyncExecutorClient::locksDump(bool lock) {
  return container_->dump(lock);
}

uint32_t SyncExecutorClient::getSizeUsedSharedMemory() { return storage_->usedBytes(); }

}  // namespace latchd
