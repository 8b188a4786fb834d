#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include "ShmDefine.h"
#include "ShmSegment.h"
#include "StoreTestEnv.h"
#include "authorizer/ProcessLiveness.h"
#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace latchd {

namespace {

namespace fs = boost::filesystem;

// Whether any thread, of this process or another, holds the stripe of `name` now (the answer
// may be stale at once). Asks from a thread of its own: the calling thread may hold the stripe
// itself, another thread meets it like any holder.
bool resourceHeld(SharedMultiLockContainer& container, const std::string& name) {
  korvel::ipc::RobustMutex& mutex =
      SharedMultiLockContainer::ContainerLock::stripeMutex(container, name);
  bool held = false;
  std::thread([&] {
    held = !mutex.tryLock();
    if (!held) mutex.unlock();
  }).join();
  return held;
}

// Records what the container tells the detector, in order.
class RecordingDetector : public DeadlockDetectorPort {
 public:
  void request(SharedMultiLockContainer& c, const std::string& resource, const std::string& token,
               MultiLockTypes type, uint32_t stripe, const Record& record,
               std::optional<uint64_t> arrival) override {
    add("request", resource, token, type);
    if (!arrival) calls.back() += " try";
    EXPECT_EQ(c.stripeOf(resource), stripe);
    EXPECT_FALSE(record.isEmpty());
  }
  void acquire(SharedMultiLockContainer& c, const std::string& resource, const std::string& token,
               MultiLockTypes type, uint32_t stripe) override {
    add("acquire", resource, token, type);
    EXPECT_EQ(c.stripeOf(resource), stripe);
  }
  void decline(SharedMultiLockContainer&, const std::string& resource, const std::string& token,
               MultiLockTypes type, uint32_t) override {
    add("decline", resource, token, type);
  }
  void release(SharedMultiLockContainer&, const std::string& resource, const std::string& token,
               MultiLockTypes type, uint32_t) override {
    add("release", resource, token, type);
  }
  void tokenLeft(SharedMultiLockContainer& c, const std::string& resource, const std::string& token,
                 uint32_t stripe) override {
    calls.push_back("left " + resource + " " + token);
    EXPECT_EQ(c.stripeOf(resource), stripe);
  }
  void withdrawWaits(SharedMultiLockContainer&, const std::string& token) override {
    calls.push_back("withdrawWaits " + token);
  }

  std::vector<std::string> calls;

 private:
  void add(const char* what, const std::string& resource, const std::string& token,
           MultiLockTypes type) {
    calls.push_back(std::string(what) + " " + resource + " " + token + " " + std::to_string(type));
  }
};

// A detector whose graph has lost the edges the container reports; a request may also report
// a deadlock.
class ForgetfulDetector : public DeadlockDetectorPort {
 public:
  void request(SharedMultiLockContainer&, const std::string&, const std::string&, MultiLockTypes,
               uint32_t, const Record&, std::optional<uint64_t>) override {
    if (deadlock) throw DeadlockException("cycle");
  }
  void acquire(SharedMultiLockContainer&, const std::string& resource, const std::string& token,
               MultiLockTypes, uint32_t) override {
    fail("acquire", resource, token);
  }
  void decline(SharedMultiLockContainer&, const std::string& resource, const std::string& token,
               MultiLockTypes, uint32_t) override {
    fail("decline", resource, token);
  }
  void release(SharedMultiLockContainer&, const std::string& resource, const std::string& token,
               MultiLockTypes, uint32_t) override {
    fail("release", resource, token);
  }

  bool deadlock = false;
  std::vector<std::string> calls;

 private:
  void fail(const char* what, const std::string& resource, const std::string& token) {
    calls.push_back(what);
    throw DeadlockDetector::UnknownEdgeException("Error: unknown edge " + resource + " -> " +
                                                 token);
  }
};

// Notes, at every call, whether the resource's stripe is held then (probed from a thread of
// its own, as another process would meet it).
class ResourceLockProbe : public DeadlockDetectorPort {
 public:
  void request(SharedMultiLockContainer& c, const std::string& resource, const std::string&,
               MultiLockTypes, uint32_t, const Record&, std::optional<uint64_t>) override {
    note(c, "request", resource);
  }
  void acquire(SharedMultiLockContainer& c, const std::string& resource, const std::string&,
               MultiLockTypes, uint32_t) override {
    note(c, "acquire", resource);
  }
  void decline(SharedMultiLockContainer& c, const std::string& resource, const std::string&,
               MultiLockTypes, uint32_t) override {
    note(c, "decline", resource);
  }
  void release(SharedMultiLockContainer& c, const std::string& resource, const std::string&,
               MultiLockTypes, uint32_t) override {
    note(c, "release", resource);
  }
  void tokenLeft(SharedMultiLockContainer& c, const std::string& resource, const std::string&,
                 uint32_t) override {
    note(c, "left", resource);
  }

  std::vector<std::string> unguarded;
  int calls = 0;

 private:
  void note(SharedMultiLockContainer& c, const char* what, const std::string& resource) {
    ++calls;
    if (!resourceHeld(c, resource)) unguarded.push_back(std::string(what) + " " + resource);
  }
};

class CapturingAppender : public log4cplus::Appender {
 public:
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}
  std::vector<std::string> lines;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    lines.push_back(event.getMessage());
  }
};

// A private lock directory and segment per test; the detector is switched off unless a test
// installs one.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("latchd-container-%%%%%%%%");
    fs::create_directories(dir_);
    segmentName_ = "Local\\latchd_container_test_" + std::to_string(::getpid());
    // The helpers find this process's own guard mutex through the inherited registry root.
    storetest::World::get().installGuardMutex();
    LockManagerConfig config;
    config.set("shm.flock_dir", dir_.string());
    config.set("shm.mmap_name", segmentName_);
    config.set("shm.startSize", "4194304");
    config.set("windows.use_korvel_security", "true");
    storage_ = std::make_unique<Storage>();
    container_ = storage_->segment->find_or_construct<SharedMultiLockContainer>(
        SharedMultiLockContainer::sharedName())(storage_->segment->get_segment_manager());
  }
  void TearDown() override {
    SharedMultiLockContainer::setDeadlockDetector(nullptr);
    storage_.reset();
    boost::system::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Ids of process 1, which runs: a queued test client is never taken for a dead waiter.
  static ClientInfo client(const std::string& name) {
    return ClientInfo("1_id-" + name, "tok-" + name);
  }

  fs::path lockFile(const std::string& relative) const {
    return dir_ / "container_locks" / relative;
  }

  bool hasRecord(const std::string& name) const { return container_->find(name) != nullptr; }
  // The record stays, without holders and waiters, for the next lock of its name.
  bool isIdle(const std::string& name) const {
    const auto* record = container_->find(name);
    return record != nullptr && record->isEmpty();
  }
  // What the lock directory holds beside "container.lock" (which the container no longer
  // makes: its locks live in the segment).
  std::vector<std::string> filesInLockDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "container.lock")
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts the helper ("container" commands) with the test's directory and segment; reap()
  // waits for it (bounded) and returns its exit status.
  pid_t spawnHelper(std::vector<std::string> args) {
    args.insert(args.begin(), {"container", dir_.string(), segmentName_});
    helpers_.push_back(std::make_unique<korvel::testing::ChildProcess>(LATCHD_TEST_HELPER, args));
    helpers_.back()->closeInput();
    return helpers_.back()->pid();
  }
  int reap(pid_t pid) {
    for (auto& helper : helpers_)
      if (helper->pid() == pid) return helper->finish();
    return -1;
  }

  // A child of this process locks `name` for WRITE and gives it back: its exit status (0 when
  // both went as they should), or -1 when it did not end within `ms` (it is killed then).
  int lockAndUnlockInChild(const std::string& name, int ms) {
    const pid_t taker = ::fork();
    if (taker < 0) return -2;
    if (taker == 0) {
      SharedMultiLockContainer::WakeList wake;
      const bool locked = container_->lock(name, client("t"), EXCLUSIVE, false) == LOCKED &&
                          container_->unlockType(name, client("t"), EXCLUSIVE, wake) == UNLOCKED;
      ::_exit(locked ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; waited < ms / 10 && ::waitpid(taker, &status, WNOHANG) == 0; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (status == -1) {
      ::kill(taker, SIGKILL);
      ::waitpid(taker, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::unique_ptr<korvel::testing::ChildProcess>> helpers_;
  fs::path dir_;
  std::string segmentName_;
  std::unique_ptr<Storage> storage_;
  SharedMultiLockContainer* container_ = nullptr;
};

TEST_F(ContainerTest, LockAndUnlockTypeWithWakeList) {
  const auto owner = client("o");
  ASSERT_EQ(LOCKED, container_->lock("res", owner, EXCLUSIVE, false));
  for (const char* name : {"c", "a", "b"})
    EXPECT_EQ(CANNOT_LOCK, container_->lock("res", client(name), PROTECTED_READ, false));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("res", client("try"), PROTECTED_READ, true));
  SharedMultiLockContainer::WakeList wake{"stale"};
  EXPECT_EQ(UNLOCKED, container_->unlockType("res", owner, EXCLUSIVE, wake));
  EXPECT_EQ((SharedMultiLockContainer::WakeList{"1_id-a", "1_id-b", "1_id-c"}), wake);
  // Woken waiters keep their place until they take their lock.
  EXPECT_EQ(3u, container_->dump(true).at("res").awaiting.size());
  EXPECT_EQ(NOT_LOCKED, container_->unlockType("res", owner, EXCLUSIVE, wake));
  EXPECT_TRUE(wake.empty());
  for (const char* name : {"c", "a", "b"}) {
    EXPECT_EQ(LOCKED, container_->lock("res", client(name), PROTECTED_READ, false));
    EXPECT_EQ(UNLOCKED, container_->unlockType("res", client(name), PROTECTED_READ, wake));
  }
  EXPECT_TRUE(isIdle("res"));
  // A release of a name without a record leaves none behind.
  EXPECT_EQ(NOT_LOCKED, container_->unlockType("other", owner, EXCLUSIVE, wake));
  EXPECT_FALSE(hasRecord("other"));
}

// A waiter that leaves its wait object with its refusals is handed out by a release as that
// object, for the releaser to signal without a look-up by id; the others, and every release
// that asks for ids only, still name it by id.
TEST_F(ContainerTest, ReleaseHandsOutTheWaitObjectsTheWaitersLeft) {
  WaitEvent ofA, ofC, later;
  const auto owner = client("o"), a = client("a"), b = client("b"), c = client("c");
  SharedMultiLockContainer::WakeList wake;
  std::vector<WaitEvent*> events;
  ASSERT_EQ(LOCKED, container_->lock("r", owner, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", a, PROTECTED_READ, false, &wake, nullptr, &ofA));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", b, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", c, PROTECTED_READ, false, &wake, nullptr, &later));
  // A refusal without an object keeps the one left before; a new one replaces it.
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", a, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", c, PROTECTED_READ, false, &wake, nullptr, &ofC));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", owner, EXCLUSIVE, wake, nullptr, &events));
  EXPECT_EQ((std::vector<WaitEvent*>{&ofA, &ofC}), events);
  EXPECT_EQ(SharedMultiLockContainer::WakeList{"1_id-b"}, wake);
  // Named once: they are on their way.
  ASSERT_EQ(LOCKED, container_->lock("r", owner, CONCURRENT_READ, false));
  events.clear();
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", owner, CONCURRENT_READ, wake, nullptr, &events));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(wake.empty());
  // The readers go in; a writer queued behind them with its object is handed out once the last
  // one leaves, and by id to a release that asks for ids.
  for (const auto* reader : {&a, &b, &c})
    ASSERT_EQ(LOCKED, container_->lock("r", *reader, PROTECTED_READ, false));
  WaitEvent ofW;
  const auto w = client("w");
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", w, EXCLUSIVE, false, &wake, nullptr, &ofW));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", a, PROTECTED_READ, wake, nullptr, &events));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", b, PROTECTED_READ, wake, nullptr, &events));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", c, PROTECTED_READ, wake));
  EXPECT_EQ(SharedMultiLockContainer::WakeList{"1_id-w"}, wake);
  ASSERT_EQ(LOCKED, container_->lock("r", w, EXCLUSIVE, false));
  // Parked, then queued again: the entry takes the object of its new wait.
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", w, EXCLUSIVE, wake));
  ASSERT_EQ(LOCKED, container_->lock("r", owner, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", w, EXCLUSIVE, false, &wake, nullptr, &later));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", owner, PROTECTED_READ, wake, nullptr, &events));
  EXPECT_EQ(std::vector<WaitEvent*>{&later}, events);
  EXPECT_TRUE(wake.empty());
  ASSERT_EQ(LOCKED, container_->lock("r", w, EXCLUSIVE, false));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", w, EXCLUSIVE, wake));
  EXPECT_TRUE(isIdle("r"));
}

TEST_F(ContainerTest, RefusedRequestKeepsTheRecordUntilARelease) {
  const auto owner = client("o"), waiter = client("w");
  ASSERT_EQ(LOCKED, container_->lock("r", owner, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", waiter, EXCLUSIVE, false));
  SharedMultiLockContainer::WakeList wake;
  // The waiter gives back nothing: its awaiting entry stays and so does the record.
  EXPECT_EQ(NOT_LOCKED, container_->unlock("r", waiter, wake));
  EXPECT_TRUE(wake.empty());
  EXPECT_TRUE(hasRecord("r"));
  EXPECT_FALSE(isIdle("r"));
  EXPECT_EQ(UNLOCKED, container_->unlock("r", owner, wake));
  EXPECT_EQ(SharedMultiLockContainer::WakeList{"1_id-w"}, wake);
  EXPECT_FALSE(isIdle("r"));
  EXPECT_EQ(LOCKED, container_->lock("r", waiter, EXCLUSIVE, false));
  EXPECT_EQ(UNLOCKED, container_->unlock("r", waiter, wake));
  EXPECT_TRUE(isIdle("r"));
}

// A granted waiter's queue entry stays parked in the record for its next wait, and goes when
// its client gives up everything; a sweep for another client leaves it.
TEST_F(ContainerTest, ParkedQueueEntryGoesWithItsClient) {
  const auto owner = client("o"), waiter = client("w"), other = client("x");
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(LOCKED, container_->lock("r", owner, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", waiter, EXCLUSIVE, false));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", owner, EXCLUSIVE, wake));
  ASSERT_EQ(LOCKED, container_->lock("r", waiter, EXCLUSIVE, false));
  ASSERT_EQ(UNLOCKED, container_->unlockType("r", waiter, EXCLUSIVE, wake));
  // Somebody else's hold keeps the record.
  ASSERT_EQ(LOCKED, container_->lock("r", other, CONCURRENT_READ, false));
  auto parked = [&] {
    const auto& awaiting = container_->find("r")->awaiting;
    return awaiting.find(std::string_view(waiter.id())) != awaiting.end();
  };
  EXPECT_TRUE(parked());
  EXPECT_TRUE(container_->dump(true).at("r").awaiting.empty());
  container_->unlockAllByToken(owner, wake);
  EXPECT_TRUE(parked());
  container_->unlockAllByToken(waiter, wake);
  ASSERT_TRUE(hasRecord("r"));
  EXPECT_FALSE(parked());
  container_->unlockAllByToken(other, wake);
}

// Resources make no files or directories of their own, whatever their names; their records
// outlive the last lock and go in a sweep, or once too many of them are idle.
TEST_F(ContainerTest, ResourcesMakeNoFilesAndIdleRecordsAreBounded) {
  const auto a = client("a");
  const std::vector<std::string> before = filesInLockDirectory();
  ASSERT_EQ(LOCKED, container_->lock("x/y/z", a, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, container_->lock("x/w", a, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, container_->lock("../../escape", a, EXCLUSIVE, false));
  EXPECT_EQ(before, filesInLockDirectory());
  EXPECT_FALSE(fs::exists(lockFile("")));
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(UNLOCKED, container_->unlockType("x/y/z", a, EXCLUSIVE, wake));
  EXPECT_TRUE(isIdle("x/y/z"));
  EXPECT_EQ(1, container_->idleRecords());
  // An explicit erase takes an idle record and leaves a held one.
  {
    SharedMultiLockContainer::ContainerLock containerLock(*container_);
    container_->erase("x/y/z", containerLock);
    container_->erase("x/w", containerLock);
  }
  EXPECT_FALSE(hasRecord("x/y/z"));
  EXPECT_TRUE(hasRecord("x/w"));
  EXPECT_EQ(0, container_->idleRecords());

  const uint32_t used = storage_->usedBytes();
  const int32_t limit = SharedMultiLockContainer::kIdleRecordLimit;
  for (int32_t i = 0; i < 3 * limit; ++i) {
    const std::string name = "many/" + std::to_string(i);
    ASSERT_EQ(LOCKED, container_->lock(name.c_str(), a, PROTECTED_READ, false));
    ASSERT_EQ(UNLOCKED, container_->unlockType(name.c_str(), a, PROTECTED_READ, wake));
    // Idle records are counted per stripe, and a release looks at the total only once its own
    // stripe holds more than its share: past the limit by at most every stripe's share.
    ASSERT_LE(container_->idleRecords(), 2 * limit + 1) << i;
    ASSERT_LE(container_->recordCount(), static_cast<size_t>(2 * limit + 3)) << i;
  }
  container_->unlockAllByToken(a, wake);
  EXPECT_EQ(0u, container_->recordCount());
  EXPECT_EQ(0, container_->idleRecords());
  EXPECT_LT(storage_->usedBytes(), used);
  EXPECT_EQ(before, filesInLockDirectory());
}

// A segment too full for a new record makes room by dropping the idle ones.
TEST_F(ContainerTest, FullSegmentGivesIdleRecordsUpForANewOne) {
  const auto a = client("a");
  SharedMultiLockContainer::WakeList wake;
  const std::string padding =
      std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/";
  int idle = 0;
  for (; idle < SharedMultiLockContainer::kIdleRecordLimit; ++idle) {
    const std::string name = padding + std::to_string(idle);
    ASSERT_EQ(LOCKED, container_->lock(name.c_str(), a, EXCLUSIVE, false));
    ASSERT_EQ(UNLOCKED, container_->unlockType(name.c_str(), a, EXCLUSIVE, wake));
  }
  // Fill what is left of the segment.
  std::vector<void*> blocks;
  for (;;) {
    void* block = storage_->segment->allocate(4096, std::nothrow);
    if (!block) break;
    blocks.push_back(block);
  }
  for (std::size_t size = 2048; size >= 16; size /= 2)
    while (void* block = storage_->segment->allocate(size, std::nothrow)) blocks.push_back(block);
  // Free again all but what the idle records give back, below the share kept for clients.
  ShmSegmentManager* manager = storage_->segment->get_segment_manager();
  const std::size_t reserve = manager->get_size() / SharedMultiLockContainer::kReservedShare;
  while (!blocks.empty() && manager->get_free_memory() + 32768 < reserve) {
    storage_->segment->deallocate(blocks.back());
    blocks.pop_back();
  }
  EXPECT_EQ(LOCKED, container_->lock((padding + "new").c_str(), a, EXCLUSIVE, false));
  EXPECT_EQ(1u, container_->recordCount());
  for (void* block : blocks) storage_->segment->deallocate(block);
  container_->unlockAllByToken(a, wake);
}

TEST_F(ContainerTest, StateOwnersAndDump) {
  EXPECT_TRUE(container_->dump(true).empty());
  EXPECT_EQ(NOT_LOCKED, container_->getState("never", client("a")));
  auto dump = container_->dump(true);
  ASSERT_EQ(1u, dump.count("never"));
  EXPECT_EQ((LockInfo::Counts{{"CR", 0}, {"CW", 0}, {"read", 0}, {"write", 0}}),
            dump["never"].state);
  EXPECT_TRUE(dump["never"].owners.empty());
  EXPECT_TRUE(dump["never"].awaiting.empty());

  const auto a = client("a"), b = client("b");
  ASSERT_EQ(LOCKED, container_->lock("r", b, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, container_->lock("r", b, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", a, PROTECTED_READ, false));
  EXPECT_EQ(LOCKED_ON_WRITE, container_->getState("r", b));
  for (bool takeLock : {true, false}) {
    dump = container_->dump(takeLock);
    EXPECT_EQ(2, dump["r"].state["write"]);
    EXPECT_EQ(2, dump["r"].owners["tok-b"]["write"]);
    EXPECT_EQ(std::vector<std::string>{"1_id-a"}, dump["r"].awaiting);
  }
  for (int type = 0; type < 4; ++type) {
    std::vector<std::string> owners;
    container_->getOwners("r", owners, MultiLockTypes(type));
    EXPECT_EQ(std::vector<std::string>{"tok-b"}, owners);
  }
}

TEST_F(ContainerTest, UnlockAllByTokenTakesItsOwnAndReturnsTheSegmentBytes) {
  const uint32_t start = storage_->usedBytes();
  const auto t = client("t"), u = client("u"), v = client("v");
  ASSERT_EQ(LOCKED, container_->lock("a", t, EXCLUSIVE, false));
  ASSERT_EQ(LOCKED, container_->lock("a", t, CONCURRENT_READ, false));
  ASSERT_EQ(LOCKED, container_->lock("b", t, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, container_->lock("b", u, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, container_->lock("c/d", t, CONCURRENT_WRITE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("a", v, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("c/d", v, EXCLUSIVE, false));
  EXPECT_EQ(NOT_LOCKED, container_->getState("empty", v));
  ASSERT_GT(storage_->usedBytes(), start);

  SharedMultiLockContainer::WakeList wake{"stale"};
  container_->unlockAllByToken(t, wake);
  // v waited on two resources: named once per resource, in name order.
  EXPECT_EQ((SharedMultiLockContainer::WakeList{"1_id-v", "1_id-v"}), wake);
  // v keeps its place where it waits.
  EXPECT_TRUE(hasRecord("a"));
  EXPECT_TRUE(hasRecord("c/d"));
  // A record nobody holds nor waits for is no token's: a token's end leaves it (idle) to the
  // sweeps.
  EXPECT_TRUE(isIdle("empty"));
  EXPECT_TRUE(hasRecord("b"));

  container_->unlockAllByToken(u, wake);
  EXPECT_TRUE(wake.empty());
  EXPECT_FALSE(hasRecord("b"));
  // Giving up everything, v waits nowhere any more.
  container_->unlockAllByToken(v, wake);
  EXPECT_EQ(1u, container_->recordCount());
  {
    SharedMultiLockContainer::ContainerLock containerLock(*container_);
    container_->erase("empty", containerLock);
  }
  EXPECT_EQ(0u, container_->recordCount());
  EXPECT_EQ(start, storage_->usedBytes());
}

// The stripes' indexes against a witness: processes (clients sharing tokens, one of them
// killed at a random point, inside operations as often as not) hold, wait, give back and end
// at random; then every owner entry and queue entry the records have is listed under its token
// or client, each client's end takes away everything of its token and its own waits (and
// nothing of the others'), and at the end neither records nor index entries are left.
TEST_F(ContainerTest, TokenIndexListsEveryHoldAndWaitAndEmptiesWithItsClients) {
  constexpr int kProcesses = 6;
  constexpr int kNames = 24;
  constexpr int kOperations = 400;
  const auto clientOf = [](pid_t pid, int i) {
    return ClientInfo(std::to_string(pid) + "_c" + std::to_string(i),
                      "tok" + std::to_string(i % 3));
  };
  const auto work = [&](int i, unsigned seed, int operations) {
    std::mt19937 random(seed);
    const ClientInfo self = clientOf(::getpid(), i);
    SharedMultiLockContainer::WakeList wake;
    for (int op = 0; operations < 0 || op < operations; ++op) {
      const std::string name = "idx/" + std::to_string(random() % kNames);
      const auto type = static_cast<MultiLockTypes>(random() % 4);
      switch (random() % 12) {
        case 0:
        case 1:
        case 2:
        case 3:
          container_->lock(name, self, type, random() % 2 == 0, &wake);
          break;
        case 4:
        case 5:
        case 6:
          container_->unlockType(name, self, type, wake);
          break;
        case 7:
        case 8:
          container_->unlock(name.c_str(), self, wake);
          break;
        case 9:
        case 10:
          container_->lock(name, self, EXCLUSIVE, false, &wake);
          break;
        default:
          if (random() % 8 == 0) container_->unlockAllByToken(self, wake);
          break;
      }
    }
  };
  for (unsigned round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The first one works until it is killed.
        work(i, round * 100 + static_cast<unsigned>(i), i == 0 ? -1 : kOperations);
        ::_exit(0);
      }
      pids.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(pids[0], SIGKILL);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    }

    // The witness: what the records say.
    std::map<std::string, std::set<std::string>> heldBy, waitedBy;
    for (const auto& [name, info] : container_->dump(true)) {
      for (const auto& owner : info.owners) heldBy[owner.first].insert(name);
      for (const auto& id : info.awaiting) waitedBy[id].insert(name);
    }
    EXPECT_EQ(0u, container_->indexFaults());
    const auto listed = [&](const std::string& token, const std::string& id) {
      const auto names = container_->indexedNames(token, id);
      return std::set<std::string>(names.begin(), names.end());
    };
    for (const auto& [token, names] : heldBy)
      for (const std::string& name : names)
        EXPECT_EQ(1u, listed(token, "").count(name)) << token << " holds " << name;
    for (const auto& [id, names] : waitedBy)
      for (const std::string& name : names)
        EXPECT_EQ(1u, listed("", id).count(name)) << id << " waits for " << name;

    // Each client ends (the killed one first): its token's holds and its own waits go, others'
    // stay as they were.
    for (int i = 0; i < kProcesses; ++i) {
      const ClientInfo ended = clientOf(pids[static_cast<std::size_t>(i)], i);
      SharedMultiLockContainer::WakeList wake;
      container_->unlockAllByToken(ended, wake);
      for (const auto& [name, info] : container_->dump(true)) {
        EXPECT_EQ(0u, info.owners.count(ended.token())) << name;
        EXPECT_EQ(info.awaiting.end(),
                  std::find(info.awaiting.begin(), info.awaiting.end(), ended.id()))
            << name;
        for (const auto& owner : info.owners)
          EXPECT_EQ(1u, heldBy[owner.first].count(name)) << owner.first << " on " << name;
      }
      EXPECT_TRUE(listed(ended.token(), ended.id()).empty());
      EXPECT_EQ(0u, container_->indexFaults());
    }
    // What is left holds nothing and has nobody waiting: a record the killed process was
    // making, idle until a sweep.
    for (const auto& [name, info] : container_->dump(true)) {
      EXPECT_TRUE(info.owners.empty()) << name;
      EXPECT_TRUE(info.awaiting.empty()) << name;
    }
    EXPECT_LE(container_->recordCount(), 1u);
    // Each client's end took its keys' lists, whatever they still named.
    std::size_t entries = 0;
    EXPECT_EQ(0u, container_->indexFaults(&entries));
    EXPECT_EQ(0u, entries);
  }
}

// Each store draws its own hash key when it is made: names that all land on one stripe of one
// store (as names built against a known hash would) spread over the stripes of another, and so
// do their slots in a stripe's map.
TEST_F(ContainerTest, NamesHashWithTheStoresOwnKey) {
  LockManagerConfig config;
  config.set("shm.mmap_name", segmentName_ + "_second");
  auto second = std::make_unique<Storage>();
  config.set("shm.mmap_name", segmentName_);
  auto& other = *second->segment->find_or_construct<SharedMultiLockContainer>(
      SharedMultiLockContainer::sharedName())(second->segment->get_segment_manager());
  const HashKey mine = ShmSegment::hashKeyOf(storage_->segment->get_segment_manager());
  const HashKey theirs = ShmSegment::hashKeyOf(second->segment->get_segment_manager());
  EXPECT_FALSE(mine.k0 == theirs.k0 && mine.k1 == theirs.k1);
  EXPECT_FALSE(mine.k0 == 0 && mine.k1 == 0);

  // 64 names of one stripe here: about 56 stripes of 256 there (at least 32 asked).
  std::vector<std::string> piled;
  const uint32_t stripe = container_->stripeOf("piled/0");
  for (int i = 0; piled.size() < 64; ++i) {
    const std::string name = "piled/" + std::to_string(i);
    if (container_->stripeOf(name) == stripe) piled.push_back(name);
  }
  std::set<uint32_t> spread;
  for (const std::string& name : piled) spread.insert(other.stripeOf(name));
  EXPECT_GE(spread.size(), 32u);

  // The names work in both stores, each on its own stripes.
  SharedMultiLockContainer::WakeList wake;
  for (const std::string& name : piled) {
    ASSERT_EQ(LOCKED, container_->lock(name, client("a"), EXCLUSIVE, false)) << name;
    ASSERT_EQ(LOCKED, other.lock(name, client("a"), EXCLUSIVE, false)) << name;
  }
  container_->unlockAllByToken(client("a"), wake);
  other.unlockAllByToken(client("a"), wake);
  EXPECT_EQ(0u, container_->recordCount());
  EXPECT_EQ(0u, other.recordCount());
}

TEST_F(ContainerTest, UnknownLockTypeIsRefusedBeforeAnythingChanges) {
  SharedMultiLockContainer::WakeList wake;
  EXPECT_THROW(container_->lock("r", client("a"), MultiLockTypes(4), false),
               InvalidArgumentException);
  EXPECT_THROW(container_->unlockType("r", client("a"), MultiLockTypes(-1), wake),
               InvalidArgumentException);
  EXPECT_EQ(0u, container_->recordCount());
}

TEST_F(ContainerTest, DetectorIsToldInTheOrderOfEachOperation) {
  RecordingDetector detector;
  SharedMultiLockContainer::setDeadlockDetector(&detector);
  const auto a = client("a"), w = client("w");
  SharedMultiLockContainer::WakeList wake;
  struct Step {
    std::function<void()> run;
    std::vector<std::string> expected;
  } steps[] = {
      // A grant is told as a grant alone: the request waited for nobody.
      {[&] { container_->lock("r", a, PROTECTED_READ, false); }, {"acquire r tok-a 2"}},
      {[&] { container_->lock("r", a, PROTECTED_READ, false); }, {"acquire r tok-a 2"}},
      {[&] { container_->lock("r", a, CONCURRENT_WRITE, false); }, {"acquire r tok-a 1"}},
      // A refused try is searched like a wait, and said not to wait.
      {[&] { container_->lock("r", w, PROTECTED_READ, true); }, {"request r tok-w 2 try"}},
      {[&] { container_->lock("r", w, EXCLUSIVE, false); }, {"request r tok-w 3"}},
      // A try of the type the client waits for: it still waits.
      {[&] { container_->lock("r", w, EXCLUSIVE, true); }, {"request r tok-w 3"}},
      {[&] { container_->unlockType("r", w, EXCLUSIVE, wake); }, {}},
      {[&] { container_->unlock("r", w, wake); }, {"decline r tok-w 3"}},
      {[&] { container_->unlockType("r", a, PROTECTED_READ, wake); }, {"release r tok-a 2"}},
      // CW before PR: releases follow the type order.
      {[&] { container_->unlock("r", a, wake); }, {"release r tok-a 1", "release r tok-a 2"}},
      {[&] { container_->lock("s", a, EXCLUSIVE, false); }, {"acquire s tok-a 3"}},
      {[&] { container_->lock("s", w, CONCURRENT_READ, false); }, {"request s tok-w 0"}},
      // Each record the token held or its client waited for (r still keeps w's queue entry),
      // in the order of their stripes, then the token's other waits.
      {[&] { container_->unlockAllByToken(w, wake); },
       container_->stripeOf("r") < container_->stripeOf("s")
           ? std::vector<std::string>{"left r tok-w", "left s tok-w", "withdrawWaits tok-w"}
           : std::vector<std::string>{"left s tok-w", "left r tok-w", "withdrawWaits tok-w"}},
      {[&] { container_->unlockAllByToken(a, wake); }, {"left s tok-a", "withdrawWaits tok-a"}},
      {[&] { container_->unlockAllByToken(a, wake); }, {"withdrawWaits tok-a"}},
  };
  int n = 0;
  for (auto& step : steps) {
    detector.calls.clear();
    step.run();
    EXPECT_EQ(step.expected, detector.calls) << "step " << n;
    ++n;
  }
  EXPECT_EQ(0u, container_->recordCount());
}

// The container owns the record's stripe: one hold covers what an operation reads in the record,
// what it changes there and what it tells the detector about it, so that no other process
// changes the record in between.
TEST_F(ContainerTest, OneHoldOfTheResourceLockCoversEachRecordOperation) {
  ResourceLockProbe probe;
  SharedMultiLockContainer::setDeadlockDetector(&probe);
  const auto a = client("a"), w = client("w");
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(LOCKED, container_->lock("r", a, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, container_->lock("r", a, CONCURRENT_WRITE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", w, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("r", w, PROTECTED_READ, true));
  EXPECT_EQ(NOT_LOCKED, container_->unlock("r", w, wake));
  EXPECT_EQ(UNLOCKED, container_->unlockType("r", a, CONCURRENT_WRITE, wake));
  EXPECT_EQ(UNLOCKED, container_->unlock("r", a, wake));
  // A token's end, record by record (r keeps w's queue entry until then).
  ASSERT_EQ(LOCKED, container_->lock("q", a, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("q", w, EXCLUSIVE, false));
  container_->unlockAllByToken(w, wake);
  container_->unlockAllByToken(a, wake);
  EXPECT_EQ(12, probe.calls);
  EXPECT_EQ(std::vector<std::string>{}, probe.unguarded);
  // Between operations nobody holds it.
  EXPECT_FALSE(resourceHeld(*container_, "r"));
}

// The detector's bookkeeping never keeps a lock from being given back, nor hides what the
// record answered.
TEST_F(ContainerTest, LostDetectorEdgesNeitherStopReleasesNorMaskResults) {
  ForgetfulDetector detector;
  SharedMultiLockContainer::setDeadlockDetector(&detector);
  const auto a = client("a"), w = client("w");
  SharedMultiLockContainer::WakeList wake;
  EXPECT_EQ(LOCKED, container_->lock("r", a, EXCLUSIVE, false));
  EXPECT_EQ(LOCKED, container_->lock("s", a, PROTECTED_READ, false));
  EXPECT_EQ(LOCKED, container_->lock("s", a, CONCURRENT_WRITE, false));
  EXPECT_EQ(LOCKED, container_->lock("t", a, EXCLUSIVE, false));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("r", w, EXCLUSIVE, true));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("t", w, EXCLUSIVE, false));
  detector.deadlock = true;
  EXPECT_THROW(container_->lock("r", w, CONCURRENT_READ, false), DeadlockException);
  detector.deadlock = false;
  // The refused requests' waits are the detector's to withdraw: nothing is declined.
  EXPECT_EQ((std::vector<std::string>{"acquire", "acquire", "acquire", "acquire"}), detector.calls);

  detector.calls.clear();
  EXPECT_EQ(UNLOCKED, container_->unlockType("r", a, EXCLUSIVE, wake));
  EXPECT_TRUE(isIdle("r"));
  EXPECT_EQ(UNLOCKED, container_->unlock("s", a, wake));
  EXPECT_TRUE(isIdle("s"));
  EXPECT_EQ(NOT_LOCKED, container_->unlock("t", w, wake));
  container_->unlockAllByToken(a, wake);
  EXPECT_EQ(SharedMultiLockContainer::WakeList{"1_id-w"}, wake);
  container_->unlockAllByToken(w, wake);
  EXPECT_EQ(0u, container_->recordCount());
  EXPECT_EQ((std::vector<std::string>{"release", "release", "release", "decline"}), detector.calls);
}

TEST_F(ContainerTest, LogLinesOfFindAndErase) {
  log4cplus::SharedAppenderPtr appender(new CapturingAppender);
  auto* capture = static_cast<CapturingAppender*>(appender.get());
  auto logger = SharedMultiLockContainer::logger();
  logger.addAppender(appender);
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  SharedMultiLockContainer::WakeList wake;
  container_->unlock("n", client("a"), wake);
  logger.removeAppender(appender);
  logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
  const std::vector<std::string> expected = {
      "[SharedMultiLockContainer] Unlocking resource n. Client: id = 1_id-a, token = tok-a",
      "[SharedMultiLockContainer] Find or create resource n",
      "[SharedMultiLockContainer] Not found resource n. Start creating",
      "[SharedMultiLockContainer] Erase resource n",
      "[SharedMultiLockContainer] Found resource n. Try erase.",
      "[SharedMultiLockContainer] Empty resource n. Erasing.",
  };
  EXPECT_EQ(expected, capture->lines);
  EXPECT_FALSE(hasRecord("n"));
}

// Both processes create the same new names at the same moment; each name ends with one
// record that both of them hold.
TEST_F(ContainerTest, TwoProcessesCreatingTheSameNamesShareOneRecord) {
  const fs::path go = dir_ / "go";
  const int count = 200;
  const pid_t first = spawnHelper({"race", "new/", std::to_string(count), "tok-1", go.string()});
  const pid_t second = spawnHelper({"race", "new/", std::to_string(count), "tok-2", go.string()});
  std::ofstream(go.string()) << "go";
  EXPECT_EQ(0, reap(first));
  EXPECT_EQ(0, reap(second));
  const auto dump = container_->dump(true);
  ASSERT_EQ(static_cast<size_t>(count), dump.size());
  for (const auto& [name, info] : dump) {
    EXPECT_EQ(2, info.state.at("read")) << name;
    EXPECT_EQ(2u, info.owners.size()) << name;
  }
}

// Readers that do not take the exclusive lock still see whole records while another process
// changes the same record.
TEST_F(ContainerTest, ReadersSeeConsistentRecordsWhileAnotherProcessWrites) {
  const auto holder = client("holder");
  ASSERT_EQ(LOCKED, container_->lock("hot", holder, PROTECTED_READ, false));
  const pid_t writer = spawnHelper({"churn", "hot", "400", "tok-churn"});
  for (int i = 0; i < 300; ++i) {
    const auto dump = container_->dump(false);
    const LockInfo& info = dump.at("hot");
    int32_t sum = 0;
    for (const auto& owner : info.owners) sum += owner.second.at("read");
    ASSERT_EQ(info.state.at("read"), sum) << i;
    ASSERT_EQ(1u, info.owners.count("tok-holder"));
    std::vector<std::string> owners;
    container_->getOwners("hot", owners, PROTECTED_READ);
    ASSERT_FALSE(owners.empty());
  }
  EXPECT_EQ(0, reap(writer));
  const auto dump = container_->dump(true);
  EXPECT_EQ(1, dump.at("hot").state.at("read"));
}

// The shared readers wait for a record's own stripe, which every writer of the record holds.
TEST_F(ContainerTest, SharedReadersTakeTheResourceLock) {
  ASSERT_EQ(LOCKED, container_->lock("held", client("a"), PROTECTED_READ, false));
  const struct {
    const char* what;
    std::function<void()> read;
  } readers[] = {
      {"dump", [&] { container_->dump(false); }},
      {"getOwners",
       [&] {
         std::vector<std::string> owners;
         container_->getOwners("held", owners, EXCLUSIVE);
       }},
  };
  for (const auto& reader : readers) {
    // Held by this thread, as another process would hold it.
    korvel::ipc::RobustMutex& stripe =
        SharedMultiLockContainer::ContainerLock::stripeMutex(*container_, "held");
    stripe.lock();
    std::atomic<bool> done{false};
    std::thread thread([&] {
      reader.read();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done) << reader.what;
    stripe.unlock();
    thread.join();
    EXPECT_TRUE(done) << reader.what;
  }
}

// Which holds of another process keep an operation on "r" waiting, and that a holder killed
// with SIGKILL inside its hold lets it go on. The operation waits for its own stripe and for
// the exclusive hold, not for another stripe (nor for stripe 0, where a dump begins), also when
// it is the first lock of the name and adds the record: a new name keeps nobody else waiting
// and waits for nobody else.
TEST_F(ContainerTest, RecordOperationsWaitForTheHoldsOfAnotherProcessUntilItDies) {
  std::string other = "other";
  for (int i = 0;
       container_->stripeOf(other) == container_->stripeOf("r") || container_->stripeOf(other) == 0;
       ++i)
    other = "other" + std::to_string(i);
  ASSERT_NE(0u, container_->stripeOf("r"));
  std::string zero = "zero";
  for (int i = 0; container_->stripeOf(zero) != 0; ++i) zero = "zero" + std::to_string(i);
  const struct {
    const char* hold;
    std::string name;
    bool recordExists;
    bool waits;
  } cases[] = {
      {"record", "r", true, true},     {"record", other, true, false},
      {"exclusive", "", true, true},   {"record", zero, true, false},
      {"record", other, false, false}, {"record", zero, false, false},
      {"record", "r", false, true},    {"exclusive", "", false, true},
  };
  const auto a = client("a");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hold) + " " + c.name + (c.recordExists ? " existing" : " new"));
    SharedMultiLockContainer::WakeList wake;
    container_->unlockAllByToken(a, wake);
    if (c.recordExists) {
      ASSERT_EQ(LOCKED, container_->lock("r", a, EXCLUSIVE, false));
    }
    std::vector<std::string> args = {"hold-stripes", c.hold};
    if (!c.name.empty()) args.push_back(c.name);
    args.insert(args.begin(), {"container", dir_.string(), segmentName_});
    korvel::testing::ChildProcess holder(LATCHD_TEST_HELPER, args);
    ASSERT_EQ("held", holder.readLine());
    std::atomic<bool> done{false};
    std::thread operation([&] {
      if (c.recordExists)
        container_->unlockType("r", a, EXCLUSIVE, wake);
      else
        container_->lock("r", a, EXCLUSIVE, false);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(!c.waits, done.load());
    holder.kill9();
    for (int i = 0; i < 1000 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      operation.detach();
      FAIL() << "the operation still waits for the killed holder";
    }
    operation.join();
    // Every stripe is free again, for this process as for others.
    EXPECT_FALSE(resourceHeld(*container_, "r"));
    EXPECT_EQ(LOCKED, container_->lock("r", a, EXCLUSIVE, true));
    EXPECT_EQ(1u, container_->dump(false).count("r"));
  }
}

// No name makes the store touch anything outside its lock directory: links planted there are
// never followed, as resources have no files of their own.
TEST_F(ContainerTest, ResourceNamesNeverReachOutsideTheLockDirectory) {
  const fs::path outside = dir_.string() + "-outside";
  fs::create_directories(outside);
  fs::create_directories(lockFile(""));
  fs::create_symlink(outside, lockFile("evil"));
  for (const char* name : {"evil/x", "../../x", "/etc/x", "evil/../../x"})
    ASSERT_EQ(LOCKED, container_->lock(name, client("a"), EXCLUSIVE, false)) << name;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(lockFile("evil")));
  boost::system::error_code ec;
  fs::remove_all(outside, ec);
}

// A process that used the store and then forked (as PHP daemons do): parent and children each
// hold the segment's locks as processes of their own, so their allocations never meet.
TEST_F(ContainerTest, ForkedChildrenOfAStoreUserLockAsProcessesOfTheirOwn) {
  korvel::testing::ChildProcess helper(
      LATCHD_TEST_HELPER, {"container", dir_.string(), segmentName_, "fork-churn", "5", "300"});
  EXPECT_EQ("ok", helper.readLine(90000));
  EXPECT_EQ(0, helper.finish());
  // Idle records stay for a sweep: nothing is held or awaited.
  for (const auto& [name, info] : container_->dump(true)) {
    EXPECT_TRUE(info.owners.empty()) << name;
    EXPECT_TRUE(info.awaiting.empty()) << name;
  }
}

// A name whose lock file would not fit the system's path limits is refused before any
// directory is made for it.
TEST_F(ContainerTest, NamesTooLongForALockFileAreRefusedBeforeAnythingIsMade) {
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
  const std::string names[] = {std::string(300, 'c'), "a/" + std::string(300, 'c') + "/b",
                               deep + "x"};
  for (const std::string& name : names) {
    EXPECT_THROW(container_->lock(name.c_str(), client("a"), EXCLUSIVE, false), SystemException)
        << name.size();
    EXPECT_TRUE(!fs::exists(lockFile("")) || fs::is_empty(lockFile(""))) << name.size();
  }
  ASSERT_EQ(LOCKED, container_->lock("short/x", client("a"), EXCLUSIVE, false));
  // Through a record hint too, which found the name fitting under the former configuration.
  SharedMultiLockContainer::RecordHint hint;
  SharedMultiLockContainer::WakeList wake;
  const std::string hinted = "short/h";
  ASSERT_EQ(LOCKED, container_->lock(hinted, client("a"), EXCLUSIVE, false, &wake, &hint));
  // Short names too, once the lock directory leaves them no room; and again once it does.
  const std::string longDirectory = dir_.string() + "/" + std::string(PATH_MAX - 20, 'l');
  LockManagerConfig().set("shm.flock_dir", longDirectory);
  EXPECT_THROW(container_->lock("short/x", client("a"), EXCLUSIVE, false), SystemException);
  EXPECT_THROW(container_->lock("s", client("b"), EXCLUSIVE, false), SystemException);
  EXPECT_THROW(container_->lock(hinted, client("a"), EXCLUSIVE, false, &wake, &hint),
               SystemException);
  EXPECT_THROW(container_->unlockType(hinted, client("a"), EXCLUSIVE, wake, &hint),
               SystemException);
  LockManagerConfig().set("shm.flock_dir", dir_.string());
  EXPECT_EQ(LOCKED, container_->lock("s", client("b"), EXCLUSIVE, false));
  EXPECT_EQ(UNLOCKED, container_->unlockType(hinted, client("a"), EXCLUSIVE, wake, &hint));
}

// A name is text: one holding a NUL byte is refused by every operation that takes a name, with
// or without a record hint, before anything is made. (Found by the record's C string but
// hashed whole, two such names of one stripe would share one record.)
TEST_F(ContainerTest, NamesHoldingANulByteAreRefusedByEveryOperation) {
  // Two names that differ only after their NUL and fall in one stripe, and their common prefix.
  const std::string first("n\0a", 3);
  std::string second;
  for (int i = 0; second.empty(); ++i) {
    const std::string candidate = std::string("n\0", 2) + "b" + std::to_string(i);
    if (container_->stripeOf(candidate) == container_->stripeOf(first)) second = candidate;
  }
  SharedMultiLockContainer::WakeList wake;
  for (const std::string& name : {first, second, std::string("\0", 1), std::string("x\0", 2)}) {
    SharedMultiLockContainer::RecordHint hint;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"lock", [&] { container_->lock(name, client("a"), EXCLUSIVE, false); }},
        {"tryLock", [&] { container_->lock(name, client("a"), EXCLUSIVE, true); }},
        {"lock with hint",
         [&] { container_->lock(name, client("a"), EXCLUSIVE, false, &wake, &hint); }},
        {"unlockType", [&] { container_->unlockType(name, client("a"), EXCLUSIVE, wake); }},
        {"unlockType with hint",
         [&] { container_->unlockType(name, client("a"), EXCLUSIVE, wake, &hint); }},
        {"holds", [&] { container_->holds(name, client("a"), EXCLUSIVE); }},
    };
    for (const auto& [what, operation] : operations) {
      try {
        operation();
        ADD_FAILURE() << what << " took a name with a NUL byte (" << name.size() << " bytes)";
      } catch (const InvalidArgumentException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("NUL")) << what << ": " << e.what();
      }
    }
  }
  EXPECT_TRUE(container_->dump(true).empty());
  // Their prefix is a name like any other, and locks alone.
  EXPECT_EQ(LOCKED, container_->lock("n", client("a"), EXCLUSIVE, false));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("n", client("b"), PROTECTED_READ, true));
  EXPECT_EQ(UNLOCKED, container_->unlockType("n", client("a"), EXCLUSIVE, wake));
}

}  // namespace

// The turn of a name's stripe, as a claimant writes it.
struct StripeTurnAccess {
  static void claim(SharedMultiLockContainer& c, const std::string& name, uint64_t word) {
    auto& stripe = c.stripes_[c.stripeOf(name)];
    stripe.turn.store(word);
  }
  static uint64_t turn(SharedMultiLockContainer& c, const std::string& name) {
    return c.stripes_[c.stripeOf(name)].turn.load();
  }
};

namespace {

// A claim of a stripe's turn left by a process that is gone stops nobody: neither when the pid
// is free, nor when another process has taken the pid since (its start time is not the
// claimant's), nor when it is a process of another pid namespace (never judged from here: its
// claim is cleared once it has stayed 2 s). The lock is taken in a child, bounded: a taker that
// kept stepping back would never end.
TEST_F(ContainerTest, ATurnClaimedByAProcessThatIsGoneStopsNobody) {
  korvel::testing::ChildProcess live("/bin/sleep", {"30"});
  const auto livePid = static_cast<uint32_t>(live.pid());
  const uint64_t liveStart = korvel::ipc::processStartTime(live.pid());
  ASSERT_NE(0u, liveStart);
  const pid_t gone = ::fork();
  ASSERT_LE(0, gone);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
  struct Case {
    const char* what;
    uint64_t word;
  };
  const Case cases[] = {
      {"a pid nobody holds", SharedMultiLockContainer::turnOf(static_cast<uint32_t>(gone), 0)},
      {"a pid another process took since",
       SharedMultiLockContainer::turnOf(livePid, liveStart + 1)},
      {"a process of another pid namespace",
       ProcessWord::make(livePid, liveStart, korvel::ipc::ownPidNamespace() + 1)},
  };
  int n = 0;
  for (const Case& each : cases) {
    const std::string name = "turn-" + std::to_string(n++);
    StripeTurnAccess::claim(*container_, name, each.word);
    EXPECT_EQ(0, lockAndUnlockInChild(name, 10000))
        << each.what << ": the taker failed, or still waited for the stripe after 10 s";
  }
}

// A taker that waited for a held stripe claims its turn with its process's start in the same
// word (no claim is ever seen without it, nor with another claim's start), and its claim, left
// when it is killed in that wait, stops nobody once the stripe is free. Each wait is bounded.
TEST_F(ContainerTest, ATurnClaimCarriesItsStartAndIsTakenOverAfterItsClaimantsDeath) {
  const std::string name = "claimed-turn";
  pid_t claimant = -1;
  {
    SharedMultiLockContainer::ContainerLock hold(*container_);
    hold.lockRecord(name);
    claimant = ::fork();
    ASSERT_LE(0, claimant);
    if (claimant == 0) {
      container_->lock(name, client("c"), EXCLUSIVE, false);
      ::_exit(0);
    }
    uint64_t turn = 0;
    for (int waited = 0; waited < 1000 && ProcessWord::pid(turn) != claimant; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      turn = StripeTurnAccess::turn(*container_, name);
    }
    ASSERT_EQ(claimant, ProcessWord::pid(turn)) << "the taker never claimed the turn";
    const uint64_t start = korvel::ipc::processStartTime(claimant);
    ASSERT_NE(0u, start);
    EXPECT_EQ(SharedMultiLockContainer::turnOf(static_cast<uint32_t>(claimant), start), turn);
    ::kill(claimant, SIGKILL);
    ASSERT_EQ(claimant, ::waitpid(claimant, nullptr, 0));
  }
  EXPECT_EQ(0, lockAndUnlockInChild(name, 10000)) << "a taker after the claimant's death";
}

// A process killed inside a record operation may leave the record's queue half linked: the
// next taker of the stripe finds it so and links the queues of the stripe's records again, and
// the next release names the first waiter as ever.
TEST_F(ContainerTest, QueueLeftHalfLinkedByAKilledHolderOfTheStripeIsLinkedAgain) {
  const auto holder = client("h");
  ASSERT_EQ(LOCKED, container_->lock("q", holder, EXCLUSIVE, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("q", client("b"), PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("q", client("a"), EXCLUSIVE, false));
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    // Takes the stripe and dies holding it, its record's queue cut off.
    SharedMultiLockContainer::ContainerLock hold(*container_);
    hold.lockRecord("q");
    auto& record = *container_->find("q");
    record.queueFirst = 0;
    record.queueLast = 0;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(UNLOCKED, container_->unlockType("q", holder, EXCLUSIVE, wake));
  EXPECT_EQ(std::vector<std::string>{client("b").id()}, wake);
  ASSERT_EQ(LOCKED, container_->lock("q", client("b"), PROTECTED_READ, false));
  ASSERT_EQ(UNLOCKED, container_->unlockType("q", client("b"), PROTECTED_READ, wake));
  EXPECT_EQ(std::vector<std::string>{client("a").id()}, wake);
  ASSERT_EQ(LOCKED, container_->lock("q", client("a"), EXCLUSIVE, false));
  ASSERT_EQ(UNLOCKED, container_->unlockType("q", client("a"), EXCLUSIVE, wake));
  EXPECT_TRUE(container_->dump(true).at("q").awaiting.empty());
}

// A process killed at each fault point in turn of a churn of owners on one name, by more
// tokens than a record keeps idle entries for (its owner table grows, idle entries past the
// bound are erased): after every kill the record is whole for this process, which takes the
// stripe next. Once the dead tokens' holds went with their tokens, a fresh client takes the
// name for WRITE at once, and nothing is left behind.
TEST_F(ContainerTest, KilledAtEachPointOfAnOwnersChurnTheRecordStaysWhole) {
  const int count = static_cast<int>(SharedMultiLockContainer::Record::kIdleOwners) + 4;
  const auto fresh = client("fresh");
  long point = 1;
  for (;; ++point) {
    ASSERT_LT(point, 20000) << "the churn never got through";
    ::setenv("LATCHD_KILL_AT", std::to_string(point).c_str(), 1);
    const pid_t helper = spawnHelper({"idle-owners", "idle", std::to_string(count)});
    ::unsetenv("LATCHD_KILL_AT");
    const int status = reap(helper);
    if (status == 0) break;
    ASSERT_EQ(128 + 9, status) << "point " << point;
    SharedMultiLockContainer::WakeList wake;
    for (int i = 0; i < count; ++i) {
      container_->unlockAllByToken(
          ClientInfo(std::to_string(helper) + "_" + std::to_string(i), "idle-" + std::to_string(i)),
          wake);
    }
    ASSERT_EQ(LOCKED, container_->lock("idle", fresh, EXCLUSIVE, true)) << "point " << point;
    ASSERT_EQ(UNLOCKED, container_->unlockType("idle", fresh, EXCLUSIVE, wake))
        << "point " << point;
    container_->unlockAllByToken(fresh, wake);
    ASSERT_TRUE(container_->dump(true).empty()) << "point " << point;
  }
  EXPECT_GT(point, 2 * count);
}

// A release in this process wakes a client of another process that was refused.
// A waiter queued by another process that has ended (and has not asked again for longer than a
// live waiter would) is seen dead by the release that would name it, and leaves the queue.
TEST_F(ContainerTest, WaiterOfAnEndedProcessLeavesTheQueueAtTheRelease) {
  const auto owner = client("o");
  ASSERT_EQ(LOCKED, container_->lock("w", owner, EXCLUSIVE, false));
  const pid_t waiter = spawnHelper({"hold", "w", "3", "tok-other"});
  EXPECT_EQ(0, reap(waiter));
  EXPECT_EQ(std::vector<std::string>{std::to_string(waiter) + "_00000001"},
            container_->dump(true).at("w").awaiting);
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * NonBlockMultiLock::kRecentAskNs));
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(UNLOCKED, container_->unlockType("w", owner, EXCLUSIVE, wake));
  EXPECT_TRUE(wake.empty());
  const auto dump = container_->dump(true);
  EXPECT_TRUE(dump.count("w") == 0 || dump.at("w").awaiting.empty());
}

// Many processes take and give back a few resources while holders are killed (SIGKILL) inside
// their hold. The holds each process records never overlap (a PR hold may meet another PR hold
// only), nobody waits for ever (the others clear a dead owner's locks, as the clients'
// liveness probe does), and at the end the segment and the lock directory are as they were.
TEST_F(ContainerTest, KilledHoldersLeaveNoOverlapNothingStuckAndNothingBehind) {
  constexpr int kProcesses = 32;
  constexpr int kResources = 4;
  // Holders are killed until this many have died (and for this long at least). Sanitized
  // helpers can take a second or more to start on a loaded machine: the survivors need the
  // time to show that they go on after the deaths. kAtMost only ends a run that cannot find
  // holders any more; the helpers run until they are told to stop.
  constexpr std::size_t kVictims = 8;
  constexpr auto kAtLeast = std::chrono::seconds(5);
  constexpr auto kAtMost = std::chrono::seconds(300);
  const fs::path work = fs::temp_directory_path() / fs::unique_path("latchd-stress-%%%%%%%%");
  fs::create_directories(work);
  const std::string slotsFile = (work / "slots").string();
  {
    std::ofstream slots(slotsFile);
    slots << std::string(4096, '\0');
  }
  const int fd = ::open(slotsFile.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(MAP_FAILED, map);
  auto slot = [map](int i) -> std::atomic<int32_t>& {
    return static_cast<std::atomic<int32_t>*>(map)[i * 16];
  };
  const uint32_t usedBefore = storage_->usedBytes();
  const std::vector<std::string> filesBefore = filesInLockDirectory();

  struct Run {
    std::unique_ptr<korvel::testing::ChildProcess> process;
    std::string log;
  };
  std::vector<Run> running(kProcesses);
  struct Victim {
    std::string log;
    pid_t pid;
    int64_t deadBy;  // a time after its death and before anyone could learn of it
  };
  std::vector<Victim> victims;
  std::vector<std::string> finishedLogs;
  int serial = 0;
  const auto start = std::chrono::steady_clock::now();
  auto spawn = [&](int i) {
    running[i].log = (work / ("log" + std::to_string(++serial))).string();
    running[i].process = std::make_unique<korvel::testing::ChildProcess>(
        LATCHD_TEST_HELPER,
        std::vector<std::string>{"container", dir_.string(), segmentName_, "stress", slotsFile,
                                 std::to_string(i), running[i].log, std::to_string(kResources),
                                 "600000"});
  };
  for (int i = 0; i < kProcesses; ++i) spawn(i);

  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > kAtMost || (elapsed > kAtLeast && victims.size() >= kVictims)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Some holder, from a random place on.
    const int first = static_cast<int>(random() % kProcesses);
    int i = -1;
    for (int n = 0; n < kProcesses && i < 0; ++n) {
      int32_t holding = 1;
      if (slot((first + n) % kProcesses).compare_exchange_strong(holding, 2))
        i = (first + n) % kProcesses;
    }
    if (i < 0) continue;
    const pid_t pid = running[i].process->pid();
    // Dead, not yet reaped: nobody can see it gone before the time taken here.
    running[i].process->kill9(false);
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    victims.push_back({running[i].log, pid, int64_t{now.tv_sec} * 1000000000 + now.tv_nsec});
    running[i].process.reset();
    slot(i).store(0);
    spawn(i);
  }
  slot(63).store(1);
  long holds = 0;
  for (Run& run : running) {
    const std::string line = run.process->readLine(120000);
    EXPECT_EQ(0u, line.rfind("done ", 0)) << "stuck or failed: " << line;
    if (line.rfind("done ", 0) == 0) holds += std::atol(line.c_str() + 5);
    EXPECT_EQ(0, run.process->finish());
    finishedLogs.push_back(run.log);
  }
  EXPECT_GE(victims.size(), kVictims);
  EXPECT_GT(holds, kProcesses);

  // The holds, per resource, sorted by entry; a victim's hold lasts until its death.
  struct Hold {
    int64_t enter, exit;
    bool exclusive;
  };
  std::map<std::string, std::vector<Hold>> holdsByResource;
  auto readLog = [&](const std::string& path, const Victim* victim) {
    std::ifstream in(path);
    std::string tag, resource;
    int type = 0;
    int64_t enter = 0, exit = 0;
    while (in >> tag) {
      ASSERT_EQ("E", tag) << path;
      ASSERT_TRUE(in >> resource >> type >> enter) << path;
      if (in >> tag) {
        ASSERT_EQ("X", tag) << path;
        ASSERT_TRUE(in >> exit) << path;
      } else {
        ASSERT_NE(nullptr, victim) << path << ": a hold without its end";
        exit = victim->deadBy;
      }
      holdsByResource[resource].push_back({enter, exit, type == EXCLUSIVE});
    }
  };
  for (const std::string& log : finishedLogs) readLog(log, nullptr);
  for (const Victim& victim : victims) readLog(victim.log, &victim);
  int overlaps = 0;
  for (auto& [resource, list] : holdsByResource) {
    std::sort(list.begin(), list.end(),
              [](const Hold& a, const Hold& b) { return a.enter < b.enter; });
    int64_t lastExit = 0, lastExclusiveExit = 0;
    for (const Hold& hold : list) {
      if (hold.enter < (hold.exclusive ? lastExit : lastExclusiveExit)) ++overlaps;
      lastExit = std::max(lastExit, hold.exit);
      if (hold.exclusive) lastExclusiveExit = std::max(lastExclusiveExit, hold.exit);
    }
  }
  EXPECT_EQ(0, overlaps);

  // What the victims still held or awaited goes with their tokens; then nothing is left.
  SharedMultiLockContainer::WakeList wake;
  for (const Victim& victim : victims) {
    container_->unlockAllByToken(
        ClientInfo(std::to_string(victim.pid) + "_00000001", "s" + std::to_string(victim.pid)),
        wake);
  }
  EXPECT_TRUE(container_->dump(true).empty());
  EXPECT_EQ(usedBefore, storage_->usedBytes());
  EXPECT_EQ(filesBefore, filesInLockDirectory());
  ::munmap(map, 4096);
  boost::system::error_code ec;
  fs::remove_all(work, ec);
}

}  // namespace

namespace {

// Readers arriving without pause, always one holding, do not keep a writer out: once it has
// asked, readers after it queue behind it, and it gets the lock within about one reader's hold;
// readers still share the resource among themselves. Proven by what was granted, not by time:
// once the writer is queued, no reader gets in before it but the ones already granted then.
TEST_F(ContainerTest, WriterBehindAStreamOfReadersGetsInWithinAboutOneHold) {
  constexpr auto kHold = std::chrono::milliseconds(40);
  constexpr int kReaders = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> inside{0}, mostInside{0}, grants{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const ClientInfo reader("1_R" + std::to_string(r), "tok-r" + std::to_string(r));
      SharedMultiLockContainer::WakeList wake;
      // Staggered, so that some reader holds at every moment.
      std::this_thread::sleep_for(kHold * r / kReaders);
      while (!stop) {
        while (container_->lock("w", reader, PROTECTED_READ, false) != LOCKED && !stop)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (stop) break;
        ++grants;
        const int now = ++inside;
        for (int most = mostInside; now > most && !mostInside.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(kHold);
        --inside;
        container_->unlockType("w", reader, PROTECTED_READ, wake);
      }
      container_->unlockAllByToken(reader, wake);
    });
  }
  std::this_thread::sleep_for(kHold * 3);
  const ClientInfo writer("1_W", "tok-w");
  const auto asked = std::chrono::steady_clock::now();
  // Reader grants counted from the writer's first refusal on (it is queued from then).
  int grantsBefore = -1;
  int during = 0;
  while (container_->lock("w", writer, EXCLUSIVE, false) != LOCKED) {
    if (grantsBefore < 0) grantsBefore = grants.load();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (grantsBefore >= 0) during = grants.load() - grantsBefore;
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(0, inside.load());
  SharedMultiLockContainer::WakeList wake;
  EXPECT_EQ(UNLOCKED, container_->unlockType("w", writer, EXCLUSIVE, wake));
  stop = true;
  for (auto& reader : readers) reader.join();
  // Readers granted after the writer's first refusal: only those whose grant came before it
  // and had not yet been counted, at most one per reader (without the queue they never stop).
  EXPECT_LE(during, kReaders);
  std::cout << "writer waited "
            << std::chrono::duration_cast<std::chrono::microseconds>(waited).count() << " us, "
            << during << " reader grants counted while it waited\n";
  EXPECT_GE(mostInside.load(), 2);
}

// The queue: a later reader waits behind a waiting writer; the release hands out the head
// only, and the readers queued behind the writer together once the writer is done.
TEST_F(ContainerTest, ConflictingWaitersAreGrantedInArrivalOrder) {
  // Waiters of this process: an id that names no running process is taken for a waiter killed
  // in its wait once it has not asked for a moment, and any pause of a loaded machine is one.
  auto live = [](const std::string& name) {
    return ClientInfo(std::to_string(::getpid()) + "_" + name, "tok-" + name);
  };
  const auto r1 = live("r1"), w = live("w"), r2 = live("r2"), r3 = live("r3");
  // Nobody gets in ahead of a woken waiter either (no barging).
  const int64_t window = NonBlockMultiLock::bargeWindowNs().exchange(0);
  struct Restore {
    int64_t window;
    ~Restore() { NonBlockMultiLock::bargeWindowNs().store(window); }
  } restore{window};
  SharedMultiLockContainer::WakeList wake;
  ASSERT_EQ(LOCKED, container_->lock("q", r1, PROTECTED_READ, false));
  ASSERT_EQ(CANNOT_LOCK, container_->lock("q", w, EXCLUSIVE, false));
  // Compatible with the holder, but behind the writer: refused, and queued unless it only tries.
  EXPECT_EQ(CANNOT_LOCK, container_->lock("q", r2, PROTECTED_READ, true));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("q", r2, PROTECTED_READ, false));
  EXPECT_EQ(CANNOT_LOCK, container_->lock("q", r3, PROTECTED_READ, false));
  // The holder itself is never held back by those who wait for it.
  EXPECT_EQ(LOCKED, container_->lock("q", r1, CONCURRENT_READ, false));
  EXPECT_EQ(UNLOCKED, container_->unlockType("q", r1, CONCURRENT_READ, wake));
  EXPECT_EQ(UNLOCKED, container_->unlockType("q", r1, PROTECTED_READ, wake));
  EXPECT_EQ(SharedMultiLockContainer::WakeList{w.id()}, wake);
  EXPECT_EQ(CANNOT_LOCK, container_->lock("q", r3, PROTECTED_READ, false));
  ASSERT_EQ(LOCKED, container_->lock("q", w, EXCLUSIVE, false));
  EXPECT_EQ(UNLOCKED, container_->unlockType("q", w, EXCLUSIVE, wake));
  EXPECT_EQ((SharedMultiLockContainer::WakeList{r2.id(), r3.id()}), wake);
  EXPECT_EQ(LOCKED, container_->lock("q", r3, PROTECTED_READ, false));
  EXPECT_EQ(LOCKED, container_->lock("q", r2, PROTECTED_READ, false));
  EXPECT_TRUE(container_->dump(true).at("q").awaiting.empty());
  container_->unlockAllByToken(r2, wake);
  container_->unlockAllByToken(r3, wake);
}

}  // namespace

}  // namespace latchd
