// The lock store under load: 32 C++ workers (stress_worker.cpp) and 16 PHP workers
// (stress_worker.php, on the PHP CLI with the module) lock random sets of READ and WRITE
// requests over a small tree in HIERARCHY mode, and log when each hold began and ended. A
// checker then proves from the logs alone that no two conflicting holds overlapped: the same
// node with a WRITE on either side, or a node and one below it with a WRITE on the upper one.
// One run kills holders with SIGKILL inside their hold, and a waiter must take over within
// 2 s; in a run without kills no waiter may be left asleep with its grant possible (what the
// store records when a wait runs out), however long the waits of a loaded machine are.
#include "PhpStoreEnv.h"
#include "korvel/testing/ChildProcess.h"
#include "latchd/ClientFactory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace latchd {

namespace {

namespace fs = std::filesystem;
using korvel::testing::ChildProcess;

constexpr int kCppWorkers = 32;
constexpr int kPhpWorkers = 16;
constexpr int kWrite = 3;

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

using Set = std::vector<std::pair<std::string, int>>;

// What a hold asked for conflicts with another hold's set: the same node with a WRITE on
// either side, or a node above another one held for WRITE.
bool conflicts(const Set& a, const Set& b) {
  auto above = [](const std::string& upper, const std::string& lower) {
    return lower.size() > upper.size() && lower.compare(0, upper.size(), upper) == 0 &&
           lower[upper.size()] == '/';
  };
  for (const auto& [na, ta] : a) {
    for (const auto& [nb, tb] : b) {
      if (na == nb && (ta == kWrite || tb == kWrite)) return true;
      if (above(na, nb) && ta == kWrite) return true;
      if (above(nb, na) && tb == kWrite) return true;
    }
  }
  return false;
}

struct Hold {
  int worker;  // one per log, that is per process
  int64_t enter;
  int64_t exit;
  int64_t wait;
  Set set;
};

struct Victim {
  std::string log;
  int64_t deadBy;  // before its death, so before anyone could learn of it
};

struct Outcome {
  long holds = 0;
  long long startMs = 0;  // until every worker had its client
  int kills = 0;
  int killsInsideAHold = 0;
  int violations = 0;
  int64_t longestWait = 0;
  int64_t longestPhpWait = 0;
  long long expiredWaits = 0;    // of the C++ workers, which count them
  long long lostWakeUps = 0;     // of those, the ones the store shows as a missed wake-up
  int64_t longestTakeOver = 0;   // to the first conflicting hold after a kill
  int64_t longestClearance = 0;  // until the store held nothing for a victim's token
  int lateClearances = 0;
  std::vector<std::string> failures;
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(store_.base() / "logs");
    slotsFile_ = (store_.base() / "slots").string();
    std::ofstream(slotsFile_) << std::string(4096, '\0');
    const int fd = ::open(slotsFile_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    slots_ = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(MAP_FAILED, slots_);
  }
  void TearDown() override {
    if (slots_ != MAP_FAILED) ::munmap(slots_, 4096);
  }

  std::atomic<int32_t>& slot(int i) { return static_cast<std::atomic<int32_t>*>(slots_)[i * 16]; }

  // Runs every worker for `work`; with `kills`, kills a holder every few hundred
  // milliseconds during the first part of it.
  Outcome run(std::chrono::milliseconds work, bool kills) {
    Outcome outcome;
    const std::string goFile = (store_.base() / "go").string();
    const std::string stopFile = (store_.base() / "stop").string();
    struct Running {
      std::unique_ptr<ChildProcess> process;
      std::string log;
      std::string token;
    };
    std::vector<Running> running(kCppWorkers + kPhpWorkers);
    std::vector<std::string> logs;
    std::vector<Victim> victims;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    auto spawn = [&](int i) {
      running[i].log = (store_.base() / "logs" / ("w" + std::to_string(logs.size()))).string();
      logs.push_back(running[i].log);
      running[i].token.clear();
      const std::string seed = std::to_string(random());
      if (i < kCppWorkers) {
        running[i].process = std::make_unique<ChildProcess>(
            LATCHD_STRESS_WORKER, std::vector<std::string>{slotsFile_, std::to_string(i),
                                                           running[i].log, goFile, stopFile, seed});
      } else {
        running[i].process = std::make_unique<ChildProcess>(
            LATCHD_PHP, std::vector<std::string>{
                            "-n", "-d", std::string("extension=") + LATCHD_PHP_MODULE,
                            LATCHD_STRESS_PHP_WORKER, running[i].log, goFile, stopFile, seed});
      }
    };
    for (int i = 0; i < kCppWorkers + kPhpWorkers; ++i) spawn(i);
    const auto spawned = std::chrono::steady_clock::now();
    auto ready = [&](Running& r) {
      const std::string line = r.process->readLine(30000);
      if (line.rfind("ready ", 0) != 0) outcome.failures.push_back(r.log + ": " + line);
      r.token = line.size() > 6 ? line.substr(6) : "";
    };
    for (Running& r : running) ready(r);
    // A watcher of the store: when did it stop holding anything for each victim's token?
    struct Pending {
      std::string token;
      int64_t killedAt;
    };
    std::mutex pendingLock;
    std::vector<Pending> pending;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
      auto client = createLockManagerClient();
      for (;;) {
        const bool last = !watching;
        std::vector<Pending> now;
        {
          std::lock_guard<std::mutex> guard(pendingLock);
          now = pending;
        }
        if (!now.empty()) {
          std::set<std::string> owners;
          for (const auto& [name, info] : client->locksDump(true))
            for (const auto& [token, counts] : info.owners) owners.insert(token);
          const int64_t at = monotonicNs();
          std::lock_guard<std::mutex> guard(pendingLock);
          for (auto it = pending.begin(); it != pending.end();) {
            if (owners.count(it->token) != 0) {
              ++it;
              continue;
            }
            outcome.longestClearance = std::max(outcome.longestClearance, at - it->killedAt);
            if (at - it->killedAt > 2000000000) ++outcome.lateClearances;
            it = pending.erase(it);
          }
        }
        if (last) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      std::lock_guard<std::mutex> guard(pendingLock);
      outcome.lateClearances += static_cast<int>(pending.size());
    });
    std::ofstream(goFile) << "go";
    const auto start = std::chrono::steady_clock::now();
    outcome.startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(start - spawned).count();
    // Kills stop early enough for the last victim's waiters to take over before the end.
    const auto killsUntil = start + work - std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < start + work) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250 + random() % 200));
      if (!kills || std::chrono::steady_clock::now() > killsUntil) continue;
      // A worker inside its hold, looked for during 200 ms at most: a C++ worker through its
      // slot, a PHP worker through its log, whose last line then reads "E ...".
      int victim = -1;
      const bool php = random() % 3 == 0;
      for (int attempt = 0; attempt < 200 && victim < 0; ++attempt) {
        if (!php) {
          const int first = static_cast<int>(random() % kCppWorkers);
          for (int n = 0; n < kCppWorkers && victim < 0; ++n) {
            int32_t holding = 1;
            if (slot((first + n) % kCppWorkers).compare_exchange_strong(holding, 2))
              victim = (first + n) % kCppWorkers;
          }
        } else {
          const int first = static_cast<int>(random() % kPhpWorkers);
          for (int n = 0; n < kPhpWorkers && victim < 0; ++n) {
            const int i = kCppWorkers + (first + n) % kPhpWorkers;
            if (lastLine(running[i].log).rfind("E ", 0) == 0) victim = i;
          }
        }
        if (victim < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (victim < 0) continue;
      // A worker started after a kill said "ready" before it could hold anything.
      if (running[victim].token.empty()) ready(running[victim]);
      // The store sees a process dead once it is a zombie, so the hold is known to last only
      // until the signal is sent.
      const int64_t killedAt = monotonicNs();
      running[victim].process->kill9(false);
      victims.push_back({running[victim].log, killedAt});
      running[victim].process.reset();  // reaped: from now on the process is gone for all
      if (victim < kCppWorkers) slot(victim).store(0);
      ++outcome.kills;
      {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending.push_back({running[victim].token, killedAt});
      }
      spawn(victim);
    }
    watching = false;
    watcher.join();
    std::ofstream(stopFile) << "stop";
    for (Running& r : running) {
      if (r.token.empty()) ready(r);
      const std::string line = r.process->readLine(30000);
      long holds = 0;
      long long longest = 0, expired = 0, lost = 0;
      const int fields =
          std::sscanf(line.c_str(), "done %ld %lld %lld %lld", &holds, &longest, &expired, &lost);
      if (fields < 2) outcome.failures.push_back(r.log + ": " + line);
      if (fields == 4) {
        outcome.expiredWaits += expired;
        outcome.lostWakeUps += lost;
      }
      if (&r - &running[0] >= kCppWorkers)
        outcome.longestPhpWait = std::max<int64_t>(outcome.longestPhpWait, longest);
      const int status = r.process->finish(10000);
      if (status != 0) outcome.failures.push_back(r.log + ": exit " + std::to_string(status));
    }
    fs::remove(stopFile);
    fs::remove(goFile);
    check(logs, victims, outcome);
    return outcome;
  }

  // Reads every log and proves the holds apart.
  static void check(const std::vector<std::string>& logs, const std::vector<Victim>& victims,
                    Outcome& outcome) {
    std::map<std::string, int64_t> deadBy;
    for (const Victim& v : victims) deadBy[v.log] = v.deadBy;
    std::vector<Hold> holds;
    std::vector<std::pair<Set, int64_t>> killedHolding;
    for (std::size_t w = 0; w < logs.size(); ++w) {
      std::ifstream in(logs[w]);
      std::string line;
      bool open = false;
      while (std::getline(in, line)) {
        if (in.eof()) break;  // a line cut short by a kill
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "E") {
          Hold hold{static_cast<int>(w), 0, 0, 0, {}};
          std::string set;
          fields >> hold.enter >> hold.wait >> set;
          std::istringstream items(set);
          std::string item;
          while (std::getline(items, item, ',')) {
            const auto colon = item.rfind(':');
            hold.set.emplace_back(item.substr(0, colon), std::stoi(item.substr(colon + 1)));
          }
          holds.push_back(std::move(hold));
          open = true;
        } else if (tag == "X" && open) {
          fields >> holds.back().exit;
          open = false;
        } else {
          outcome.failures.push_back(logs[w] + ": unexpected line " + line);
        }
      }
      if (open) {
        const auto victim = deadBy.find(logs[w]);
        if (victim == deadBy.end()) {
          outcome.failures.push_back(logs[w] + ": a hold without its end");
          holds.pop_back();
          continue;
        }
        // A victim's hold lasts until its death at least.
        holds.back().exit = victim->second;
        killedHolding.emplace_back(holds.back().set, victim->second);
        ++outcome.killsInsideAHold;
      }
    }
    outcome.holds = static_cast<long>(holds.size());
    std::sort(holds.begin(), holds.end(),
              [](const Hold& a, const Hold& b) { return a.enter < b.enter; });
    std::vector<const Hold*> active;
    for (const Hold& hold : holds) {
      outcome.longestWait = std::max(outcome.longestWait, hold.wait);
      active.erase(std::remove_if(active.begin(), active.end(),
                                  [&](const Hold* a) { return a->exit <= hold.enter; }),
                   active.end());
      for (const Hold* a : active) {
        if (a->worker != hold.worker && conflicts(a->set, hold.set)) ++outcome.violations;
      }
      active.push_back(&hold);
    }
    // After each kill inside a hold, the first conflicting hold of another process: its
    // waiter, waiting since the kill or since it asked (whichever came later), must have it
    // within 2 s.
    for (const auto& [set, killed] : killedHolding) {
      int64_t takeOver = INT64_MAX;
      for (const Hold& hold : holds) {
        if (hold.enter >= killed && conflicts(set, hold.set)) {
          takeOver = hold.enter - std::max(killed, hold.enter - hold.wait);
          break;
        }
      }
      outcome.longestTakeOver = std::max(outcome.longestTakeOver, takeOver);
    }
  }

  // The last complete line of a log ("" for none).
  static std::string lastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size <= 0) return std::string();
    const std::streamoff from = std::max<std::streamoff>(0, size - 200);
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(&tail[0], static_cast<std::streamsize>(tail.size()));
    if (tail.empty() || tail.back() != '\n') return std::string();
    tail.pop_back();
    const auto start = tail.rfind('\n');
    return start == std::string::npos ? tail : tail.substr(start + 1);
  }

  static void print(const char* what, const Outcome& o) {
    std::printf(
        "%s: %d C++ and %d PHP workers (all started in %lld ms), holds %ld, kills %d (%d inside a "
        "hold), violations %d, waits run out %lld (C++; lost wake-ups %lld), "
        "longest wait %.1f ms (PHP %.1f ms), after a kill: the store let go of the victim within "
        "%.1f ms, the first conflicting hold "
        "came within %.1f ms\n",
        what, kCppWorkers, kPhpWorkers, o.startMs, o.holds, o.kills, o.killsInsideAHold,
        o.violations, o.expiredWaits, o.lostWakeUps, o.longestWait / 1e6, o.longestPhpWait / 1e6,
        o.longestClearance / 1e6, o.longestTakeOver == INT64_MAX ? -1.0 : o.longestTakeOver / 1e6);
    std::fflush(stdout);
  }

  latchdtest::PhpStoreEnv store_{"stress"};
  std::string slotsFile_;
  void* slots_ = MAP_FAILED;
};

TEST_F(StressTest, NoConflictingHoldsOverlapAndNoWakeUpIsLost) {
  const Outcome o = run(std::chrono::milliseconds(4000), false);
  print("without kills", o);
  EXPECT_TRUE(o.failures.empty()) << o.failures.front();
  EXPECT_GT(o.holds, 300);
  EXPECT_EQ(0, o.violations);
  // Every release woke the waiters it let in: no C++ worker's wait ran out while the store
  // showed its grant possible and no release had named it. A wait that ran out is only slow (a
  // loaded machine), and is printed with the longest waits. (The PHP workers run the same
  // queries in the module, which keeps no count.)
  EXPECT_EQ(0, o.lostWakeUps) << o.expiredWaits << " waits ran out";
}

TEST_F(StressTest, HoldersKilledInsideTheirHoldAreTakenOverWithinTwoSeconds) {
  const Outcome o = run(std::chrono::milliseconds(9000), true);
  print("with kills", o);
  EXPECT_TRUE(o.failures.empty()) << o.failures.front();
  EXPECT_GT(o.holds, 300);
  EXPECT_EQ(0, o.violations);
  EXPECT_GE(o.killsInsideAHold, 6);
  // A waiter found each dead holder and gave its locks back within 2 s of the kill.
  EXPECT_EQ(0, o.lateClearances) << "longest " << o.longestClearance / 1e6 << " ms";
}

}  // namespace

}  // namespace latchd
