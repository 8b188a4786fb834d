#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include "ConfigState.h"
#include "FaultInjection.h"
#include "HotPath.h"
#include "ShmDefine.h"
#include "StoreErrors.h"
#include "authorizer/ProcessLiveness.h"
#include "deadlock_detector/ContainerDetectorPort.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/DeadlockException.h"

#include <boost/interprocess/exceptions.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sched.h>
#include <time.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

namespace latchd {

namespace {

const char kPrefix[] = "[SharedMultiLockContainer] ";

// How often a held stripe is tried again, and the pauses between two tries, before its taker
// sleeps.
constexpr int kStripeLooks = 16;
constexpr int kStripePauses = 8;
// How long a taker sleeps for a held stripe before it claims the stripe's turn.
constexpr long kStripeTurnAfterNs = 200'000;
// How long another taker's claim of a turn may stay, as a taker stepping back for it sees it,
// before that taker clears it: a claimant has the stripe as soon as its holder lets it go, a
// microsecond or two after, so a claim that stays this long is left by a process that died in
// its wait (one of another pid namespace, or one whose pid cannot be judged, is never found
// ended from here). A claim is only a matter of fairness: clearing a live one costs its
// claimant its place, never the stripe's exclusion, which is the robust mutex's.
constexpr int64_t kStripeTurnStayNs = 2'000'000'000;

constexpr MultiLockTypes kTypeOrder[] = {CONCURRENT_READ, CONCURRENT_WRITE, PROTECTED_READ,
                                         EXCLUSIVE};

using PortCall = void (DeadlockDetectorPort::*)(SharedMultiLockContainer&, const std::string&,
                                                const std::string&, MultiLockTypes, uint32_t);

// Clients sharing a token share its edges in the graph, so one of them may already have used
// up or withdrawn the edge another one reports. The graph's bookkeeping must never keep a lock
// from being given back nor hide what the record answered.
void tell(DeadlockDetectorPort& port, PortCall call, SharedMultiLockContainer& container,
          const std::string& resource, const ClientInfo& client, MultiLockTypes type,
          uint32_t stripe) {
  try {
    (port.*call)(container, resource, client.token(), type, stripe);
  } catch (const DeadlockDetector::UnknownEdgeException& e) {
    LOG4CPLUS_DEBUG(SharedMultiLockContainer::logger(),
                    kPrefix << "Deadlock detector out of step on resource " << resource
                            << ", token = " << client.token() << ": " << e.what());
  }
}

// How many times the client's token holds `type` on the record.
int32_t heldCount(const SharedMultiLockContainer::Record& record, const ClientInfo& client,
                  MultiLockTypes type) {
  if (client.token().size() > ClientKey::kMax) return 0;
  auto owner = record.owners.find(ClientKey(client.token()));
  return owner == record.owners.end() ? 0 : owner->second.count(type);
}

}  // namespace

std::atomic<DeadlockDetectorPort*> SharedMultiLockContainer::detector_{nullptr};

DeadlockDetectorPort::~DeadlockDetectorPort() = default;
bool DeadlockDetectorPort::watches(SharedMultiLockContainer&, uint32_t) { return true; }
void DeadlockDetectorPort::withdrawWaits(SharedMultiLockContainer&, const std::string&) {}

SharedMultiLockContainer::ContainerLock::~ContainerLock() { release(); }

namespace {

SystemException storeFull(ShmSegmentManager& manager, const std::string& what) {
  return SystemException(
      storeFullText(manager.get_size() - manager.get_free_memory(), manager.get_size(), 0, what));
}

// A stripe is held for one record operation, a microsecond or two: a taker that finds it held
// looks again a few times before it sleeps in the kernel, which would cost it and the holder a
// system call and a wake-up each.
LATCHD_HOT bool spinFor(korvel::ipc::RobustMutex& mutex) {
  for (int look = 0; look < kStripeLooks; ++look) {
    if (mutex.tryLock()) return true;
    for (int pause = 0; pause < kStripePauses; ++pause) __builtin_ia32_pause();
  }
  return false;
}

}  // namespace

uint64_t SharedMultiLockContainer::turnOf(uint32_t pid, uint64_t start) {
  return ProcessWord::make(pid, start, korvel::ipc::ownPidNamespace());
}

LATCHD_HOT void SharedMultiLockContainer::ContainerLock::take(uint32_t stripe) {
  Stripe& held = container_.stripes_[stripe];
  // Nobody's turn: the stripe is taken as it comes.
  if (held.turn.load(std::memory_order_relaxed) != 0 || !spinFor(held.mutex)) takeInTurn(stripe);
  // A stripe whose owner died comes consistent again: the record stays as the owner left it.
  if (held.inside != 0) repair(stripe);
  held.inside = 1;
}

// Out of line: only a stripe whose last holder died inside an operation comes here. A repair
// that fails (its memory, the detector's graph) gives the stripe back still marked, so that the
// next taker repairs it: a stripe never stays held by a process whose caller was never told it
// took it (every other process would wait for it for as long as that process lives).
__attribute__((noinline)) void SharedMultiLockContainer::ContainerLock::repair(uint32_t stripe) {
  Stripe& held = container_.stripes_[stripe];
  try {
    container_.repairStripe(stripe);
  } catch (...) {
    held.mutex.unlock();
    throw;
  }
}

// Out of line: only a held stripe or another taker's turn comes here.
__attribute__((noinline)) void SharedMultiLockContainer::ContainerLock::takeInTurn(
    uint32_t stripe) {
  Stripe& held = container_.stripes_[stripe];
  const uint64_t self = ProcessWord::own();
  // Whether a claim is this process's (its pid and namespace are no other live process's).
  const auto ours = [self](uint64_t turn) {
    return turn != 0 && ProcessWord::who(turn) == ProcessWord::who(self);
  };
  WordStay stay;
  for (unsigned round = 0;; ++round) {
    uint64_t turn = held.turn.load(std::memory_order_acquire);
    if (turn != 0 && !ours(turn)) {
      // Another taker's turn: it waited for the stripe already, and takes it next. Its process
      // is looked at now and then: a claim of a dead process, or of one whose pid another
      // process has taken since, would stop the stripe for good; so would one left by a
      // process of another pid namespace, never judged from here, and so it is cleared once it
      // has stayed kStripeTurnStayNs.
      if (round % 64 == 63 && (ProcessWord::ended(turn) || stay.over(turn, kStripeTurnStayNs)))
        held.turn.compare_exchange_strong(turn, 0, std::memory_order_acq_rel);
      else
        sched_yield();
      continue;
    }
    if (spinFor(held.mutex)) break;
    // Held still: the taker sleeps in the kernel for a while, as everybody does; only one that
    // did not get the stripe in that time claims the turn (a claim costs the others a step
    // back), and then sleeps until the holder lets the stripe go.
    if (turn == 0 && round == 0) {
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_nsec += kStripeTurnAfterNs;
      if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
      }
      if (held.mutex.timedLock(deadline)) break;
      continue;
    }
    // The claim and the start of its process, in one store.
    if (turn == 0 && !held.turn.compare_exchange_strong(turn, self, std::memory_order_acq_rel))
      continue;
    held.mutex.lock();
    break;
  }
  uint64_t mine = held.turn.load(std::memory_order_relaxed);
  if (ours(mine)) held.turn.compare_exchange_strong(mine, 0, std::memory_order_release);
}

LATCHD_HOT void SharedMultiLockContainer::ContainerLock::give(uint32_t stripe) noexcept {
  container_.stripes_[stripe].inside = 0;
  container_.stripes_[stripe].mutex.unlock();
}

LATCHD_HOT void SharedMultiLockContainer::ContainerLock::lockStripe(uint32_t stripe) {
  take(stripe);
  stripe_ = stripe;
  mode_ = kRecord;
}

void SharedMultiLockContainer::ContainerLock::lockExclusive() {
  mode_ = kExclusive;
  taken_ = 0;
  try {
    for (; taken_ < kStripes; ++taken_) take(taken_);
  } catch (...) {
    release();
    throw;
  }
}

LATCHD_HOT void SharedMultiLockContainer::ContainerLock::release() {
  const Mode held = mode_;
  mode_ = kNone;
  switch (held) {
    case kNone:
      break;
    case kRecord:
      give(stripe_);
      break;
    case kExclusive:
      while (taken_ > 0) give(--taken_);
      break;
  }
}

korvel::ipc::RobustMutex& SharedMultiLockContainer::ContainerLock::stripeMutex(
    SharedMultiLockContainer& container, const std::string& name) {
  return container.stripes_[container.stripeOf(name)].mutex;
}

SharedMultiLockContainer::SharedMultiLockContainer(const SharedTypes::allocator<void>& allocator)
    : deadlockDetector(allocator),
      manager_(allocator.get_segment_manager()),
      hashKey_(ShmSegment::hashKeyOf(allocator.get_segment_manager())) {
  for (Stripe& stripe : stripes_) {
    stripe.mutex.init(korvel::ipc::RobustMutex::kNormal);
    new (&stripe.records) ResourceMap(manager_.get());
    new (&stripe.tokens) TokenIndex(manager_.get());
  }
  LOG4CPLUS_DEBUG(logger(), kPrefix << "Creating new multilock container");
}

SharedMultiLockContainer::~SharedMultiLockContainer() {
  for (Stripe& stripe : stripes_) {
    for (auto& entry : stripe.records) destroyBlock(blockAt(entry.second));
    stripe.records.dispose();
    stripe.records.~ResourceMap();
    stripe.tokens.~TokenIndex();
  }
}

SharedMultiLockContainer::Record* SharedMultiLockContainer::find(std::string_view name) {
  return recordIn(stripeOf(name), name);
}

SharedMultiLockContainer::RecordBlock* SharedMultiLockContainer::blockAt(uint64_t offset) const {
  return reinterpret_cast<RecordBlock*>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                        static_cast<std::ptrdiff_t>(offset));
}

LATCHD_HOT SharedMultiLockContainer::ResourceMap::iterator SharedMultiLockContainer::entryIn(
    uint32_t stripe, std::string_view name) {
  const uint64_t hash = nameHash(name);
  return stripes_[stripe].records.findBy(hash, [&](const ResourceMap::Slot& slot) {
    return slot.first.value == hash && blockAt(slot.second)->nameView() == name;
  });
}

LATCHD_HOT SharedMultiLockContainer::Record* SharedMultiLockContainer::recordIn(
    uint32_t stripe, std::string_view name) {
  auto it = entryIn(stripe, name);
  return it == stripes_[stripe].records.end() ? nullptr : &recordOf(*it);
}

SharedMultiLockContainer::Record& SharedMultiLockContainer::makeRecord(uint32_t stripe,
                                                                       std::string_view name) {
  // Built where nobody looks: a death before the publication leaves the block unused.
  void* raw = manager_->allocate(sizeof(RecordBlock) + name.size() + 1);
  auto* block = new (raw) RecordBlock(SharedTypes::allocator<void>(manager_.get()));
  block->length = name.size();
  char* text = reinterpret_cast<char*>(block + 1);
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  fault::point();
  const auto offset =
      static_cast<uint64_t>(reinterpret_cast<char*>(block) - reinterpret_cast<char*>(this));
  try {
    // One store publishes it (SlotMap::insert).
    stripes_[stripe].records.insert(NameHash{nameHash(name)}, offset);
  } catch (...) {
    destroyBlock(block);
    throw;
  }
  return block->record;
}

void SharedMultiLockContainer::destroyBlock(RecordBlock* block) {
  // Its tables' arrays first (each unpublished, then given back), the block last.
  block->~RecordBlock();
  fault::point();
  manager_->deallocate(block);
}

SharedMultiLockContainer::ResourceMap::iterator SharedMultiLockContainer::eraseRecord(
    uint32_t stripe, ResourceMap::iterator entry) {
  Stripe& mine = stripes_[stripe];
  RecordBlock* block = blockAt(entry->second);
  unindexRecord(stripe, *entry);
  // Moved on before the erasure: a process killed in between leaves no hint to a freed record.
  ++mine.shape;
  fault::point();
  auto following = std::next(entry);
  mine.records.erase(entry);
  destroyBlock(block);
  // A stripe without records keeps no array (looked at only when the count says so).
  if (mine.records.empty() && mine.records.begin() == mine.records.end()) {
    mine.records.dispose();
    return mine.records.end();
  }
  return following;
}

std::size_t SharedMultiLockContainer::recordCount() const {
  std::size_t count = 0;
  for (const Stripe& stripe : stripes_) count += stripe.records.size();
  return count;
}

log4cplus::Logger& SharedMultiLockContainer::logger() {
  // Looked up once: every handle of a name is the same logger, kept for the life of the
  // process.
  static log4cplus::Logger* const shared =
      new log4cplus::Logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("multilock_container")));
  return *shared;
}

void SharedMultiLockContainer::setDeadlockDetector(DeadlockDetectorPort* port) {
  detector_.store(port, std::memory_order_release);
}

DeadlockDetectorPort* SharedMultiLockContainer::detector() const {
  DeadlockDetectorPort* port = detector_.load(std::memory_order_acquire);
  if (port) return port;
  // The store's detector is on or off for its life (set when the segment was made): when off,
  // an operation tells it nothing.
  return deadlockDetector.checkPeriod > 0 ? &ContainerDetectorPort::instance() : nullptr;
}

LATCHD_HOT SharedMultiLockContainer::Record& SharedMultiLockContainer::findOrCreate(
    const char* name, uint32_t stripe, ContainerLock& containerLock, RecordHint* hint) {
  if (hint && hint->record && hint->shape == stripes_[stripe].shape) return *hint->record;
  Record& record = findOrCreateByName(name, stripe, containerLock);
  if (hint)
    *hint = RecordHint{&record, stripes_[stripe].shape, Record::OwnerHint(), hint->stripe,
                       hint->checkedIn};
  return record;
}

LATCHD_HOT uint32_t SharedMultiLockContainer::checkedStripe(const std::string& name,
                                                            RecordHint* hint) const {
  // Whether a name fits depends on the lock directory configured now: checked again after every
  // change of the configuration (the directory is looked up again only then as well).
  if (!hint) {
    ShmDefine::checkResourceName(name);
    return stripeOf(name);
  }
  const uint64_t generation =
      ConfigState::instance().generation.load(std::memory_order_acquire) + 1;
  if (hint->checkedIn != generation) {
    ShmDefine::checkResourceName(name);
    hint->checkedIn = generation;
  }
  if (hint->stripe >= 0) return static_cast<uint32_t>(hint->stripe);
  const uint32_t stripe = stripeOf(name);
  hint->stripe = static_cast<int32_t>(stripe);
  return stripe;
}

SharedMultiLockContainer::Record& SharedMultiLockContainer::findOrCreateByName(
    const char* name, uint32_t stripe, ContainerLock& containerLock) {
  auto& log = logger();
  LOG4CPLUS_DEBUG(log, kPrefix << "Find or create resource " << name);
  if (Record* found = recordIn(stripe, name)) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Found resource " << name);
    return *found;
  }
  LOG4CPLUS_DEBUG(log, kPrefix << "Not found resource " << name << ". Start creating");
  // The last part of the segment is kept for clients, waits and the locks of names that
  // exist: a store filled by one caller's names must still let others in. Idle records are
  // only kept to save work: a full segment gets their room first, which takes every stripe
  // (not an atomic upgrade: two upgrading holders would wait for each other forever).
  ShmSegmentManager* manager = manager_.get();
  const auto reserve = manager->get_size() / kReservedShare;
  const auto sweep = [&] {
    if (containerLock.exclusive()) return eraseIdleRecords() > 0;
    containerLock.release();
    containerLock.lockExclusive();
    eraseIdleRecords();
    return true;
  };
  if (manager->get_free_memory() < reserve) {
    if (!sweep() || manager->get_free_memory() < reserve)
      throw storeFull(*manager, "no new resource can be locked until locks are given back");
  }
  Record* record = nullptr;
  auto insert = [&] {
    // Another process may have made it while the stripe was given back for the sweep.
    record = recordIn(stripe, name);
    if (record) return false;
    record = &makeRecord(stripe, name);
    return true;
  };
  bool made;
  try {
    made = insert();
  } catch (const boost::interprocess::bad_alloc&) {
    if (!sweep()) throw;
    made = insert();
    forgetStoreRefusal();
  }
  if (made) {
    fault::point();
    ++stripes_[stripe].shape;
    ++stripes_[stripe].idle;
    containerLock.madeRecord_ = true;
  }
  return *record;
}

void SharedMultiLockContainer::eraseLocked(const char* name, uint32_t stripe) {
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Erase resource " << name);
  auto it = entryIn(stripe, name);
  if (it == stripes_[stripe].records.end()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Not found resource " << name << ". Can't erase.");
    return;
  }
  LOG4CPLUS_DEBUG(log, kPrefix << "Found resource " << name << ". Try erase.");
  if (recordOf(*it).isEmpty()) {
    LOG4CPLUS_DEBUG(log, kPrefix << "Empty resource " << name << ". Erasing.");
    eraseRecord(stripe, it);
    fault::point();
    --stripes_[stripe].idle;
  }
}

std::size_t SharedMultiLockContainer::eraseIdleRecords() {
  std::size_t erased = 0;
  for (uint32_t stripe = 0; stripe < kStripes; ++stripe) erased += eraseIdleRecordsOf(stripe, true);
  return erased;
}

std::size_t SharedMultiLockContainer::eraseIdleRecordsOf(uint32_t stripe, bool trimOwners) {
  Stripe& mine = stripes_[stripe];
  std::size_t erased = 0;
  for (auto it = mine.records.begin(); it != mine.records.end();) {
    if (recordOf(*it).isEmpty()) {
      it = eraseRecord(stripe, it);
      ++erased;
    } else {
      // The idle owner entries of the records that stay are room too.
      if (trimOwners) erased += recordOf(*it).trimIdleOwners();
      ++it;
    }
  }
  // Exact again, whatever a failed operation left in the count.
  mine.idle = mine.idleLooked = 0;
  return erased;
}

void SharedMultiLockContainer::repairStripe(uint32_t stripe) {
  Stripe& mine = stripes_[stripe];
  std::size_t repaired = 0;
  int32_t idle = 0;
  mine.records.recount();
  // The index is made again from the records, whatever the dead holder left of it.
  mine.tokens.clear();
  for (auto& entry : mine.records) {
    Record& record = recordOf(entry);
    record.repair();
    indexRecord(stripe, entry);
    if (record.isEmpty()) ++idle;
    ++repaired;
  }
  mine.idle = idle;
  mine.idleLooked = 0;
  // No hint to a record of the stripe is used again.
  ++mine.shape;
  // What the dead holder changed here and never told the detector (a grant, a release) leaves
  // its graph: the stripe's resources are mirrored again from their records at their next
  // waits, each waiter in its place in the record's queue. A failure gives the stripe back
  // still marked (ContainerLock::repair), and its next taker repairs it again.
  if (DeadlockDetectorPort* port = detector()) port->stripeRepaired(*this, stripe);
  LOG4CPLUS_WARN(logger(), kPrefix << "A process ended inside an operation on stripe " << stripe
                                   << "; the queues and counts of its " << repaired
                                   << " records were made again");
}

int32_t SharedMultiLockContainer::idleRecords() const {
  int32_t idle = 0;
  for (const Stripe& stripe : stripes_) idle += stripe.idle;
  return idle;
}

void SharedMultiLockContainer::noteEmptiness(uint32_t stripe, bool emptyBefore, bool emptyAfter) {
  if (emptyBefore == emptyAfter) return;
  int32_t& idle = stripes_[stripe].idle;
  idle += emptyAfter ? 1 : -1;
}

void SharedMultiLockContainer::finishRelease(const std::string& name, uint32_t stripe, bool empty,
                                             ContainerLock& containerLock) {
  if (!empty) return;
  if (containerLock.madeRecord()) {
    // This call made the record (the name had none): it goes again at once.
    eraseLocked(name.c_str(), stripe);
    return;
  }
  // The sum reads every stripe's line, which their holders write on every operation: it is only
  // read once this stripe holds more than its share, and more than when it was last read.
  Stripe& mine = stripes_[stripe];
  if (mine.idle <= kIdleRecordLimit / int32_t{kStripes} || mine.idle <= mine.idleLooked) return;
  if (idleRecords() <= kIdleRecordLimit) {
    mine.idleLooked = mine.idle;
    return;
  }
  eraseIdleRecordsOf(stripe, false);
}

void SharedMultiLockContainer::erase(const char* name, ContainerLock& containerLock) {
  const uint32_t stripe = stripeOf(name);
  containerLock.lockStripe(stripe);
  struct Release {
    ContainerLock& lock;
    ~Release() { lock.release(); }
  } release{containerLock};
  eraseLocked(name, stripe);
}

LockManagerResult SharedMultiLockContainer::getState(const char* name, const ClientInfo& client) {
  return storeGuarded([&]() -> LockManagerResult {
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Getting state of resource " << name << ". Client: id = "
                                      << client.id() << ", token = " << client.token());
    ShmDefine::checkResourceName(name);
    const uint32_t stripe = stripeOf(name);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record& record = findOrCreate(name, stripe, containerLock);
    return record.getState(client);
  });
}

void SharedMultiLockContainer::getOwners(const char* name, std::vector<std::string>& tokens,
                                         MultiLockTypes) {
  storeGuarded([&] {
    ShmDefine::checkResourceName(name);
    // Writers change a record under its stripe: read it under the same.
    const uint32_t stripe = stripeOf(name);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record& record = findOrCreate(name, stripe, containerLock);
    record.getOwners(tokens);
  });
}

bool SharedMultiLockContainer::holds(const std::string& resource, const ClientInfo& client,
                                     MultiLockTypes type) {
  return storeGuarded([&] {
    ShmDefine::checkResourceName(resource);
    const uint32_t stripe = stripeOf(resource);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    const Record* record = recordIn(stripe, resource);
    return record != nullptr && heldCount(*record, client, type) > 0;
  });
}

void SharedMultiLockContainer::getOwnerPids(const char* name, std::vector<int32_t>& pids) {
  storeGuarded([&] {
    const uint32_t stripe = stripeOf(name);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    if (const Record* record = recordIn(stripe, name)) record->getOwnerPids(pids);
  });
}

bool SharedMultiLockContainer::sleptThroughGrant(const char* name, const ClientInfo& client) {
  return storeGuarded([&] {
    const uint32_t stripe = stripeOf(name);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record* record = recordIn(stripe, name);
    return record != nullptr && record->sleptThroughGrant(client, NonBlockMultiLock::monotonicNs());
  });
}

SharedMultiLockContainer::Dump SharedMultiLockContainer::dump(bool takeLock) {
  return storeGuarded([&]() -> Dump {
    Dump result;
    ContainerLock containerLock(*this);
    if (takeLock) containerLock.lockExclusive();
    for (uint32_t stripe = 0; stripe < kStripes; ++stripe) {
      // Without the exclusive hold, one stripe at a time, in index order.
      if (!takeLock) containerLock.lockStripe(stripe);
      for (const auto& entry : stripes_[stripe].records)
        result[std::string(blockAt(entry.second)->nameView())] = recordOf(entry).getInfo();
      if (!takeLock) containerLock.release();
    }
    return result;
  });
}

LockManagerResult SharedMultiLockContainer::lock(const char* name, const ClientInfo& client,
                                                 MultiLockTypes type, bool tryLock, WakeList* wake,
                                                 RecordHint* hint, WaitEvent* event) {
  return storeGuarded(
      [&] { return lock(std::string(name), client, type, tryLock, wake, hint, event); });
}

LATCHD_HOT LockManagerResult SharedMultiLockContainer::lock(const std::string& resource,
                                                            const ClientInfo& client,
                                                            MultiLockTypes type, bool tryLock,
                                                            WakeList* wake, RecordHint* hint,
                                                            WaitEvent* event) {
  return storeGuarded([&]() LATCHD_HOT -> LockManagerResult {
    NonBlockMultiLock::requireLockType(type);
    const char* const name = resource.c_str();
    const uint32_t stripe = checkedStripe(resource, hint);
    // One hold of the record's stripe (or of every stripe, after a creation) covers the whole
    // operation, the detector's bookkeeping included, so that what it is told matches what
    // the record says.
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record& record = findOrCreate(name, stripe, containerLock, hint);
    const bool emptyBefore = record.isEmpty();
    // Room for the index entries this call may add (an owner's and a waiter's), taken before
    // the record changes: a grant or a wait is never left out of the index for want of memory.
    try {
      stripes_[stripe].tokens.reserve(2);
    } catch (const boost::interprocess::bad_alloc&) {
      throw storeFull(*manager_, "no new lock or wait can be taken until locks are given back");
    }
    const std::size_t ownersBefore = record.owners.size();
    LockManagerResult result;
    try {
      result = record.lock(client, type, tryLock, hint ? &hint->owner : nullptr, event);
    } catch (...) {
      noteEmptiness(stripe, emptyBefore, record.isEmpty());
      throw;
    }
    indexLock(stripe, resource, record, client, ownersBefore, result != LOCKED && !tryLock);
    noteEmptiness(stripe, emptyBefore, record.isEmpty());
    DeadlockDetectorPort* port = detector();
    if (!port) return result;
    if (result == LOCKED) {
      tell(*port, &DeadlockDetectorPort::acquire, *this, resource, client, type, stripe);
      return result;
    }
    // Only a refused request can wait, and so close a cycle: the detector hears of it with the
    // record, whose holders it takes over when nobody waited here before. A request refused
    // as a deadlock waits for nothing: the detector has withdrawn its wait edge before it let
    // go of the graph, and the record forgets the client as a waiter here, under the same
    // stripe, so that nobody meets the cycle again.
    try {
      port->request(*this, resource, client.token(), type, stripe, record,
                    record.queuedArrival(client, type));
    } catch (const DeadlockException&) {
      const bool before = record.isEmpty();
      // Whoever waited behind the refused request only may go on now.
      if (wake)
        record.withdraw(client, *wake);
      else
        record.withdraw(client);
      noteEmptiness(stripe, before, record.isEmpty());
      throw;
    }
    return result;
  });
}

LockManagerResult SharedMultiLockContainer::unlockType(const char* name, const ClientInfo& client,
                                                       MultiLockTypes type, WakeList& wake,
                                                       RecordHint* hint,
                                                       std::vector<WaitEvent*>* events) {
  return storeGuarded(
      [&] { return unlockType(std::string(name), client, type, wake, hint, events); });
}

LATCHD_HOT LockManagerResult SharedMultiLockContainer::unlockType(const std::string& resource,
                                                                  const ClientInfo& client,
                                                                  MultiLockTypes type,
                                                                  WakeList& wake, RecordHint* hint,
                                                                  std::vector<WaitEvent*>* events) {
  return storeGuarded([&]() LATCHD_HOT -> LockManagerResult {
    NonBlockMultiLock::requireLockType(type);
    wake.clear();
    const uint32_t stripe = checkedStripe(resource, hint);
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record& record = findOrCreate(resource.c_str(), stripe, containerLock, hint);
    LockManagerResult result;
    bool empty;
    {
      const bool emptyBefore = record.isEmpty();
      result = record.unlock(client, type, wake, hint ? &hint->owner : nullptr, events);
      empty = record.isEmpty();
      noteEmptiness(stripe, emptyBefore, empty);
      DeadlockDetectorPort* port = detector();
      if (result == UNLOCKED && port)
        tell(*port, &DeadlockDetectorPort::release, *this, resource, client, type, stripe);
    }
    finishRelease(resource, stripe, empty, containerLock);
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
    const uint32_t stripe = stripeOf(resource);
    // The states read and the release made under one hold of the record's stripe.
    ContainerLock containerLock(*this);
    containerLock.lockStripe(stripe);
    Record& record = findOrCreate(name, stripe, containerLock);
    LockManagerResult result;
    bool empty;
    {
      DeadlockDetectorPort* port = detector();
      if (port && !port->watches(*this, stripe)) port = nullptr;
      std::vector<MultiLockTypes> held, awaited;
      for (MultiLockTypes type : kTypeOrder) {
        if (!port) break;
        const int state = record.clientState(client, type);
        // A hold taken several times is given back as often as it was taken.
        if (state == 0) held.insert(held.end(), heldCount(record, client, type), type);
        if (state == 1) awaited.push_back(type);
      }
      const bool emptyBefore = record.isEmpty();
      result = record.unlockAll(client, wake);
      empty = record.isEmpty();
      noteEmptiness(stripe, emptyBefore, empty);
      if (port) {
        // A waiter's own entry stays in the record; only the detector forgets its request.
        const PortCall call =
            result == UNLOCKED ? &DeadlockDetectorPort::release : &DeadlockDetectorPort::decline;
        for (MultiLockTypes type : result == UNLOCKED ? held : awaited)
          tell(*port, call, *this, resource, client, type, stripe);
      }
    }
    finishRelease(resource, stripe, empty, containerLock);
    return result;
  });
}

}  // namespace latchd
