/*
 * Checks how processes create, share, refuse and remove one named shared memory segment through
 * Storage. The fixture points the settings at this process's private lock directory and segment
 * name, Child helpers play the other users, and the lines they print tell the test how far they
 * have got. Lifetime matters throughout: constructing a Storage opens or creates the segment, and
 * the last user to leave removes it. Settings therefore have to be in place before a Storage is
 * constructed.
 */
#include "latchd/Storage.h"

#include "ShmSegment.h"
#include "StoreTestEnv.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace latchd {

using storetest::Child;
using storetest::World;

namespace {

// Opens without O_CREAT, so that asking never makes the segment, and without mapping it. Failure
// of shm_open for whatever reason counts as absent.
bool segmentExists() {
  const int fd =
      shm_open(ShmDefine::posixObjectName(World::get().segmentName).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World::get().installGuardMutex();
    LockManagerConfig config;
    config.set("shm.flock_dir", World::get().lockDir);
    config.set("shm.mmap_name", World::get().segmentName);
    config.set("shm.owner", "");
    config.set("shm.group", "");
  }
  // Storage objects local to the test body are already destroyed here, so they do not hold the
  // removal off. It matters after tests that leave a segment without users, such as those that
  // kill the maker.
  void TearDown() override { Storage::removeSegment(); }
};

TEST_F(StorageTest, RecordMadeInOneProcessIsFoundInAnother) {
  Child maker({"put", "Answer", "42"});
  ASSERT_EQ("ready", maker.readLine());
  Storage storage;
  // The maker has reported "ready" and still runs, so the segment it made is in use and this
  // mapping joins it.
  int* value = storage.segment->find<int>("Answer").first;
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(42, *value);
  *value = 43;
  Child reader({"get", "Answer"});
  EXPECT_EQ("43", reader.readLine());
  EXPECT_EQ(0, reader.finish());
  EXPECT_EQ(0, maker.finish());
}

TEST_F(StorageTest, ProcessesOpeningAtOnceShareOneSegment) {
  // All four helpers are started before the first line is read, so their opening of the segment
  // can overlap. Had two of them made separate segments, one of R0 to R3 would be absent below.
  std::vector<std::unique_ptr<Child>> makers;
  for (int i = 0; i < 4; ++i)
    makers.push_back(std::make_unique<Child>(
        std::vector<std::string>{"put", "R" + std::to_string(i), std::to_string(i)}));
  for (auto& maker : makers) ASSERT_EQ("ready", maker->readLine());
  Storage storage;
  for (int i = 0; i < 4; ++i) {
    int* value = storage.segment->find<int>(("R" + std::to_string(i)).c_str()).first;
    ASSERT_NE(nullptr, value) << i;
    EXPECT_EQ(i, *value);
  }
  for (auto& maker : makers) EXPECT_EQ(0, maker->finish());
}

TEST_F(StorageTest, TwoMappingsInOneProcessShareRecords) {
  Storage first;
  Storage second;
  // The same memory sits at two addresses, so a raw pointer stored in the segment would be wrong
  // through the other mapping.
  EXPECT_NE(first.segment->get_address(), second.segment->get_address());
  *first.segment->find_or_construct<int>("Shared")(0) = 7;
  EXPECT_EQ(7, *second.segment->find<int>("Shared").first);
  const uint32_t before = first.usedBytes();
  second.segment->allocate(1000);
  EXPECT_GE(first.usedBytes(), before + 1000);
}

TEST_F(StorageTest, LastUserLeavingGivesTheNextClientAFreshSegment) {
  {
    Child maker({"put", "Old", "1"});
    ASSERT_EQ("ready", maker.readLine());
    Storage storage;
    EXPECT_NE(nullptr, storage.segment->find<int>("Old").first);
    // The maker leaves first, which makes `storage` the last user; its destructor at the end of
    // the block is what removes the segment.
    EXPECT_EQ(0, maker.finish());
  }
  EXPECT_FALSE(segmentExists()) << "the last user removes it";
  Storage storage;
  EXPECT_EQ(nullptr, storage.segment->find<int>("Old").first);
}

TEST_F(StorageTest, StaleSegmentOfAKilledProcessIsReplaced) {
  Child maker({"put", "Old", "1"});
  ASSERT_EQ("ready", maker.readLine());
  // SIGKILL runs no destructors, so the segment's name outlives its only user. The next Storage
  // has to notice that nobody uses it and start afresh.
  maker.killHard();
  EXPECT_TRUE(segmentExists());
  Storage storage;
  EXPECT_EQ(nullptr, storage.segment->find<int>("Old").first);
}

TEST_F(StorageTest, RemovingWhileMappedDoesNotSplitTheSegment) {
  Storage storage;
  *storage.segment->find_or_construct<int>("Kept")(0) = 5;
  // Removal is tried from this process and then from another while `storage` is mapped. If either
  // unlinked the name, the reader would create a second, empty segment and not find 5.
  Storage::removeSegment();
  Child remover({"remove"});
  EXPECT_EQ("done", remover.readLine());
  EXPECT_TRUE(segmentExists());
  Child reader({"get", "Kept"});
  EXPECT_EQ("5", reader.readLine());
}

TEST_F(StorageTest, RemoveSegmentClearsAnUnusedOne) {
  Child maker({"put", "Old", "1"});
  ASSERT_EQ("ready", maker.readLine());
  maker.killHard();
  Storage::removeSegment();
  EXPECT_FALSE(segmentExists());
}

TEST_F(StorageTest, ExistingSegmentKeepsItsCreatorsSize) {
  LockManagerConfig().set("shm.startSize", "1048576");
  Storage first;
  LockManagerConfig().set("shm.startSize", "4194304");
  Storage second;
  // The second Storage asks for 4194304 bytes but gets the size the first one set. The managed
  // size is expected strictly below the configured 1048576, not equal to it.
  EXPECT_EQ(first.segment->get_size(), second.segment->get_size());
  EXPECT_LT(second.segment->get_size(), 1048576u);
}

TEST_F(StorageTest, SizeThatIsNotANumberFallsBackToTheDefault) {
  LockManagerConfig().set("shm.startSize", "8M");
  EXPECT_EQ(8388608u, Storage::segmentSize());
  EXPECT_EQ(World::get().segmentName, Storage::segmentName());
}

TEST_F(StorageTest, TooSmallSegmentRaisesConfigurationException) {
  // Each size must fail in the constructor and leave no segment behind. The message is compared
  // whole, with the size as it was configured, so rewording it means changing this test too.
  for (const char* size : {"100", "4096", "4100"}) {
    LockManagerConfig().set("shm.startSize", size);
    try {
      Storage storage;
      FAIL() << "nothing thrown for " << size;
    } catch (const ConfigurationException& e) {
      EXPECT_EQ("[LockManagerException] Can't open or create shared memory by shm.name: \"" +
                    World::get().segmentName + "\"; shm.start_size: \"" + size + "\"",
                e.what());
    }
    EXPECT_FALSE(segmentExists());
  }
}

std::string segmentFile() {
  return "/dev/shm" + ShmDefine::posixObjectName(World::get().segmentName);
}

// The segment and the files the store makes are its group's alone, whatever the umask.
TEST_F(StorageTest, SegmentAndFilesBelongToTheStoresGroup) {
  // With a umask of 0 nothing is masked off, so the 0660 found below can only come from the store
  // itself.
  const mode_t umaskBefore = ::umask(0);
  Storage storage;
  ::umask(umaskBefore);
  struct stat st = {};
  for (const std::string& file :
       {segmentFile(), ShmDefine::flockPath(World::get().segmentName.substr(7) + ".gate")}) {
    ASSERT_EQ(0, ::stat(file.c_str(), &st)) << file;
    EXPECT_EQ(0660u, st.st_mode & 07777) << file;
    EXPECT_EQ(::getegid(), st.st_gid) << file;
  }
}

TEST_F(StorageTest, UnknownOwnerOrGroupIsRefused) {
  for (const char* key : {"shm.owner", "shm.group"}) {
    LockManagerConfig().set(key, "no-such-account-here");
    EXPECT_THROW(Storage(), ConfigurationException) << key;
    // Cleared again so that the next pass tests its own key alone.
    LockManagerConfig().set(key, "");
  }
}

// What another account made where the store keeps its things is never used nor removed: its
// maker could remove or replace it under the store's users.
TEST_F(StorageTest, StoreMadeByAnotherAccountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  const std::string locks = World::get().lockDir;
  struct Case {
    const char* what;
    // A failed ASSERT inside a lambda returns from the lambda only; the loop below still goes on
    // to the attempt.
    std::function<void()> plant;
  } cases[] = {
      {"lock directory of uid 65534", [&] { ASSERT_EQ(0, ::chown(locks.c_str(), 65534, 65534)); }},
      {"gate file of uid 65534",
       [&] {
         const std::string gate = locks + "/" + World::get().segmentName.substr(7) + ".gate";
         ::unlink(gate.c_str());
         const int fd = ::open(gate.c_str(), O_CREAT | O_WRONLY, 0660);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(0, ::fchown(fd, 65534, 65534));
         ::close(fd);
       }},
      {"segment of uid 65534",
       [&] {
         const int fd = shm_open(ShmDefine::posixObjectName(World::get().segmentName).c_str(),
                                 O_CREAT | O_RDWR, 0660);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(0, ::ftruncate(fd, 1 << 20));
         ASSERT_EQ(0, ::fchown(fd, 65534, 65534));
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    // Every case starts without a segment and with a new 0700 directory, so what an earlier case
    // planted cannot cause the refusal.
    boost::filesystem::remove_all(locks);
    shm_unlink(ShmDefine::posixObjectName(World::get().segmentName).c_str());
    ASSERT_EQ(0, ::mkdir(locks.c_str(), 0700));
    c.plant();
    try {
      Storage storage;
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ConfigurationException& e) {
      // Other configuration errors, such as a segment that is too small, have the same exception
      // type; the word "Refused" tells this one apart.
      EXPECT_NE(std::string::npos, std::string(e.what()).find("Refused"))
          << c.what << ": " << e.what();
    }
    // Called with the planted objects still in place: removal must pass over a segment of another
    // account, which the check below confirms.
    Storage::removeSegment();
    struct stat st = {};
    if (std::string(c.what).find("segment") != std::string::npos) {
      ASSERT_EQ(0, ::stat(segmentFile().c_str(), &st)) << "another account's object stays";
      EXPECT_EQ(65534u, st.st_uid);
    }
  }
  // A directory of our own that every account may write is brought back to the store's mode.
  boost::filesystem::remove_all(locks);
  // Unlinked directly, because Storage::removeSegment() leaves the foreign segment of the last
  // case where it is.
  shm_unlink(ShmDefine::posixObjectName(World::get().segmentName).c_str());
  ASSERT_EQ(0, ::mkdir(locks.c_str(), 0700));
  // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so the wide mode needs a chmod.
  ASSERT_EQ(0, ::chmod(locks.c_str(), 0777));
  Storage storage;
  struct stat st = {};
  ASSERT_EQ(0, ::stat(locks.c_str(), &st));
  // 03770 is setgid (02000), sticky (01000) and 0770: new files take the directory's group, and
  // members cannot delete each other's files.
  EXPECT_EQ(03770u, st.st_mode & 07777);
}

// Another account can neither open the segment for writing nor make it its own.
TEST_F(StorageTest, AnotherAccountCannotWriteTheSegment) {
  if (::geteuid() != 0) GTEST_SKIP() << "the second account (uid 65534) needs root to start it";
  Storage storage;
  const std::string as65534 = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c ";
  // Three attempts follow: opening for reading and writing, truncating, and unlinking. `rm -f`
  // succeeds on an absent file, so its failure also shows that the segment was there.
  EXPECT_NE(0, std::system((as65534 + "'exec 3<>" + segmentFile() + "' 2>/dev/null").c_str()));
  EXPECT_NE(0, std::system((as65534 + "': > " + segmentFile() + "' 2>/dev/null").c_str()));
  EXPECT_NE(0, std::system((as65534 + "'rm -f " + segmentFile() + "' 2>/dev/null").c_str()));
  EXPECT_TRUE(segmentExists());
  *storage.segment->find_or_construct<int>("Intact")(0) = 9;
  Storage again;
  EXPECT_EQ(9, *again.segment->find<int>("Intact").first);
}

// The users' lock lives on the segment itself: with the lock directory emptied under it
// (a temporary-file cleaner, an administrator), newcomers still meet the segment in use.
TEST_F(StorageTest, EmptiedLockDirectoryDoesNotSplitTheSegment) {
  Storage first;
  *first.segment->find_or_construct<int>("Kept")(0) = 11;
  for (const auto& entry : boost::filesystem::directory_iterator(World::get().lockDir))
    boost::filesystem::remove_all(entry.path());
  Child reader({"get", "Kept"});
  EXPECT_EQ("11", reader.readLine());
  // The reader's exit must not remove the segment, since `first` still maps it; `second` then has
  // to find the same record.
  EXPECT_EQ(0, reader.finish());
  Storage second;
  ASSERT_NE(nullptr, second.segment->find<int>("Kept").first);
  Storage::removeSegment();
  EXPECT_TRUE(segmentExists());
}

TEST_F(StorageTest, ClientOfAnotherLockDirectoryIsRefused) {
  Storage storage;
  const std::string other = storetest::makeTempDir("otherlocks");
  LockManagerConfig().set("shm.flock_dir", other);
  // The segment is in use under one lock directory, so a client configured with another is turned
  // away, and its removeSegment() must not take the segment either.
  EXPECT_THROW(Storage(), ConfigurationException);
  Storage::removeSegment();
  // Restored before `again` opens, which shows that the refused client left the segment usable,
  // and before TearDown removes it.
  LockManagerConfig().set("shm.flock_dir", World::get().lockDir);
  EXPECT_TRUE(segmentExists());
  Storage again;
  boost::filesystem::remove_all(other);
}

}  // namespace

}  // namespace latchd
