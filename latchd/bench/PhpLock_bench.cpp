// Locks from PHP: uncontended lock+unlock through LockQuery side by side with PHP's flock() on
// a kept file and System V semaphores (sem_acquire/sem_release), an empty PHP function call as
// the floor, and LockQuery again on a store with the deadlock detector on (check_period 1);
// then the hand-off to a PHP process blocked in LockQuery::lock (or in flock()) when this
// process unlocks. The PHP processes (php_bench_worker.php on the PHP CLI with the module) time
// their own loops. One benchmark iteration is one round: a batch of every kind, one after the
// other, so that every kind sees the same load; the figures are the medians over the rounds.
// Then contention: 1, 8 and 64 PHP processes each run lock+unlock pairs at once, all on one
// name or each on its own, through LockQuery (WRITE) and through flock() on kept handles (one
// file, or one file each), the two kinds alternating; the time per operation is the span from
// the first start to the last end over every operation of the round.
// Prints the medians and the ratios at the end (targets: LockQuery <= 0.5x flock(), detector on
// <= 1.5x off, hand-off p50 <= flock()'s; under contention, one name: 8 processes <= 2x, 64
// <= 3x; distinct names <= 1x).
// Fairness: 8, 32 and 64 PHP processes lock and unlock without a pause for a fixed window, on
// one name or each on its own, through LockQuery and through flock(); the slowest process's
// count as a share of a fair share (the mean) is printed (target >= 0.5). The deadlock
// detector's cost: 8 and 64 processes on one name holding 100 us each, in fixed windows on a
// store with the detector on (check_period 1) and on one without; grants per second, off/on
// (target <= 1.5). A writer behind 8 and 64 readers: the readers' holds begun while it
// waited and its waits in time, p50 and longest, beside the bounds the barging rule sets.
// Last, the floor of the hand-off: the same wake-up between two processes of plain C++ with no
// lock logic at all, through flock() and through each primitive a lock kept in user space can
// sleep on (a futex on shared memory, a pipe as a named FIFO would be, an eventfd, a System V
// semaphore), side by side.
#include "PhpStoreEnv.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerResult.h"
#include "non_blocking_lock/MultiLock.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
std::unique_ptr<korvel::testing::ChildProcess> startPhp(const std::string& lockFile,
                                                        int semOffset) {
  const std::string semKey = std::to_string(0x4c000000 + ((getpid() + semOffset) & 0xffffff));
  return std::make_unique<korvel::testing::ChildProcess>(
      LATCHD_PHP,
      std::vector<std::string>{"-n", "-d", std::string("extension=") + LATCHD_PHP_MODULE, "-d",
                               "extension=sysvsem", LATCHD_PHP_BENCH_WORKER, lockFile, semKey});
}

struct World {
  // A store with the deadlock detector on and its PHP process, started first: the PHP
  // process takes the store from the environment it starts with.
  latchdtest::PhpStoreEnv detectorStore{"phpbenchdd", "[deadlock]\ncheck_period=1\n"};
  std::unique_ptr<korvel::testing::ChildProcess> phpDetector =
      startPhp((detectorStore.base() / "flock").string(), 1);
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
    php = startPhp(lockFile, 0);
    ready = php->readLine(30000) == "ready" && phpDetector->readLine(30000) == "ready";
  }
  ~World() {
    php->finish(10000);
    phpDetector->finish(10000);
    handOff.reset();
    client.reset();
    if (fd >= 0) ::close(fd);
  }
  static std::string ask(korvel::testing::ChildProcess& process, const std::string& line) {
    process.writeLine(line);
    return process.readLine(30000);
  }
  std::string ask(const std::string& line) { return ask(*php, line); }
};

// Made at the first benchmark that runs; main() ends it, which stops the PHP process and
// removes the store.
World* made = nullptr;

World& world() {
  if (made == nullptr) made = new World;
  return *made;
}

// Nanoseconds per operation of every batch, by kind.
std::map<std::string, std::vector<double>> perOpNs;
std::map<std::string, std::vector<double>> handOffUs;
// How long the releasing call itself took.
std::map<std::string, std::vector<double>> releaseUs;
// The hand-offs whose waiter got the lock on the processor the release ran on, by kind.
std::map<std::string, std::vector<double>> sameProcessorUs;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration: one batch of every kind, in turn.
void BM_PhpRounds(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  struct Kind {
    const char* name;
    const char* command;
    korvel::testing::ChildProcess* process;
  };
  const Kind kinds[] = {{"latchd", "latchd", w.php.get()},
                        {"flock", "flock", w.php.get()},
                        {"latchd_detector", "latchd", w.phpDetector.get()},
                        {"sysvsem", "sysvsem", w.php.get()},
                        {"call", "call", w.php.get()}};
  for (auto _ : state) {
    double round = 0;
    for (const Kind& kind : kinds) {
      const std::string answer = World::ask(
          *kind.process, std::string("run ") + kind.command + " " + std::to_string(kBatch));
      const double ns = std::atof(answer.c_str());
      if (ns <= 0) {
        state.SkipWithError(("no timing: " + answer).c_str());
        return;
      }
      perOpNs[kind.name].push_back(ns / kBatch);
      round += ns / 1e9;
    }
    state.SetIterationTime(round);
  }
}

// This process holds the lock, the PHP process blocks on it, and this process lets it go: the
// time from the release to the PHP process's return from its lock call, in microseconds (0
// with `error` set when it cannot be measured).
double handOff(World& w, const char* kind, std::string& error) {
  const bool latchd = std::string(kind) == "latchd";
  if (latchd ? w.handOff->lock("") != LOCKED : ::flock(w.fd, LOCK_EX) != 0) {
    error = "the benchmark cannot take its lock";
    return 0;
  }
  if (w.ask(std::string("wait ") + kind) != "waiting") {
    error = "the PHP process does not wait";
    return 0;
  }
  // Let it block in its lock call.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int releasedOn = sched_getcpu();
  const int64_t released = monotonicNs();
  if (latchd) {
    w.handOff->unlock();
  } else {
    ::flock(w.fd, LOCK_UN);
  }
  releaseUs[kind].push_back((monotonicNs() - released) / 1e3);
  const std::string got = w.php->readLine(30000);
  const double us = (std::atoll(got.c_str()) - released) / 1e3;
  if (us <= 0) {
    error = "no hand-off: " + got;
    return 0;
  }
  handOffUs[kind].push_back(us);
  long long at = 0;
  int gotOn = -1;
  if (std::sscanf(got.c_str(), "%lld %d", &at, &gotOn) == 2 && gotOn == releasedOn)
    sameProcessorUs[kind].push_back(us);
  return us;
}

// One iteration: one hand-off of each kind, their order alternating from one iteration to the
// next, so that both kinds meet the same load and neither always comes first.
void BM_HandOffRounds(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  bool latchdFirst = true;
  for (auto _ : state) {
    double round = 0;
    for (const char* kind : latchdFirst ? std::vector<const char*>{"latchd", "flock"}
                                        : std::vector<const char*>{"flock", "latchd"}) {
      std::string error;
      const double us = handOff(w, kind, error);
      if (us <= 0) {
        state.SkipWithError(error.c_str());
        return;
      }
      round += us / 1e6;
    }
    latchdFirst = !latchdFirst;
    state.SetIterationTime(round);
  }
}

// The processes of the contention rounds, started at their first use in the store of World
// (or in its store with the deadlock detector on: a PHP process takes the store named by the
// environment it starts with).
struct Crowd {
  static constexpr int kMost = 64;
  std::vector<std::unique_ptr<korvel::testing::ChildProcess>> workers;
  bool ready = true;
  Crowd(World& w, const latchdtest::PhpStoreEnv& env, int semOffset) {
    const std::string registry = std::getenv("KORVEL_REGISTRY_ROOT");
    const std::string pipes = std::getenv("KORVEL_PIPE_DIR");
    ::setenv("KORVEL_REGISTRY_ROOT", (env.base() / "registry").c_str(), 1);
    ::setenv("KORVEL_PIPE_DIR", (env.base() / "pipes").c_str(), 1);
    for (int i = 0; i < kMost; ++i) workers.push_back(startPhp(w.lockFile, semOffset + i));
    ::setenv("KORVEL_REGISTRY_ROOT", registry.c_str(), 1);
    ::setenv("KORVEL_PIPE_DIR", pipes.c_str(), 1);
    for (auto& worker : workers) ready = ready && worker->readLine(60000) == "ready";
  }
  ~Crowd() {
    for (auto& worker : workers) worker->finish(10000);
  }
};
Crowd* crowd = nullptr;
Crowd* detectorCrowd = nullptr;

// Nanoseconds per operation under contention, by "<processes> <one|distinct>" and kind.
std::map<std::string, std::map<std::string, std::vector<double>>> contendedNs;

// A worker's command line: the words joined by single spaces.
std::string words(std::initializer_list<std::string> parts) {
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

// The name worker `i` locks in a case of `kind`: latchd's "<prefix>/<suffix>", or for flock() a
// file "<prefix>-<suffix>" of the store's folder; the suffix is "one" when all share one name.
std::string caseLockName(World& w, const std::string& kind, const std::string& prefix, bool oneName,
                         int i) {
  const std::string suffix = oneName ? "one" : std::to_string(i);
  if (kind == "latchd") return prefix + "/" + suffix;
  return (w.store.base() / (prefix + "-" + suffix)).string();
}

// One contended run: `processes` workers, `perWorker` pairs each; ns per operation, 0 with
// `error` set on a failure.
double contend(World& w, int processes, bool oneName, const std::string& kind, int perWorker,
               std::string& error) {
  const std::string go = (w.store.base() / "go").string();
  ::unlink(go.c_str());
  for (int i = 0; i < processes; ++i) {
    crowd->workers[i]->writeLine(
        words({"contend", kind, caseLockName(w, kind, "contend", oneName, i),
               std::to_string(perWorker), go}));
  }
  for (int i = 0; i < processes; ++i) {
    if (crowd->workers[i]->readLine(30000) != "set") {
      error = "a contending PHP process did not answer";
      return 0;
    }
  }
  {
    const int fd = ::open(go.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  long long first = 0, last = 0;
  for (int i = 0; i < processes; ++i) {
    long long start = 0, end = 0;
    const std::string line = crowd->workers[i]->readLine(300000);
    if (std::sscanf(line.c_str(), "%lld %lld", &start, &end) != 2) {
      error = "no timing from a contending PHP process: " + line;
      return 0;
    }
    first = i == 0 ? start : std::min(first, start);
    last = std::max(last, end);
  }
  ::unlink(go.c_str());
  return static_cast<double>(last - first) / (static_cast<double>(processes) * perWorker);
}

// Whether the PHP processes of the contention cases are up (started on first use); a benchmark
// is skipped with the reason when not.
bool crowdReady(benchmark::State& state, World& w, bool detector = false) {
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return false;
  }
  Crowd*& made = detector ? detectorCrowd : crowd;
  if (made == nullptr)
    made = detector ? new Crowd(w, w.detectorStore, 2 + Crowd::kMost) : new Crowd(w, w.store, 2);
  if (!made->ready) {
    state.SkipWithError("the contending PHP processes did not start");
    return false;
  }
  return true;
}

// One fixed window: `processes` workers of `workers` lock and unlock for `ms` milliseconds at
// once, each holding `holdUs`; how many each completed (empty with `error` set on a failure).
// A fixed window, not a fixed amount of work each: a process that starves shows as one.
std::vector<long> window(World& w, Crowd& workers, int processes, bool oneName,
                         const std::string& kind, int holdUs, int ms, std::string& error) {
  const std::string go = (w.store.base() / "go").string();
  ::unlink(go.c_str());
  for (int i = 0; i < processes; ++i) {
    workers.workers[i]->writeLine(
        words({"window", kind, caseLockName(w, kind, "window", oneName, i), std::to_string(holdUs),
               std::to_string(ms), go}));
  }
  for (int i = 0; i < processes; ++i) {
    if (workers.workers[i]->readLine(30000) != "set") {
      error = "a PHP process of the window did not answer";
      return {};
    }
  }
  {
    const int fd = ::open(go.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  std::vector<long> counts;
  for (int i = 0; i < processes; ++i) {
    const std::string line = workers.workers[i]->readLine(ms + 60000);
    char* end = nullptr;
    const long count = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str()) {
      error = "no count from a PHP process of the window: " + line;
      return {};
    }
    counts.push_back(count);
  }
  ::unlink(go.c_str());
  return counts;
}

// The slowest process's count as a share of a fair share (the mean).
double slowestShare(const std::vector<long>& counts) {
  if (counts.empty()) return 0;
  double total = 0;
  for (long c : counts) total += static_cast<double>(c);
  if (total <= 0) return 0;
  return static_cast<double>(*std::min_element(counts.begin(), counts.end())) /
         (total / static_cast<double>(counts.size()));
}

constexpr int kWindowMs = 1000;

// The slowest process's share by "<processes> <one name|distinct names>" and kind.
std::map<std::string, std::map<std::string, std::vector<double>>> fairShare;

// One iteration: every fairness case once with each kind, the kinds' order alternating. Each
// process locks and unlocks without a pause for a fixed window.
void BM_FairnessRounds(benchmark::State& state) {
  World& w = world();
  if (!crowdReady(state, w)) return;
  bool latchdFirst = true;
  for (auto _ : state) {
    double round = 0;
    for (int processes : {8, 32, 64}) {
      for (bool oneName : {true, false}) {
        const std::string key = std::to_string(processes) +
                                (oneName ? " processes, one name" : " processes, distinct names");
        for (const char* kind : latchdFirst ? std::vector<const char*>{"latchd", "flock"}
                                            : std::vector<const char*>{"flock", "latchd"}) {
          std::string error;
          const auto counts = window(w, *crowd, processes, oneName, kind, 0, kWindowMs, error);
          if (counts.empty()) {
            state.SkipWithError(error.c_str());
            return;
          }
          fairShare[key][kind].push_back(slowestShare(counts));
          round += kWindowMs / 1e3;
        }
      }
    }
    latchdFirst = !latchdFirst;
    state.SetIterationTime(round);
  }
}

// Grants per second on one name with kDetectorHoldUs holds, by processes and "on"/"off".
constexpr int kDetectorHoldUs = 100;
std::map<int, std::map<std::string, std::vector<double>>> detectorGrants;

// One iteration: 8 and then 64 processes on one name, each holding kDetectorHoldUs, on the
// store with the deadlock detector on (check_period 1) and on the one without, in turn.
void BM_DetectorRounds(benchmark::State& state) {
  World& w = world();
  if (!crowdReady(state, w) || !crowdReady(state, w, true)) return;
  bool onFirst = true;
  for (auto _ : state) {
    double round = 0;
    for (int processes : {8, 64}) {
      for (bool on : onFirst ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
        std::string error;
        const auto counts = window(w, on ? *detectorCrowd : *crowd, processes, true, "latchd",
                                   kDetectorHoldUs, kWindowMs, error);
        if (counts.empty()) {
          state.SkipWithError(error.c_str());
          return;
        }
        double total = 0;
        for (long c : counts) total += static_cast<double>(c);
        detectorGrants[processes][on ? "on" : "off"].push_back(total * 1e3 / kWindowMs);
        round += kWindowMs / 1e3;
      }
    }
    onFirst = !onFirst;
    state.SetIterationTime(round);
  }
}

// One iteration: every contention case once with each kind, the kinds' order alternating.
void BM_ContentionRounds(benchmark::State& state) {
  World& w = world();
  if (!crowdReady(state, w)) return;
  const struct {
    int processes;
    bool oneName;
    int perWorker;
  } cases[] = {{1, true, 2000}, {8, true, 500}, {8, false, 500}, {64, true, 100}, {64, false, 100}};
  bool latchdFirst = true;
  for (auto _ : state) {
    double round = 0;
    for (const auto& c : cases) {
      const std::string key =
          std::to_string(c.processes) + (c.oneName ? " one name" : " distinct names");
      for (const char* kind : latchdFirst ? std::vector<const char*>{"latchd", "flock"}
                                          : std::vector<const char*>{"flock", "latchd"}) {
        std::string error;
        const double ns = contend(w, c.processes, c.oneName, kind, c.perWorker, error);
        if (ns <= 0) {
          state.SkipWithError(error.c_str());
          return;
        }
        contendedNs[key][kind].push_back(ns);
        round += ns * c.processes * c.perWorker / 1e9;
      }
    }
    latchdFirst = !latchdFirst;
    state.SetIterationTime(round);
  }
}

// Writer waits behind a stream of readers, each holding kReaderHoldUs, by readers: in us, and
// in the readers' holds begun while it waited.
constexpr int kReaderHoldUs = 200;
std::map<int, std::vector<double>> writerWaitUs, writerWaitHolds;

// One iteration: state.range(0) PHP processes read one name without pause, each hold
// kReaderHoldUs and counting its grants in a file; this process asks to write it 20 times,
// and times each wait and counts the grants made meanwhile.
void BM_WriterBehindReaders(benchmark::State& state) {
  World& w = world();
  if (!crowdReady(state, w)) return;
  const int kReaders = static_cast<int>(state.range(0));
  const std::string go = (w.store.base() / "go").string();
  const std::string grants = (w.store.base() / "grants").string();
  auto granted = [&grants] {
    struct stat st {};
    return ::stat(grants.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
  };
  auto writer = w.client->getLockQuery({{"readers/one", EXCLUSIVE}}, 0);
  for (auto _ : state) {
    ::unlink(go.c_str());
    ::unlink(grants.c_str());
    // The readers read for longer than the writer's 20 turns take with their longest waits.
    std::string command = "readers readers/one " + std::to_string(kReaderHoldUs);
    command.append(kReaders > 8 ? " 2500 " : " 600 ").append(go).append(" ").append(grants);
    for (int i = 0; i < kReaders; ++i) crowd->workers[i]->writeLine(command);
    for (int i = 0; i < kReaders; ++i) {
      if (crowd->workers[i]->readLine(30000) != "set") {
        state.SkipWithError("a reading PHP process did not answer");
        return;
      }
    }
    const int fd = ::open(go.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double round = 0;
    for (int n = 0; n < 20; ++n) {
      const double before = granted();
      const int64_t asked = monotonicNs();
      if (writer->lock("") != LOCKED) {
        state.SkipWithError("the writer did not get its lock");
        return;
      }
      const double us = (monotonicNs() - asked) / 1e3;
      writerWaitHolds[kReaders].push_back(granted() - before);
      writer->unlock();
      writerWaitUs[kReaders].push_back(us);
      round += us / 1e6;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < kReaders; ++i) crowd->workers[i]->readLine(30000);
    ::unlink(go.c_str());
    state.SetIterationTime(round);
  }
}

// The floor: a forked child of this program blocks on one primitive at a time and this process
// wakes it, with nothing around the system calls. The child is told the kind over a pipe and
// answers before it blocks, as the PHP process does.
class WakeFloor {
 public:
  static constexpr const char* kKinds[] = {"flock", "futex", "pipe", "eventfd", "sysvsem"};

  explicit WakeFloor(const std::string& lockFile) : lockFile_(lockFile) {
    void* page =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    shared_ = new (page) Shared;
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    eventFd_ = ::eventfd(0, EFD_CLOEXEC);
    sem_ = ::semget(IPC_PRIVATE, 1, 0600 | IPC_CREAT);
    if (fd_ < 0 || eventFd_ < 0 || sem_ < 0 || ::pipe2(down_, O_CLOEXEC) != 0 ||
        ::pipe2(up_, O_CLOEXEC) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      return;
    child_ = ::fork();
    if (child_ == 0) serve();
    ready_ = child_ > 0;
  }
  ~WakeFloor() {
    if (down_[1] >= 0) ::close(down_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    for (int fd : {down_[0], up_[0], up_[1], wake_[0], wake_[1], fd_, eventFd_})
      if (fd >= 0) ::close(fd);
    if (sem_ >= 0) ::semctl(sem_, 0, IPC_RMID);
    if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
  }
  bool ready() const { return ready_; }
  // How many wake-ups ran the child on the processor of the waking call.
  int sameProcessor() const { return sameProcessor_; }

  // One wake-up of `kind` (an index of kKinds): microseconds from the waking call to the
  // child's return from its blocking one, 0 on a failure.
  double once(int kind) {
    char answer = 0;
    if (kind == 0 && ::flock(fd_, LOCK_EX) != 0) return 0;
    const char command = static_cast<char>('0' + kind);
    if (::write(down_[1], &command, 1) != 1 || ::read(up_[0], &answer, 1) != 1) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int64_t woken = monotonicNs();
    switch (kind) {
      case 0:
        ::flock(fd_, LOCK_UN);
        break;
      case 1:
        shared_->word.fetch_add(1, std::memory_order_release);
        ::syscall(SYS_futex, &shared_->word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
        break;
      case 2:
        if (::write(wake_[1], "x", 1) != 1) return 0;
        break;
      case 3: {
        const uint64_t one = 1;
        if (::write(eventFd_, &one, sizeof one) != sizeof one) return 0;
        break;
      }
      default: {
        sembuf up{0, 1, 0};
        ::semop(sem_, &up, 1);
      }
    }
    const int wokenOn = sched_getcpu();
    if (::read(up_[0], &answer, 1) != 1 || answer != 'd') return 0;
    sameProcessor_ += shared_->gotOn == wokenOn;
    return (shared_->got.load() - woken) / 1e3;
  }

 private:
  struct Shared {
    std::atomic<uint32_t> word{0};
    std::atomic<int64_t> got{0};
    std::atomic<int> gotOn{-1};
  };

  [[noreturn]] void serve() {
    ::close(down_[1]);
    // Its own open file: a lock through the inherited one would be the parent's lock itself.
    const int own = ::open(lockFile_.c_str(), O_RDWR | O_CLOEXEC);
    if (own < 0) ::_exit(1);
    char command = 0;
    while (::read(down_[0], &command, 1) == 1) {
      const uint32_t seen = shared_->word.load(std::memory_order_acquire);
      if (::write(up_[1], "w", 1) != 1) break;
      switch (command - '0') {
        case 0:
          ::flock(own, LOCK_EX);
          shared_->got = monotonicNs();
          ::flock(own, LOCK_UN);
          break;
        case 1:
          while (shared_->word.load(std::memory_order_acquire) == seen)
            ::syscall(SYS_futex, &shared_->word, FUTEX_WAIT, seen, nullptr, nullptr, 0);
          shared_->got = monotonicNs();
          break;
        case 2:
          if (::read(wake_[0], &command, 1) != 1) ::_exit(1);
          shared_->got = monotonicNs();
          break;
        case 3: {
          uint64_t count = 0;
          if (::read(eventFd_, &count, sizeof count) != sizeof count) ::_exit(1);
          shared_->got = monotonicNs();
          break;
        }
        default: {
          sembuf down{0, -1, 0};
          ::semop(sem_, &down, 1);
          shared_->got = monotonicNs();
        }
      }
      shared_->gotOn = sched_getcpu();
      if (::write(up_[1], "d", 1) != 1) break;
    }
    ::_exit(0);
  }

  std::string lockFile_;
  Shared* shared_ = nullptr;
  int fd_ = -1, eventFd_ = -1, sem_ = -1;
  int down_[2] = {-1, -1}, up_[2] = {-1, -1}, wake_[2] = {-1, -1};
  pid_t child_ = -1;
  bool ready_ = false;
  int sameProcessor_ = 0;
};

std::map<std::string, std::vector<double>> floorUs;
double floorSameProcessor = 0;

// One iteration: one wake-up of each kind, the order turning from one iteration to the next.
void BM_WakeFloorRounds(benchmark::State& state) {
  WakeFloor floor((world().store.base() / "floor").string());
  if (!floor.ready()) {
    state.SkipWithError("the floor's child process did not start");
    return;
  }
  constexpr int kKinds = static_cast<int>(std::size(WakeFloor::kKinds));
  int first = 0;
  for (auto _ : state) {
    double round = 0;
    for (int i = 0; i < kKinds; ++i) {
      const int kind = (first + i) % kKinds;
      const double us = floor.once(kind);
      if (us <= 0) {
        state.SkipWithError("a floor wake-up failed");
        return;
      }
      floorUs[WakeFloor::kKinds[kind]].push_back(us);
      round += us / 1e6;
    }
    first = (first + 1) % kKinds;
    state.SetIterationTime(round);
  }
  floorSameProcessor =
      100.0 * floor.sameProcessor() / std::max<std::size_t>(1, floorUs["flock"].size() * kKinds);
}

BENCHMARK(BM_PhpRounds)->UseManualTime()->Iterations(15);
BENCHMARK(BM_WriterBehindReaders)->Arg(8)->Arg(64)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ContentionRounds)->UseManualTime()->Iterations(6);
BENCHMARK(BM_FairnessRounds)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DetectorRounds)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HandOffRounds)->UseManualTime()->Iterations(200);
BENCHMARK(BM_WakeFloorRounds)->UseManualTime()->Iterations(200);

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
  delete crowd;
  delete detectorCrowd;
  delete made;
  const double lq = median(perOpNs["latchd"]), fl = median(perOpNs["flock"]),
               dd = median(perOpNs["latchd_detector"]), sv = median(perOpNs["sysvsem"]),
               call = median(perOpNs["call"]);
  if (lq > 0 && fl > 0 && sv > 0 && call > 0 && dd > 0) {
    std::printf(
        "Per operation from PHP (median of %zu batches of %d): LockQuery lock+unlock %.0f ns, "
        "with the deadlock detector on %.0f ns, flock() %.0f ns, sysvsem %.0f ns, empty call "
        "%.0f ns\n",
        perOpNs["latchd"].size(), kBatch, lq, dd, fl, sv, call);
    std::printf(
        "Ratios: LockQuery/flock = %.2f (target <= 0.5), detector on/off = %.2f (target <= 1.5), "
        "LockQuery/sysvsem = %.2f, LockQuery/empty call = %.1f; above the floor: "
        "LockQuery/flock = %.2f\n",
        lq / fl, dd / lq, lq / sv, lq / call, (lq - call) / std::max(1.0, fl - call));
  }
  const auto& l = handOffUs["latchd"];
  const auto& f = handOffUs["flock"];
  if (!l.empty() && !f.empty()) {
    std::printf(
        "Hand-off to a waiting PHP process (%zu each): LockQuery p50 %.1f us, p99 %.1f us; "
        "flock() p50 %.1f us, p99 %.1f us; ratio p50 = %.2f (target <= 1)\n",
        l.size(), percentile(l, 0.5), percentile(l, 0.99), percentile(f, 0.5), percentile(f, 0.99),
        percentile(l, 0.5) / std::max(0.001, percentile(f, 0.5)));
    std::printf(
        "  of which the releasing call: LockQuery::unlock p50 %.1f us, flock(LOCK_UN) p50 %.1f "
        "us\n",
        percentile(releaseUs["latchd"], 0.5), percentile(releaseUs["flock"], 0.5));
    // A waiter woken on the releaser's processor runs only once the releaser blocks or yields
    // to it; on another processor it pays that processor's wake from idle.
    const auto& ls = sameProcessorUs["latchd"];
    const auto& fs = sameProcessorUs["flock"];
    std::printf(
        "  waiter on the releaser's processor: LockQuery %.0f%% (p50 %.1f us), flock() %.0f%% "
        "(p50 %.1f us)\n",
        100.0 * ls.size() / l.size(), percentile(ls, 0.5), 100.0 * fs.size() / f.size(),
        percentile(fs, 0.5));
  }
  if (const double flockFloor = percentile(floorUs["flock"], 0.5); flockFloor > 0) {
    std::printf("Floor, the wake-up alone between two C++ processes (%zu each), p50:",
                floorUs["flock"].size());
    for (const char* kind : WakeFloor::kKinds)
      std::printf(" %s %.1f us (%.2fx)", kind, percentile(floorUs[kind], 0.5),
                  percentile(floorUs[kind], 0.5) / flockFloor);
    std::printf("; on the waker's processor %.0f%%\n", floorSameProcessor);
  }
  // The barging bound (MultiLock.h): the holds begun while the writer waits are those of the
  // readers queued before it, one each, and the grants past it, one hold after another within
  // the barge window: 1 + window / hold. In time: the holds it found, the window and one hold,
  // as long as the readers' processes run (which a loaded machine does not promise).
  const double window = NonBlockMultiLock::kBargeWindowNs / 1e3;
  for (const auto& [readers, waits] : writerWaitUs) {
    const auto& holds = writerWaitHolds[readers];
    std::printf(
        "Writer behind %d PHP readers holding %d us each (%zu waits): holds begun while it "
        "waited p50 %.0f, longest %.0f (bound: %d readers queued before it + %.0f past it = "
        "%.0f); in time p50 %.0f us (%.1f holds), longest %.0f us (%.1f holds; bound while the "
        "readers run: the holds it found, %.1f)\n",
        readers, kReaderHoldUs, waits.size(), percentile(holds, 0.5), percentile(holds, 1.0),
        readers, 1.0 + std::floor(window / kReaderHoldUs),
        readers + 1.0 + std::floor(window / kReaderHoldUs), percentile(waits, 0.5),
        percentile(waits, 0.5) / kReaderHoldUs, percentile(waits, 1.0),
        percentile(waits, 1.0) / kReaderHoldUs, 1.0 + (window + kReaderHoldUs) / kReaderHoldUs);
  }
  for (const auto& [key, kinds] : fairShare) {
    const double l = median(kinds.at("latchd")), f = median(kinds.at("flock"));
    std::printf(
        "Fairness, %s, windows of %d ms (median of %zu rounds): slowest process %.2f of "
        "a fair share with LockQuery (target >= 0.5), %.2f with flock()\n",
        key.c_str(), kWindowMs, kinds.at("latchd").size(), l, f);
  }
  for (const auto& [processes, kinds] : detectorGrants) {
    const double on = median(kinds.at("on")), off = median(kinds.at("off"));
    std::printf(
        "Deadlock detector, %d processes on one name holding %d us (median of %zu windows): "
        "%.0f grants/s off, %.0f on; off/on = %.2f (target <= 1.5)\n",
        processes, kDetectorHoldUs, kinds.at("on").size(), off, on, off / std::max(1.0, on));
  }
  for (const auto& [key, kinds] : contendedNs) {
    const double l = median(kinds.at("latchd")), f = median(kinds.at("flock"));
    const bool one = key.find("one") != std::string::npos;
    const int processes = std::atoi(key.c_str());
    const char* target = processes == 1   ? ""
                         : !one           ? " (target <= 1)"
                         : processes == 8 ? " (target <= 2)"
                                          : " (target <= 3)";
    std::printf(
        "Contention, %s processes (median of %zu rounds): LockQuery %.0f ns per lock+unlock, "
        "flock() %.0f ns; ratio %.2f%s\n",
        key.c_str(), kinds.at("latchd").size(), l, f, l / std::max(1.0, f), target);
  }
  return 0;
}
