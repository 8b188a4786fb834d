// The process-wide package cache: limits, hit counts, eviction, removal and concurrent loads.
#include "meta/package/PackageCache.h"

#include "MetaTestUtil.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Xib::Meta::cachedPackageHits;
using Xib::Meta::getPackageInfo;
using Xib::Meta::PackageInfo;
using Xib::Meta::removeCachedPackageInfo;
using Xib::Meta::setPackageInfoCacheLimit;

namespace {

// Fixture that gives a test its own temporary directory and a process-wide cache that starts and
// ends at limit zero. The tests share one cache, so a limit or entry left behind by one test would
// change the hit counts and evictions seen by the next.
class PackageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer; afterwards
    // the same string holds the real directory name.
    std::string pattern =
        ::testing::TempDir() + "xib-package-cache-" + std::to_string(::getpid()) + "-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    dir_ = pattern;
    setPackageInfoCacheLimit(0);
  }
  void TearDown() override {
    setPackageInfoCacheLimit(0);
    // The files go first because rmdir removes only an empty directory. A file written twice is
    // listed twice; the second remove fails and its result is ignored.
    for (const std::string& file : files_) std::remove(file.c_str());
    ::rmdir(dir_.c_str());
  }

  // A descriptor file whose package is named `name`.
  std::string write(const std::string& file, const std::string& name) {
    const std::string path = dir_ + "/" + file;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test can load the path.
    std::ofstream(path) << metatest::descriptor("<name>" + name + "</name><service id=\"s\"/>",
                                                "version=\"1.1\"");
    files_.push_back(path);
    return path;
  }

  // The address of the object behind a handle. Two live handles with equal addresses share one
  // package.
  const void* identity(const PackageInfo& package) { return &package.imp(); }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(PackageCacheTest, LimitZeroCachesNothing) {
  const std::string path = write("a.xml", "A");
  PackageInfo first = getPackageInfo(path);
  PackageInfo second = getPackageInfo(path);
  EXPECT_NE(identity(first), identity(second));
  EXPECT_FALSE(cachedPackageHits(path));
  EXPECT_EQ("A", first.name());
}

TEST_F(PackageCacheTest, HitsShareOneObjectUntilRemoved) {
  setPackageInfoCacheLimit(10);
  const std::string path = write("a.xml", "A");
  PackageInfo first = getPackageInfo(path);
  PackageInfo second = getPackageInfo(path);
  EXPECT_EQ(identity(first), identity(second));
  // The call that loads the file counts as well: one load and one repeat give 2. value_or(0) makes
  // a missing entry fail the comparison.
  EXPECT_EQ(2u, cachedPackageHits(path).value_or(0));

  // The key is the path as given: another spelling of the same file is another entry.
  PackageInfo other = getPackageInfo(dir_ + "/./a.xml");
  EXPECT_NE(identity(first), identity(other));

  // No invalidation: a changed file is seen only after removal.
  write("a.xml", "B");
  EXPECT_EQ("A", getPackageInfo(path).name());
  EXPECT_TRUE(removeCachedPackageInfo(path));
  EXPECT_FALSE(removeCachedPackageInfo(path));
  PackageInfo reread = getPackageInfo(path);
  EXPECT_EQ("B", reread.name());
  EXPECT_EQ("A", first.name()) << "handles keep their package";
  // Removal also discards the count, so the reload starts again at 1.
  EXPECT_EQ(1u, cachedPackageHits(path).value_or(0));
}

TEST_F(PackageCacheTest, FullCacheEvictsTheLeastUsedNeverTheNewEntry) {
  setPackageInfoCacheLimit(2);
  const std::string a = write("a.xml", "A");
  const std::string b = write("b.xml", "B");
  const std::string c = write("c.xml", "C");
  // With a at 5 uses and b at 1, inserting c overfills the limit of 2. c also has 1 use but is
  // exempt as the new entry, so b goes.
  for (int i = 0; i < 5; ++i) getPackageInfo(a);
  getPackageInfo(b);
  getPackageInfo(c);
  EXPECT_EQ(5u, cachedPackageHits(a).value_or(0));
  EXPECT_FALSE(cachedPackageHits(b));
  EXPECT_EQ(1u, cachedPackageHits(c).value_or(0));

  // Equal counts go in ascending path order; the entry just inserted always stays.
  const std::string d = write("d.xml", "D");
  const std::string e = write("e.xml", "E");
  // The extra place lets d in beside a and c. Inserting e then leaves c and d tied at 1 use, and c
  // goes because its path sorts first.
  setPackageInfoCacheLimit(3);
  getPackageInfo(d);
  EXPECT_TRUE(cachedPackageHits(c));
  getPackageInfo(e);
  EXPECT_FALSE(cachedPackageHits(c));
  EXPECT_TRUE(cachedPackageHits(a));
  EXPECT_TRUE(cachedPackageHits(d));
  EXPECT_TRUE(cachedPackageHits(e));

  // Lowering the limit evicts at once, without waiting for the next load: a has 5 uses, d and e
  // have 1.
  setPackageInfoCacheLimit(1);
  EXPECT_TRUE(cachedPackageHits(a)) << "the most used stays";
  EXPECT_FALSE(cachedPackageHits(d));

  PackageInfo held = getPackageInfo(a);
  setPackageInfoCacheLimit(0);
  EXPECT_FALSE(cachedPackageHits(a));
  // Goes from package to service and back, to show that the held object is still whole after its
  // cache entry is gone.
  EXPECT_EQ("A", held.rootService().package().name());
}

TEST_F(PackageCacheTest, Errors) {
  setPackageInfoCacheLimit(10);
  EXPECT_EQ("Path to package meta file is empty.", metatest::messageOf([] { getPackageInfo(""); }));
  const std::string missing = dir_ + "/no such\\file.xml";
  EXPECT_EQ("Failed to open meta file " + missing + " for reading.",
            metatest::messageOf([&] { getPackageInfo(missing); }));
  // A directory exists but must be reported with the same message as a missing file.
  EXPECT_EQ("Failed to open meta file " + dir_ + " for reading.",
            metatest::messageOf([&] { getPackageInfo(dir_); }));
  const std::string bad = dir_ + "/bad.xml";
  std::ofstream(bad) << "<application";
  files_.push_back(bad);
  EXPECT_EQ("Failed to parse metadata", metatest::messageOf([&] { getPackageInfo(bad); }));
  EXPECT_FALSE(cachedPackageHits(bad));
  EXPECT_FALSE(cachedPackageHits(missing));
}

TEST_F(PackageCacheTest, ThreadsLoadingOnePathGetOneObject) {
  setPackageInfoCacheLimit(10);
  const std::string path = write("a.xml", "A");
  constexpr int kThreads = 8;
  // Sized up front so that the threads write separate elements and need no lock.
  std::vector<const void*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      PackageInfo package = getPackageInfo(path);
      // Lazy lists of the shared object are read concurrently too.
      package.servicesRecursive();
      package.requirements();
      seen[i] = &package.imp();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const void* object : seen) EXPECT_EQ(seen[0], object);
  // All 8 calls are counted, whichever of them did the loading.
  EXPECT_EQ(static_cast<std::uint64_t>(kThreads), cachedPackageHits(path).value_or(0));
}

}  // namespace
