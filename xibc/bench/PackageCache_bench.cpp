// Cache hits of getPackageInfo at 1, 4 and 16 threads, side by side in one run with the same
// lookups in a mutex-guarded std::map of shared handles. Each iteration runs both on the
// given number of threads; "ratio" = cache time / map time (targets: at most 1.5 at one
// thread, at most 1.0 at sixteen).
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/PackageInfo.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPackages = 16;
constexpr int kLookupsPerThread = 20000;

struct Fixture {
  std::string dir;
  std::vector<std::string> paths;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<int>> reference;

  Fixture() {
    std::string pattern = "/tmp/xib-cache-bench-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the folder is known only after this
    // call.
    if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
    dir = pattern;
    for (int i = 0; i < kPackages; ++i) {
      paths.push_back(dir + "/p" + std::to_string(i) + ".xml");
      // The temporary stream closes at the end of the statement, so the file is complete before it
      // is loaded below.
      std::ofstream(paths.back()) << "<application xmlns='" << Xib::Meta::kStandardNamespaceURI
                                  << "' version='1.1'><name>P" << i
                                  << "</name><service id='s'/></application>";

      reference.emplace(paths.back(), std::make_shared<int>(i));
    }
    Xib::Meta::setPackageInfoCacheLimit(1024);
    // Loads each package once before any timing, so the timed lookups repeat paths already asked
    // for.
    for (const std::string& path : paths) Xib::Meta::getPackageInfo(path);
  }
  ~Fixture() {
    Xib::Meta::setPackageInfoCacheLimit(0);
    // rmdir removes only an empty folder, so the files go first.
    for (const std::string& path : paths) std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

template <typename Lookup>
double timeThreads(int threads, Lookup lookup) {
  // Starting and joining the threads is timed too, equally for both sides.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // `t` is copied because the loop changes it. `lookup` is shared by reference, so it must bear
    // concurrent calls.
    workers.emplace_back([&, t] {
      // Each thread starts one package further on, so 16 threads begin on 16 different paths.
      for (int i = 0; i < kLookupsPerThread; ++i) lookup((i + t) % kPackages);
    });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CacheHits(benchmark::State& state) {
  Fixture& f = fixture();
  const int threads = static_cast<int>(state.range(0));
  double cache = 0;
  double map = 0;
  for (auto _ : state) {
    const double cacheTime = timeThreads(threads, [&](int k) {
      Xib::Meta::PackageInfo package = Xib::Meta::getPackageInfo(f.paths[k]);
      benchmark::DoNotOptimize(&package);
    });
    const double mapTime = timeThreads(threads, [&](int k) {
      std::shared_ptr<int> value;
      {
        // The lock covers the search and the copy of the handle; the copy is released after
        // unlocking. Every path is in the map, so the result of find needs no check.
        std::lock_guard<std::mutex> lock(f.mutex);
        value = f.reference.find(f.paths[k])->second;
      }
      benchmark::DoNotOptimize(value);
    });
    state.SetIterationTime(cacheTime);
    cache += cacheTime;
    map += mapTime;
  }
  // Wall time is divided by the lookups of all threads together: 4 threads make 80000 per
  // iteration, so 8 ms would show as 100 ns.
  const double lookups = double(state.iterations()) * threads * kLookupsPerThread;
  state.counters["cache_ns"] = cache * 1e9 / lookups;
  state.counters["map_ns"] = map * 1e9 / lookups;
  state.counters["ratio"] = map > 0 ? cache / map : 0;
}
BENCHMARK(BM_CacheHits)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
