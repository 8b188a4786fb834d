#include "ShmDefine.h"

#include "GuardMutex.h"
#include "ShmSegment.h"
#include "StoreTestEnv.h"
#include "korvel/ipc/FileLock.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"

#include <boost/filesystem.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace latchd {

namespace fs = boost::filesystem;
using storetest::Child;
using storetest::World;

namespace {

bool isEmptyFile(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class ShmDefineTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = World::get().lockDir; }
  std::string dir_;
};

TEST_F(ShmDefineTest, FlockPathCreatesDirectoryAndEmptyFile) {
  const std::string nested = dir_ + "/a/b/c";
  LockManagerConfig().set("shm.flock_dir", nested);
  EXPECT_EQ(nested + "/container.lock", ShmDefine::flockPath("container.lock"));
  EXPECT_TRUE(isEmptyFile(nested + "/container.lock"));
}

TEST_F(ShmDefineTest, DefaultDirectoryComesFromTheEnvironmentThenTmp) {
  EXPECT_EQ(dir_, ShmDefine::lockDirectory());
  unsetenv("KORVEL_LATCHD_DIR");
  EXPECT_EQ("/tmp/lm_file_locks", ShmDefine::lockDirectory());
  setenv("KORVEL_LATCHD_DIR", dir_.c_str(), 1);
}

TEST_F(ShmDefineTest, ExistingLockFileIsNeverTruncated) {
  writeFile(dir_ + "/authorizer.lock", "keep");
  ShmDefine::flockPath("authorizer.lock");
  std::ifstream in(dir_ + "/authorizer.lock");
  std::string text;
  in >> text;
  EXPECT_EQ("keep", text);
}

TEST_F(ShmDefineTest, RegularFileInPlaceOfTheDirectoryRaises) {
  writeFile(dir_ + "/plain", "");
  LockManagerConfig().set("shm.flock_dir", dir_ + "/plain/sub");
  EXPECT_THROW(ShmDefine::flockPath("x.lock"), fs::filesystem_error);
}

TEST_F(ShmDefineTest, SymlinkedLockDirectoryIsRefused) {
  const std::string target = storetest::makeTempDir("elsewhere");
  ASSERT_EQ(0, symlink(target.c_str(), (dir_ + "/link").c_str()));
  LockManagerConfig().set("shm.flock_dir", dir_ + "/link");
  EXPECT_THROW(ShmDefine::flockPath("x.lock"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(target + "/x.lock"));
  fs::remove_all(target);
}

TEST_F(ShmDefineTest, ResourceNameMakesSubdirectoriesAndRemovalStopsAtEntries) {
  EXPECT_EQ(dir_ + "/container_locks/a/b/c.lock", ShmDefine::resourceLockPath("a/b/c"));
  EXPECT_EQ(dir_ + "/container_locks/a/d.lock", ShmDefine::resourceLockPath("a/d"));
  EXPECT_TRUE(isEmptyFile(dir_ + "/container_locks/a/b/c.lock"));
  ShmDefine::removeResourceLock("a/b/c");
  EXPECT_FALSE(fs::exists(dir_ + "/container_locks/a/b"));
  EXPECT_TRUE(fs::exists(dir_ + "/container_locks/a/d.lock"));
  ShmDefine::removeResourceLock("a/d");
  EXPECT_FALSE(fs::exists(dir_ + "/container_locks/a"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/container_locks"));
  ShmDefine::removeResourceLock("never/made");  // reports nothing
}

TEST_F(ShmDefineTest, RemovalLeavesANonEmptyLockFile) {
  const std::string path = ShmDefine::resourceLockPath("x/y");
  writeFile(path, "data");
  ShmDefine::removeResourceLock("x/y");
  EXPECT_TRUE(fs::exists(path));
}

struct EncodedCase {
  const char* name;
  const char* relative;  // below container_locks
};

TEST_F(ShmDefineTest, ResourceNamesNeverLeaveTheLockDirectory) {
  const EncodedCase cases[] = {
      {"../../escape", "%2E%2E/%2E%2E/escape.lock"},
      {"/etc/passwd", "%/etc/passwd.lock"},
      {"a/./b", "a/%2E/b.lock"},
      {"", "%.lock"},
      {"..", "%2E%2E.lock"},
      {"a\\b", "a%5Cb.lock"},
      {"100%", "100%25.lock"},
      {"q.lock/r", "q%2Elock/r.lock"},
  };
  for (const EncodedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ShmDefine::resourceLockPath(c.name);
    EXPECT_EQ(dir_ + "/container_locks/" + c.relative, path);
    EXPECT_TRUE(isEmptyFile(path));
    ShmDefine::removeResourceLock(c.name);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape.lock"));
  // "q" and "q.lock/r" no longer meet: one is a file, the other a directory.
  ShmDefine::resourceLockPath("q");
  EXPECT_NO_THROW(ShmDefine::resourceLockPath("q.lock/r"));
}

TEST_F(ShmDefineTest, SymlinkInsideTheLockDirectoryIsNotFollowed) {
  const std::string target = storetest::makeTempDir("outside");
  ShmDefine::resourceLockPath("seed");
  ASSERT_EQ(0, symlink(target.c_str(), (dir_ + "/container_locks/evil").c_str()));
  EXPECT_THROW(ShmDefine::resourceLockPath("evil/file"), fs::filesystem_error);
  ShmDefine::removeResourceLock("evil/file");
  ASSERT_EQ(0,
            symlink((target + "/victim").c_str(), (dir_ + "/container_locks/leaf.lock").c_str()));
  ShmDefine::resourceLockPath("leaf");
  EXPECT_FALSE(fs::exists(target + "/victim"));
  EXPECT_TRUE(fs::is_empty(target));
  fs::remove_all(target);
}

TEST_F(ShmDefineTest, CreateEmptyFileNeitherTruncatesNorFollowsALink) {
  const std::string path = dir_ + "/lmlib.lock";
  EXPECT_TRUE(ShmDefine::createEmptyFile(path));
  EXPECT_TRUE(isEmptyFile(path));
  writeFile(path, "x");
  EXPECT_TRUE(ShmDefine::createEmptyFile(path));
  EXPECT_FALSE(isEmptyFile(path));
  ASSERT_EQ(0, symlink((dir_ + "/target").c_str(), (dir_ + "/link.lock").c_str()));
  EXPECT_FALSE(ShmDefine::createEmptyFile(dir_ + "/link.lock"));
  EXPECT_FALSE(fs::exists(dir_ + "/target"));
  EXPECT_FALSE(ShmDefine::createEmptyFile(dir_ + "/missing/dir/file"));
}

TEST(PosixObjectName, NamespacePrefixGoesAndSeparatorsAreEscaped) {
  EXPECT_EQ("/SharedLockManagerStorage_v2",
            ShmDefine::posixObjectName("Global\\SharedLockManagerStorage_v2"));
  EXPECT_EQ("/x", ShmDefine::posixObjectName("Local\\x"));
  EXPECT_EQ("/a%2Fb%5Cc%25", ShmDefine::posixObjectName("a/b\\c%"));
  EXPECT_EQ("/%2E%2E", ShmDefine::posixObjectName("Global\\.."));
}

// File locks.

TEST_F(ShmDefineTest, SecondHandleInTheSameProcessIsExcluded) {
  const std::string path = ShmDefine::flockPath("container.lock");
  korvel::ipc::FileLock first(path.c_str());
  korvel::ipc::FileLock second(path.c_str());
  first.lock();
  EXPECT_FALSE(second.try_lock());
  EXPECT_FALSE(second.try_lock_sharable());
  {
    korvel::ipc::FileLock third(path.c_str());  // closing another handle drops nothing
  }
  EXPECT_FALSE(second.try_lock());
  first.unlock();
  EXPECT_TRUE(second.try_lock_sharable());
  EXPECT_TRUE(first.try_lock_sharable());
  EXPECT_FALSE(first.try_lock());
  const auto soon =
      boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(50);
  EXPECT_FALSE(first.timed_lock(soon));
  second.unlock_sharable();
  EXPECT_TRUE(first.timed_lock(boost::posix_time::pos_infin));
}

TEST_F(ShmDefineTest, FileLockRefusesMissingFilesAndLinks) {
  EXPECT_THROW(korvel::ipc::FileLock((dir_ + "/absent.lock").c_str()),
               boost::interprocess::interprocess_exception);
  const std::string real = ShmDefine::flockPath("real.lock");
  ASSERT_EQ(0, symlink(real.c_str(), (dir_ + "/alias.lock").c_str()));
  EXPECT_THROW(korvel::ipc::FileLock((dir_ + "/alias.lock").c_str()),
               boost::interprocess::interprocess_exception);
}

TEST_F(ShmDefineTest, LockOfAKilledProcessIsFreeForTheNext) {
  const std::string path = ShmDefine::flockPath("container.lock");
  korvel::ipc::FileLock mine(path.c_str());
  Child holder({"flock", path});
  ASSERT_EQ("locked", holder.readLine());
  EXPECT_FALSE(mine.try_lock());
  holder.killHard();
  EXPECT_TRUE(mine.timed_lock(boost::posix_time::microsec_clock::universal_time() +
                              boost::posix_time::seconds(10)));
}

// The guard mutex.

class GuardMutexTest : public ShmDefineTest {
 protected:
  void SetUp() override {
    ShmDefineTest::SetUp();
    World::get().installGuardMutex();
  }
};

// A process killed inside a change of the named index (a rebalance of its tree half done)
// leaves the tree and its nodes in any state: the next findOrBuild makes the index again from
// the header's record of its entries, and every record is found where it was.
TEST_F(GuardMutexTest, NamedIndexLeftHalfChangedIsMadeAgainFromTheHeader) {
  Storage storage;
  ShmSegment& segment = *storage.segment;
  struct Record {
    explicit Record(int number) : value(number) {}
    int value;
    char room[100] = {};
  };
  std::vector<std::pair<std::string, Record*>> made;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "named/" + std::to_string(i);
    made.emplace_back(name, &segment.findOrBuild<Record>(name.c_str(), i));
  }
  segment.TEST_openNamedChange();
  using Index = ShmSegmentManager::named_index_t;
  // Every node's links (the hook at the front of each entry) and the tree's own.
  constexpr std::size_t kLinks = 3 * sizeof(boost::interprocess::offset_ptr<void>);
  std::vector<void*> entries;
  for (auto it = segment.named_begin(); it != segment.named_end(); ++it)
    entries.push_back(const_cast<void*>(static_cast<const void*>(&*it.base())));
  ASSERT_EQ(24u, entries.size());
  for (void* entry : entries) std::memset(entry, 0xa5, kLinks);
  const auto& tree = Index::container_from_end_iterator(segment.named_end().base());
  std::memset(const_cast<void*>(static_cast<const void*>(&tree)), 0xa5, sizeof(Index));
  for (int i = 0; i < 12; ++i) {
    Record& found = segment.findOrBuild<Record>(made[i].first.c_str(), -1);
    EXPECT_EQ(made[i].second, &found) << made[i].first;
    EXPECT_EQ(i, found.value) << made[i].first;
  }
  EXPECT_EQ(7, segment.findOrBuild<Record>("named/new", 7).value);
  EXPECT_EQ(7, segment.find<Record>("named/new").first->value);
}

// The header's record of the index is read with its bounds: an entry said to lie outside the
// segment's managed part (the header itself, past the end, off its alignment, or far away) is
// left out of the mend, which touches nothing there; the other entries are found again.
TEST_F(GuardMutexTest, NamedIndexMendTouchesNothingOutsideTheSegment) {
  const struct Case {
    const char* what;
    uint64_t offset;
  } cases[] = {
      {"the header", 0},
      {"the end of the segment", ~uint64_t{0} >> 1},
      {"just past the segment", 0},
      {"off its alignment", 0},
  };
  for (const Case& c : cases) {
    Storage storage;
    ShmSegment& segment = *storage.segment;
    const int& first = segment.findOrBuild<int>("named/first", 1);
    const int& second = segment.findOrBuild<int>("named/second", 2);
    segment.TEST_openNamedChange();
    uint64_t offset = c.offset;
    if (std::string(c.what) == "just past the segment") offset = segment.mappedSize();
    if (std::string(c.what) == "off its alignment")
      offset = static_cast<uint64_t>(reinterpret_cast<const char*>(&first) -
                                     static_cast<const char*>(segment.mappedAddress())) +
               1;
    segment.TEST_setNamedEntry(0, offset);
    // The mend runs here; the entry it left out is made again.
    EXPECT_EQ(2, segment.findOrBuild<int>("named/second", -1)) << c.what;
    EXPECT_EQ(&second, &segment.findOrBuild<int>("named/second", -1)) << c.what;
    EXPECT_EQ(1, segment.findOrBuild<int>("named/first", 1)) << c.what;
  }
}

// A record the segment has no room for is refused with an error, and every later attempt
// costs nothing: the index's change closed on the refusal keeps the mark made before it,
// instead of dropping it from the index (its block lost) and making another each time.
TEST_F(GuardMutexTest, RecordWithoutRoomIsRefusedAndItsAttemptsLoseNoMemory) {
  Storage storage;
  ShmSegment& segment = *storage.segment;
  struct Huge {
    char bytes[std::size_t(1) << 30];
  };
  std::vector<std::size_t> freeAfter;
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_THROW(segment.findOrBuild<Huge>("named/huge"), std::exception);
    freeAfter.push_back(segment.get_free_memory());
  }
  EXPECT_EQ(freeAfter.front(), freeAfter.back());
  EXPECT_EQ(3, segment.findOrBuild<int>("named/small", 3));
  EXPECT_EQ(nullptr, segment.find<Huge>("named/huge").first);
}

// The allocation lock lives in the segment: an allocation in one process waits while another
// process holds it, and goes on once that holder is killed.
TEST_F(GuardMutexTest, AllocationLockExcludesOtherProcessesAndOutlivesAKilledHolder) {
  Storage storage;
  Child holder({"alloc-hold"});
  ASSERT_EQ("locked", holder.readLine());
  std::atomic<bool> done{false};
  std::thread allocation([&] {
    storage.segment->deallocate(storage.segment->allocate(64));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  holder.killHard();
  for (int i = 0; i < 1000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done) {
    allocation.detach();
    FAIL() << "the allocation still waits for the killed holder";
  }
  allocation.join();
  ShmDefine::mutex_family::mutex_type& mutex = storage.segment->allocationMutex();
  ASSERT_TRUE(mutex.try_lock());
  // Another thread gives up when its deadline passes.
  std::thread([&] {
    EXPECT_FALSE(mutex.timed_lock(boost::posix_time::microsec_clock::universal_time() +
                                  boost::posix_time::milliseconds(20)));
  }).join();
  mutex.unlock();
}

TEST_F(GuardMutexTest, ReentrantInOneThreadExcludesAnotherProcess) {
  ShmDefine::mutex_family::recursive_mutex_type guard;
  guard.lock();
  guard.lock();
  EXPECT_TRUE(guard.try_lock());
  guard.unlock();
  {
    Child other({"tryguard"});
    EXPECT_EQ("busy", other.readLine());
    EXPECT_EQ(0, other.finish());
  }
  guard.unlock();
  {
    Child other({"tryguard"});
    EXPECT_EQ("busy", other.readLine()) << "still held once";
  }
  guard.unlock();
  Child other({"tryguard"});
  EXPECT_EQ("taken", other.readLine());
  EXPECT_EQ(&ShmDefine::guardMutexHandle(), &ShmDefine::guardMutexHandle());
}

TEST_F(GuardMutexTest, TakenOverAfterItsOwnerIsKilled) {
  Child owner({"guard"});
  ASSERT_EQ("locked", owner.readLine());
  ShmDefine::mutex_family::recursive_mutex_type guard;
  EXPECT_FALSE(guard.try_lock());
  owner.killHard();
  EXPECT_TRUE(guard.timed_lock(boost::posix_time::microsec_clock::universal_time() +
                               boost::posix_time::seconds(10)));
  guard.unlock();
  Child next({"tryguard"});
  EXPECT_EQ("taken", next.readLine());
}

TEST_F(GuardMutexTest, TimedLockWithAPastDeadlineIsRefused) {
  ShmDefine::mutex_family::recursive_mutex_type guard;
  try {
    guard.timed_lock(boost::posix_time::microsec_clock::universal_time() -
                     boost::posix_time::seconds(1));
    FAIL() << "nothing thrown";
  } catch (const boost::interprocess::interprocess_exception& e) {
    EXPECT_STREQ(
        "Unable to lock LockManager synchronization object for specified amount of time. Incorrect "
        "parameter specified.",
        e.what());
  }
}

struct GuardErrorCase {
  const char* registryValue;  // nullptr: no value at all
  const char* message;
};

TEST(GuardMutexHandle, MissingOrWrongRegistryValue) {
  World& world = World::get();
  const GuardErrorCase cases[] = {
      {nullptr, "Unable to find LockManager mutex name in registry"},
      {"", "Unable to find LockManager mutex name in registry"},
      {"latchd_test_no_such_mutex",
       "Unable to open LockManager mutex object. Operation failed with code 2"},
  };
  for (const GuardErrorCase& c : cases) {
    SCOPED_TRACE(c.registryValue ? c.registryValue : "(absent)");
    korvel::registry::Key key;
    ASSERT_EQ(korvel::registry::kSuccess,
              korvel::registry::Key::create(korvel::registry::Hive::LocalMachine,
                                            korvel::registry::kPanelConfigKey,
                                            korvel::registry::View::Process, key));
    if (c.registryValue) {
      key.setString("lmmutex", c.registryValue);
    } else {
      key.deleteValue("lmmutex");
    }
    try {
      ShmDefine::guardMutexHandle();
      FAIL() << "nothing thrown";
    } catch (const boost::interprocess::interprocess_exception& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
  // A later call tries again.
  world.installGuardMutex();
  EXPECT_NO_THROW(ShmDefine::guardMutexHandle());
}

TEST(GuardMutexHandle, FixedNameModeCreatesTheMutex) {
  World::get();
  LockManagerConfig().set("windows.use_korvel_security", "false");
  // Made when missing, never removed here: the stores of every other process of the machine in
  // that mode (tests running beside this one) hold it, and a new one under the name would
  // split their guard in two (two builders of one named record at once).
  GuardMutex& fixed = ShmDefine::guardMutexHandle();
  EXPECT_EQ(&fixed, &ShmDefine::guardMutexHandle());
  setenv("LATCHD_USE_KORVEL_SECURITY", "false", 1);
  fixed.lock();
  {
    Child other({"tryguard"});
    EXPECT_EQ("busy", other.readLine());
  }
  fixed.unlock();
  // Every other process of the machine in that mode takes it now and then (a client's
  // registration, a store's named records): the other process asks again for a while.
  std::string answer;
  for (int ask = 0; ask < 100 && answer != "taken"; ++ask) {
    if (ask > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Child other({"tryguard"});
    answer = other.readLine();
  }
  EXPECT_EQ("taken", answer);
  unsetenv("LATCHD_USE_KORVEL_SECURITY");
}

}  // namespace

}  // namespace latchd
