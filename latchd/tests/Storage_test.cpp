#include "latchd/Storage.h"

#include "ShmSegment.h"
#include "StoreTestEnv.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

using storetest::Child;
using storetest::World;

namespace {

bool segmentExists() {
  const int fd =
      shm_open(ShmDefine::posixObjectName(World::get().segmentName).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { World::get().installGuardMutex(); }
  void TearDown() override { Storage::removeSegment(); }
};

TEST_F(StorageTest, RecordMadeInOneProcessIsFoundInAnother) {
  Child maker({"put", "Answer", "42"});
  ASSERT_EQ("ready", maker.readLine());
  Storage storage;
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
    EXPECT_EQ(0, maker.finish());
  }
  EXPECT_FALSE(segmentExists()) << "the last user removes it";
  Storage storage;
  EXPECT_EQ(nullptr, storage.segment->find<int>("Old").first);
}

TEST_F(StorageTest, StaleSegmentOfAKilledProcessIsReplaced) {
  Child maker({"put", "Old", "1"});
  ASSERT_EQ("ready", maker.readLine());
  maker.killHard();
  EXPECT_TRUE(segmentExists());
  Storage storage;
  EXPECT_EQ(nullptr, storage.segment->find<int>("Old").first);
}

TEST_F(StorageTest, RemovingWhileMappedDoesNotSplitTheSegment) {
  Storage storage;
  *storage.segment->find_or_construct<int>("Kept")(0) = 5;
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
  EXPECT_EQ(first.segment->get_size(), second.segment->get_size());
  EXPECT_LT(second.segment->get_size(), 1048576u);
}

TEST_F(StorageTest, SizeThatIsNotANumberFallsBackToTheDefault) {
  LockManagerConfig().set("shm.startSize", "8M");
  EXPECT_EQ(8388608u, Storage::segmentSize());
  EXPECT_EQ(World::get().segmentName, Storage::segmentName());
}

TEST_F(StorageTest, TooSmallSegmentRaisesConfigurationException) {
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

TEST_F(StorageTest, ClientOfAnotherLockDirectoryIsRefused) {
  Storage storage;
  const std::string other = storetest::makeTempDir("otherlocks");
  LockManagerConfig().set("shm.flock_dir", other);
  EXPECT_THROW(Storage(), ConfigurationException);
  Storage::removeSegment();
  LockManagerConfig().set("shm.flock_dir", World::get().lockDir);
  EXPECT_TRUE(segmentExists());
  Storage again;
  boost::filesystem::remove_all(other);
}

}  // namespace
