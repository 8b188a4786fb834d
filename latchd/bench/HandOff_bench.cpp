// Hand-off latency of a blocked lock client: from the holder's unlock to the waiter's return
// from its blocking lock, side by side with the same hand-off through a process-shared pthread
// condition variable and through a bare futex (the floor), and the waiter's CPU time while it
// is blocked. The holder and the waiter are two threads, each with a client of its own (its
// own mapping of the segment): the wake-up crosses mappings as it crosses processes.
#include "korvel/testing/RatioReporter.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerConfig.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace latchd;

namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

// How long the holder keeps the lock once the waiter is blocked (the benchmark's argument, in
// ms): the waiter's CPU must not grow with it.
std::chrono::milliseconds blockedFor(const benchmark::State& state) {
  return std::chrono::milliseconds(state.range(0));
}

double threadCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Samples {
  std::vector<double> latencyUs;
  double waiterCpuUs = 0;
  double blockedUs = 0;
};

void report(benchmark::State& state, Samples& s) {
  if (s.latencyUs.empty()) return;
  std::sort(s.latencyUs.begin(), s.latencyUs.end());
  auto at = [&](double q) {
    return s.latencyUs[std::min(s.latencyUs.size() - 1,
                                static_cast<std::size_t>(q * s.latencyUs.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  // Share of the blocked time the waiter spent on a CPU: near 0 when it sleeps.
  state.counters["waiter_cpu_pct"] = s.blockedUs > 0 ? 100.0 * s.waiterCpuUs / s.blockedUs : 0;
  state.counters["waiter_cpu_us"] = s.waiterCpuUs / s.latencyUs.size();
}

// Runs one hand-off per iteration: `waitFor` in the waiter thread returns the moment it holds
// what `release` gave up; `isBlocked` tells when the waiter is inside its wait.
struct HandOff {
  std::function<void()> acquireByHolder;
  std::function<void()> release;
  std::function<void()> waitFor;   // waiter: blocks until handed the lock
  std::function<void()> giveBack;  // waiter: gives it back
  std::function<bool()> isBlocked;
};

void run(benchmark::State& state, HandOff& h, Samples& s) {
  std::atomic<int> phase{0};  // 1: waiter may start; 2: waiter returned
  std::atomic<bool> stop{false};
  std::atomic<long long> returnedAt{0};
  std::atomic<double> cpu{0};
  std::atomic<double> wall{0};
  std::thread waiter([&] {
    for (;;) {
      while (phase.load() != 1 && !stop.load()) std::this_thread::yield();
      if (stop.load()) return;
      const double before = threadCpuUs();
      const auto start = Clock::now();
      h.waitFor();
      const auto end = Clock::now();
      returnedAt.store(end.time_since_epoch().count());
      cpu.store(threadCpuUs() - before);
      wall.store(std::chrono::duration<double, std::micro>(end - start).count());
      h.giveBack();
      phase.store(2);
    }
  });
  for (auto _ : state) {
    h.acquireByHolder();
    phase.store(1);
    const auto give = Clock::now() + std::chrono::seconds(5);
    while (!h.isBlocked() && Clock::now() < give) std::this_thread::yield();
    std::this_thread::sleep_for(blockedFor(state));
    const auto t0 = Clock::now();
    h.release();
    while (phase.load() != 2) std::this_thread::yield();
    phase.store(0);
    const double us = (returnedAt.load() - t0.time_since_epoch().count()) / 1e3;
    state.SetIterationTime(us / 1e6);
    s.latencyUs.push_back(us);
    s.waiterCpuUs += cpu.load();
    s.blockedUs += wall.load();
  }
  stop.store(true);
  waiter.join();
}

void BM_ClientHandOff(benchmark::State& state) {
  auto holder = createLockManagerClient();
  auto waiter = createLockManagerClient();
  auto held = holder->getLockQuery({{"handoff", EXCLUSIVE}}, 0);
  auto wanted = waiter->getLockQuery({{"handoff", EXCLUSIVE}}, 0);
  HandOff h;
  h.acquireByHolder = [&] { held->lock(""); };
  h.release = [&] { held->unlock(); };
  h.waitFor = [&] { wanted->lock(""); };
  h.giveBack = [&] { wanted->unlock(); };
  h.isBlocked = [&] {
    const auto dump = holder->locksDump(true);
    auto it = dump.find("handoff");
    return it != dump.end() && !it->second.awaiting.empty();
  };
  Samples s;
  run(state, h, s);
  report(state, s);
}

struct SharedCondvar {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int held;
};

void BM_CondvarHandOff(benchmark::State& state) {
  auto* shared = static_cast<SharedCondvar*>(::mmap(
      nullptr, sizeof(SharedCondvar), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&shared->mutex, &ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&shared->cond, &ca);
  std::atomic<bool> waiting{false};
  HandOff h;
  h.acquireByHolder = [&] {
    pthread_mutex_lock(&shared->mutex);
    shared->held = 1;
    pthread_mutex_unlock(&shared->mutex);
  };
  h.release = [&] {
    pthread_mutex_lock(&shared->mutex);
    shared->held = 0;
    pthread_cond_broadcast(&shared->cond);
    pthread_mutex_unlock(&shared->mutex);
  };
  h.waitFor = [&] {
    pthread_mutex_lock(&shared->mutex);
    waiting.store(true);
    while (shared->held) {
      timespec deadline;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += 1;
      pthread_cond_timedwait(&shared->cond, &shared->mutex, &deadline);
    }
    waiting.store(false);
    pthread_mutex_unlock(&shared->mutex);
  };
  h.giveBack = [] {};
  h.isBlocked = [&] { return waiting.load(); };
  Samples s;
  run(state, h, s);
  report(state, s);
  pthread_cond_destroy(&shared->cond);
  pthread_mutex_destroy(&shared->mutex);
  ::munmap(shared, sizeof(SharedCondvar));
}

void BM_FutexHandOff(benchmark::State& state) {
  auto* word = static_cast<std::atomic<uint32_t>*>(
      ::mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::atomic<bool> waiting{false};
  HandOff h;
  h.acquireByHolder = [&] { word->store(1); };
  h.release = [&] {
    word->store(0);
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  };
  h.waitFor = [&] {
    waiting.store(true);
    while (word->load() == 1) {
      const timespec second = {1, 0};
      ::syscall(SYS_futex, word, FUTEX_WAIT, 1, &second, nullptr, 0);
    }
    waiting.store(false);
  };
  h.giveBack = [] {};
  h.isBlocked = [&] { return waiting.load(); };
  Samples s;
  run(state, h, s);
  report(state, s);
  ::munmap(word, sizeof(uint32_t));
}

BENCHMARK(BM_ClientHandOff)->ArgName("blocked_ms")->Arg(1)->UseManualTime()->Iterations(300);
BENCHMARK(BM_CondvarHandOff)->ArgName("blocked_ms")->Arg(1)->UseManualTime()->Iterations(300);
BENCHMARK(BM_FutexHandOff)->ArgName("blocked_ms")->Arg(1)->UseManualTime()->Iterations(300);
// Blocked fifty times as long: a spinning waiter would burn fifty times the CPU.
BENCHMARK(BM_ClientHandOff)->ArgName("blocked_ms")->Arg(50)->UseManualTime()->Iterations(20);

// Keeps the counters of each run for the ratios.
class HandOffReporter : public korvel::testing::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto p50 = run.counters.find("p50_us");
      auto p99 = run.counters.find("p99_us");
      auto cpu = run.counters.find("waiter_cpu_pct");
      auto cpuUs = run.counters.find("waiter_cpu_us");
      if (p50 == run.counters.end()) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      figures[name] = {p50->second.value, p99->second.value, cpu->second.value,
                       cpuUs->second.value};
    }
  }
  struct Figures {
    double p50, p99, cpuPct, cpuUs;
  };
  std::map<std::string, Figures> figures;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("latchd-handoff-%%%%%%%%");
  fs::create_directories(dir);
  LockManagerConfig config;
  config.set("shm.flock_dir", dir.string());
  config.set("shm.mmap_name", "Local\\latchd_handoff_" + std::to_string(::getpid()));
  config.set("shm.startSize", "4194304");
  config.set("windows.use_korvel_security", "false");
  benchmark::Initialize(&argc, argv);
  HandOffReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& f = reporter.figures;
  auto c = f.find("BM_ClientHandOff/blocked_ms:1"), v = f.find("BM_CondvarHandOff/blocked_ms:1"),
       x = f.find("BM_FutexHandOff/blocked_ms:1"), l = f.find("BM_ClientHandOff/blocked_ms:50");
  if (c != f.end() && v != f.end() && x != f.end()) {
    std::printf("\nHand-off from unlock to the waiter's return (us):\n");
    for (auto it : {c, v, x, l})
      if (it != f.end())
        std::printf(
            "  %-32s p50 %8.1f   p99 %8.1f   waiter CPU per hand-off %7.1f us (%4.1f%% of"
            " the time it was blocked)\n",
            it->first.c_str(), it->second.p50, it->second.p99, it->second.cpuUs, it->second.cpuPct);
    std::printf(
        "Ratios: client/condvar p50 = %.2f, p99 = %.2f; client/futex p50 = %.2f, p99 = %.2f\n",
        c->second.p50 / v->second.p50, c->second.p99 / v->second.p99, c->second.p50 / x->second.p50,
        c->second.p99 / x->second.p99);
    if (l != f.end())
      std::printf(
          "Client waiter CPU per hand-off blocked 50 ms: %.1f us (%.2f%%), blocked 1 ms: "
          "%.1f us\n",
          l->second.cpuUs, l->second.cpuPct, c->second.cpuUs);
    std::printf("Target: client p99 within 5000 us: %s\n",
                c->second.p99 <= 5000 ? "met" : "NOT met");
  }
  boost::system::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
