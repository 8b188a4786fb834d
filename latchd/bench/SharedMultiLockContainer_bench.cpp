// Lock+unlock of one resource through the shared container, side by side with flock(2) on a
// file in the same lock directory and with a process-shared pthread rwlock in shared memory:
// alone, then with 3 more processes on distinct resources and on the same resource. The
// ratios to flock are printed after the run.
//
// The extra processes are this program started again with --worker.
#include "ShmDefine.h"
#include "ShmSegment.h"
#include "korvel/process/Process.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <log4cplus/logger.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace latchd;

namespace {

namespace fs = boost::filesystem;

constexpr int kProcesses = 4;

struct Settings {
  std::string self;
  std::string lockDir;
  std::string segment;
  std::string rwlockShm;
};
Settings settings;

void configure() {
  // The clients configure logging; here nothing is logged (and nothing said on stderr).
  log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
  LockManagerConfig config;
  config.set("shm.flock_dir", settings.lockDir);
  config.set("shm.mmap_name", settings.segment);
  config.set("windows.use_korvel_security", "false");
}

// Slot kProcesses is the lock every process shares.
// `stop` tells the workers to end at their next iteration, never inside a lock: a worker killed
// while it held a rwlock left it held for ever, and the next run waited on it without end.
struct RwLocks {
  pthread_rwlock_t locks[kProcesses + 1];
  std::atomic<int> stop;
};
RwLocks* shared = nullptr;

// No wait of the benchmark lasts for ever: a lock not had within this gives up the run.
constexpr int kGiveUpSeconds = 20;

[[noreturn]] void giveUp(const char* what) {
  std::fprintf(stderr, "latchd bench: %s not had within %d s\n", what, kGiveUpSeconds);
  std::_Exit(3);
}

RwLocks* mapRwLocks(bool create) {
  const int fd = ::shm_open(settings.rwlockShm.c_str(), O_RDWR | (create ? O_CREAT : 0), 0600);
  if (fd < 0 || (create && ::ftruncate(fd, sizeof(RwLocks)) != 0)) std::abort();
  void* p = ::mmap(nullptr, sizeof(RwLocks), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) std::abort();
  auto* locks = static_cast<RwLocks*>(p);
  if (create) {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    for (auto& l : locks->locks) pthread_rwlock_init(&l, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  return locks;
}

struct Container {
  Storage storage;
  SharedMultiLockContainer* container;
  Container()
      : container(storage.segment->find_or_construct<SharedMultiLockContainer>(
            SharedMultiLockContainer::sharedName())(storage.segment->get_segment_manager())) {}
};

// One lock+unlock of each kind; `slot` picks the resource (kProcesses: the shared one).
std::string resourceName(int slot) {
  return slot == kProcesses ? "bench/shared" : "bench/own" + std::to_string(slot);
}

void containerOnce(SharedMultiLockContainer& c, const ClientInfo& client, const std::string& name,
                   SharedMultiLockContainer::WakeList& wake) {
  // Refusals are retried at once: the store never blocks, and there is no sleeper here.
  if (c.lock(name.c_str(), client, EXCLUSIVE, true) != LOCKED) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpSeconds);
    while (c.lock(name.c_str(), client, EXCLUSIVE, true) != LOCKED) {
      if (std::chrono::steady_clock::now() > deadline) giveUp("container lock");
      sched_yield();
    }
  }
  if (c.unlockType(name.c_str(), client, EXCLUSIVE, wake) != UNLOCKED) std::abort();
}

std::string flockPathOf(int slot) {
  return settings.lockDir + "/flock_" + std::to_string(slot) + ".lock";
}

void flockOnce(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::flock(fd, LOCK_UN) != 0) std::abort();
  ::close(fd);
}

void rwlockOnce(pthread_rwlock_t* lock) {
  if (pthread_rwlock_trywrlock(lock) != 0) {
    struct timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kGiveUpSeconds;
    if (pthread_rwlock_timedwrlock(lock, &deadline) != 0) giveUp("rwlock");
  }
  if (pthread_rwlock_unlock(lock) != 0) std::abort();
}

// Runs one kind of lock in a loop until killed.
int worker(const std::string& kind, int slot) {
  configure();
  shared = mapRwLocks(false);
  const std::string name = resourceName(slot);
  if (kind == "container") {
    Container c;
    const ClientInfo client(std::to_string(::getpid()) + "_00000000",
                            "worker-" + std::to_string(::getpid()));
    SharedMultiLockContainer::WakeList wake;
    while (shared->stop.load() == 0) containerOnce(*c.container, client, name, wake);
    return 0;
  }
  if (kind == "flock") {
    const std::string path = flockPathOf(slot);
    while (shared->stop.load() == 0) flockOnce(path);
    return 0;
  }
  if (kind == "rwlock") {
    while (shared->stop.load() == 0) rwlockOnce(&shared->locks[slot]);
    return 0;
  }
  return 2;
}

// Starts 3 workers of `kind` for the lifetime of the object; `shared` puts them all on one
// resource, otherwise each on its own.
class Workers {
 public:
  Workers(const std::string& kind, bool onOne) {
    ::shared->stop.store(0);
    for (int i = 1; i < kProcesses; ++i) {
      std::vector<std::string> args = {settings.self,
                                       "--worker",
                                       kind,
                                       std::to_string(onOne ? kProcesses : i),
                                       settings.lockDir,
                                       settings.segment,
                                       settings.rwlockShm};
      korvel::process::SpawnOptions options;
      options.program = settings.self;
      options.argv = std::move(args);
      options.environment = korvel::process::currentEnvironment();
      options.descriptors = korvel::process::standardDescriptors();
      try {
        workers_.push_back(korvel::process::Process::spawn(options));
      } catch (const korvel::process::SpawnError& e) {
        std::cerr << "worker not started: " << e.what() << '\n';
      }
    }
  }
  // Workers end between two iterations; one that does not within the bound is killed.
  ~Workers() {
    ::shared->stop.store(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpSeconds);
    for (korvel::process::Process& worker : workers_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (worker.waitFor(std::max(left, std::chrono::milliseconds(0)))) continue;
      worker.kill(SIGKILL);
      worker.waitFor(std::chrono::seconds(kGiveUpSeconds));
    }
  }

 private:
  std::vector<korvel::process::Process> workers_;
};

// Arg 0: alone; 1: 4 processes on distinct resources; 2: 4 processes on one resource.
int slotFor(const benchmark::State& state) { return state.range(0) == 2 ? kProcesses : 0; }
std::unique_ptr<Workers> startWorkers(const char* kind, const benchmark::State& state) {
  if (state.range(0) == 0) return nullptr;
  auto workers = std::make_unique<Workers>(kind, state.range(0) == 2);
  ::usleep(100000);
  return workers;
}

void BM_Container(benchmark::State& state) {
  Container c;
  const ClientInfo client(std::to_string(::getpid()) + "_00000001", "bench-main");
  const std::string name = resourceName(slotFor(state));
  SharedMultiLockContainer::WakeList wake;
  auto workers = startWorkers("container", state);
  for (auto _ : state) containerOnce(*c.container, client, name, wake);
}

void BM_Flock(benchmark::State& state) {
  const std::string path = flockPathOf(slotFor(state));
  auto workers = startWorkers("flock", state);
  for (auto _ : state) flockOnce(path);
}

// flock on a descriptor kept open: the floor of any file-lock based scheme.
void BM_FlockOpenFd(benchmark::State& state) {
  const int fd = ::open(flockPathOf(0).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  for (auto _ : state) {
    ::flock(fd, LOCK_EX);
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
}

void BM_PthreadRwlock(benchmark::State& state) {
  auto workers = startWorkers("rwlock", state);
  pthread_rwlock_t* lock = &shared->locks[slotFor(state)];
  for (auto _ : state) rwlockOnce(lock);
}

BENCHMARK(BM_Container)->ArgName("procs")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_Flock)->ArgName("procs")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_FlockOpenFd)->UseRealTime();
BENCHMARK(BM_PthreadRwlock)->ArgName("procs")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatios(const std::map<std::string, double>& t) {
  const char* modes[] = {"alone", "4 processes, distinct resources", "4 processes, one resource"};
  std::printf("\nRatios (time per lock+unlock; flock = open, LOCK_EX, LOCK_UN, close):\n");
  for (int m = 0; m < 3; ++m) {
    const std::string suffix = "/procs:" + std::to_string(m) + "/real_time";
    auto c = t.find("BM_Container" + suffix), f = t.find("BM_Flock" + suffix),
         r = t.find("BM_PthreadRwlock" + suffix);
    if (c == t.end() || f == t.end() || r == t.end()) continue;
    std::printf("  %-34s container/flock = %6.2f   container/rwlock = %8.2f\n", modes[m],
                c->second / f->second, c->second / r->second);
  }
  auto c = t.find("BM_Container/procs:0/real_time"), fd = t.find("BM_FlockOpenFd/real_time");
  if (c != t.end() && fd != t.end())
    std::printf("  %-34s container/flock(open fd kept) = %6.2f\n", "alone", c->second / fd->second);
  auto c0 = t.find("BM_Container/procs:0/real_time"), f0 = t.find("BM_Flock/procs:0/real_time");
  if (c0 != t.end() && f0 != t.end())
    std::printf("  target: uncontended container within 4x of flock: %s\n",
                c0->second <= 4 * f0->second ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--worker") == 0) {
    settings.lockDir = argv[4];
    settings.segment = argv[5];
    settings.rwlockShm = argv[6];
    return worker(argv[2], std::atoi(argv[3]));
  }
  settings.self = argv[0];
  // LATCHD_BENCH_DIR picks the file system of the lock directory (default: the temporary one).
  const char* base = std::getenv("LATCHD_BENCH_DIR");
  const fs::path dir = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
                       fs::unique_path("latchd-bench-%%%%%%%%");
  fs::create_directories(dir);
  settings.lockDir = dir.string();
  settings.segment = "Local\\latchd_bench_" + std::to_string(::getpid());
  settings.rwlockShm = "/latchd_bench_rw_" + std::to_string(::getpid());
  configure();
  RwLocks* locks = mapRwLocks(true);
  shared = locks;
  int status = 0;
  {
    // Keeps the segment mapped between the benchmarks.
    Container keep;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios(reporter.times);
  }
  ::munmap(locks, sizeof(RwLocks));
  ::shm_unlink(settings.rwlockShm.c_str());
  boost::system::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
