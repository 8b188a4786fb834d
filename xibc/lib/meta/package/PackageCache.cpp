// The process-wide cache of packages read from descriptor files, keyed by the path as given.
//
// Its one lock guards the entries, their hit counts and the limit (hits take it shared and
// count atomically), and is never held while a file is read or parsed: two threads that miss on one
// path both parse it, and the first insertion wins, so every caller ends up with the same object.

#include "meta/package/PackageCache.h"

#include "meta/package/PackageInfoImp.h"
#include "platform/Mutex.h"
#include "utils/LoadSteps.h"
#include "xib/Util/Exception.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Xib {
namespace Meta {
namespace {

const std::string kEmptyPath = "Path to package meta file is empty.";
const std::string kOpenFailed = "Failed to open meta file ";
const std::string kForReading = " for reading.";
const std::string kNotLoaded =
    "The package cache is not available while the library is not loaded.";

struct Entry {
  explicit Entry(const PackageInfo& package) : package(package) {}
  PackageInfo package;
  // Counted under the shared lock by concurrent hits.
  std::atomic<std::uint64_t> hits{0};
};

class PackageCache {
 public:
  // Hits share it; insertion, trimming, removal and the limit take it alone.
  korvel::SharedMutex mutex;
  std::map<std::string, Entry> entries KORVEL_GUARDED_BY(mutex);
  unsigned int limit KORVEL_GUARDED_BY(mutex) = 0;

  // With the lock held. Removes the least used entries (equal counts in ascending path order)
  // until the limit holds, sparing `keep`, the entry just inserted, so that a new package
  // always gets its place and the most used ones stay.
  void trim(const std::string* keep) KORVEL_REQUIRES(mutex) {
    if (entries.size() <= limit) return;
    std::vector<std::map<std::string, Entry>::iterator> order;
    order.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (keep == nullptr || it->first != *keep) order.push_back(it);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a->second.hits.load(std::memory_order_relaxed) <
             b->second.hits.load(std::memory_order_relaxed);
    });
    for (auto it : order) {
      if (entries.size() <= limit) break;
      entries.erase(it);
    }
  }
};

PackageCache* cache = nullptr;

PackageCache& theCache() {
  if (!cache) XIB_THROW(kNotLoaded);
  return *cache;
}

// The whole file; a path that cannot be read (a directory included) fails as unopenable.
std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) XIB_THROW(kOpenFailed + path + kForReading);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      XIB_THROW(kOpenFailed + path + kForReading);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

PackageInfo getPackageInfo(const std::string& path) {
  if (path.empty()) XIB_THROW(kEmptyPath);
  PackageCache& packages = theCache();
  {
    korvel::ReaderLock lock(packages.mutex);
    auto found = packages.entries.find(path);
    if (found != packages.entries.end()) {
      found->second.hits.fetch_add(1, std::memory_order_relaxed);
      return found->second.package;
    }
  }
  PackageInfo loaded(readFile(path));
  korvel::WriterLock lock(packages.mutex);
  if (packages.limit == 0) return loaded;
  auto inserted = packages.entries.emplace(path, loaded).first;
  inserted->second.hits.fetch_add(1, std::memory_order_relaxed);
  PackageInfo result = inserted->second.package;
  packages.trim(&path);
  return result;
}

bool removeCachedPackageInfo(const std::string& path) {
  PackageCache& packages = theCache();
  korvel::WriterLock lock(packages.mutex);
  return packages.entries.erase(path) != 0;
}

void setPackageInfoCacheLimit(unsigned int limit) {
  PackageCache& packages = theCache();
  korvel::WriterLock lock(packages.mutex);
  packages.limit = limit;
  packages.trim(nullptr);
}

boost::optional<std::uint64_t> cachedPackageHits(const std::string& path) {
  PackageCache& packages = theCache();
  korvel::WriterLock lock(packages.mutex);
  auto found = packages.entries.find(path);
  if (found == packages.entries.end()) return boost::none;
  return found->second.hits.load(std::memory_order_relaxed);
}

}  // namespace Meta

void LoadSteps::createPackageCache() { Meta::cache = new Meta::PackageCache; }

void LoadSteps::dropPackageCache() {
  delete Meta::cache;
  Meta::cache = nullptr;
}

}  // namespace Xib
