// Locks from PHP: uncontended lock+unlock through LockQuery side by side with PHP's flock() on
// a kept file and System V semaphores (sem_acquire/sem_release), and an empty PHP function
// call as the floor; then the hand-off to a PHP process blocked in LockQuery::lock (or in
// flock()) when this process unlocks. The PHP process (php_bench_worker.php on the PHP CLI
// with the module) times its own loops; each benchmark iteration is one batch, reported per
// operation. Prints the ratios at the end (target: LockQuery within 3x of flock()).
#include "PhpStoreEnv.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerResult.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace latchd;

namespace {

constexpr int kBatch = 2000;

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The store, this process's client and the PHP process, made once for every benchmark.
struct World {
  latchdtest::PhpStoreEnv store{"phpbench"};
  std::string lockFile = (store.base() / "flock").string();
  std::shared_ptr<LockManagerClientInterface> client;
  std::shared_ptr<LockQueryInterface> handOff;
  int fd = -1;
  std::unique_ptr<korvel::testing::ChildProcess> php;
  bool ready = false;

  World() {
    fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    client = createLockManagerClient();
    handOff = client->getLockQuery({{"bench/handoff", EXCLUSIVE}}, 1);
    const std::string semKey = std::to_string(0x4c000000 + (getpid() & 0xffffff));
    php = std::make_unique<korvel::testing::ChildProcess>(
        LATCHD_PHP,
        std::vector<std::string>{"-n", "-d", std::string("extension=") + LATCHD_PHP_MODULE, "-d",
                                 "extension=sysvsem", LATCHD_PHP_BENCH_WORKER, lockFile, semKey});
    ready = php->readLine(30000) == "ready";
  }
  ~World() {
    php->finish(10000);
    handOff.reset();
    client.reset();
    if (fd >= 0) ::close(fd);
  }
  std::string ask(const std::string& line) {
    php->writeLine(line);
    return php->readLine(30000);
  }
};

// Made at the first benchmark that runs; main() ends it, which stops the PHP process and
// removes the store.
World* made = nullptr;

World& world() {
  if (made == nullptr) made = new World;
  return *made;
}

std::map<std::string, double> perOpNs;  // best batch, per operation
std::map<std::string, std::vector<double>> handOffUs;

void BM_Php(benchmark::State& state, const char* kind) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  double best = 1e18;
  for (auto _ : state) {
    const std::string answer = w.ask(std::string("run ") + kind + " " + std::to_string(kBatch));
    const double ns = std::atof(answer.c_str());
    if (ns <= 0) {
      state.SkipWithError(("no timing: " + answer).c_str());
      return;
    }
    state.SetIterationTime(ns / 1e9 / kBatch);
    best = std::min(best, ns / kBatch);
  }
  auto& known = perOpNs[kind];
  known = known == 0 ? best : std::min(known, best);
}

// This process holds the lock, the PHP process blocks on it, and this process lets it go: the
// time from the release to the PHP process's return from its lock call.
void BM_HandOff(benchmark::State& state, const char* kind) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  const bool latchd = std::string(kind) == "latchd";
  for (auto _ : state) {
    if (latchd ? w.handOff->lock("") != LOCKED : ::flock(w.fd, LOCK_EX) != 0) {
      state.SkipWithError("the benchmark cannot take its lock");
      return;
    }
    if (w.ask(std::string("wait ") + kind) != "waiting") {
      state.SkipWithError("the PHP process does not wait");
      return;
    }
    // Let it block in its lock call.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int64_t released = monotonicNs();
    if (latchd) {
      w.handOff->unlock();
    } else {
      ::flock(w.fd, LOCK_UN);
    }
    const std::string got = w.php->readLine(30000);
    const double us = (std::atoll(got.c_str()) - released) / 1e3;
    if (us <= 0) {
      state.SkipWithError(("no hand-off: " + got).c_str());
      return;
    }
    state.SetIterationTime(us / 1e6);
    handOffUs[kind].push_back(us);
  }
}

BENCHMARK_CAPTURE(BM_Php, lockquery_lock_unlock, "latchd")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, flock_lock_unlock, "flock")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, sysvsem_acquire_release, "sysvsem")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, empty_function_call, "call")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_HandOff, lockquery_to_waiting_php, "latchd")->UseManualTime()->Iterations(50);
BENCHMARK_CAPTURE(BM_HandOff, flock_to_waiting_php, "flock")->UseManualTime()->Iterations(50);

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete made;
  const double lq = perOpNs["latchd"], fl = perOpNs["flock"], sv = perOpNs["sysvsem"],
               call = perOpNs["call"];
  if (lq > 0 && fl > 0 && sv > 0 && call > 0) {
    std::printf(
        "Per operation from PHP (best batch): LockQuery lock+unlock %.0f ns, flock() %.0f ns, "
        "sysvsem %.0f ns, empty call %.0f ns\n",
        lq, fl, sv, call);
    std::printf(
        "Ratios: LockQuery/flock = %.2f (target <= 3), LockQuery/sysvsem = %.2f, "
        "LockQuery/empty call = %.1f; above the floor: LockQuery/flock = %.2f\n",
        lq / fl, lq / sv, lq / call, (lq - call) / std::max(1.0, fl - call));
  }
  const auto& l = handOffUs["latchd"];
  const auto& f = handOffUs["flock"];
  if (!l.empty() && !f.empty()) {
    std::printf(
        "Hand-off to a waiting PHP process: LockQuery p50 %.1f us, p99 %.1f us; flock() p50 "
        "%.1f us, p99 %.1f us; ratio p50 = %.2f\n",
        percentile(l, 0.5), percentile(l, 0.99), percentile(f, 0.5), percentile(f, 0.99),
        percentile(l, 0.5) / std::max(0.001, percentile(f, 0.5)));
  }
  return 0;
}
