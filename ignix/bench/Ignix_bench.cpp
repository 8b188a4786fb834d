// One start of the PHP engine through the launcher, `ignix -n -r ''` with the PHP 8.2 CLI as the
// engine, beside the same start of the CLI directly, `php -n -r ''`. The launcher adds its own
// start, one panel-service round trip, the command resolution and one more process start; the
// figure that matters is the difference, in milliseconds per start.
//
// The sides are paired start by start: each round starts the engine once per side, one start
// right after the other (in an order drawn anew each round, so that no side always comes first or
// always follows the same other side: a start leaves the caches and the scheduler to the next),
// and every difference is taken within one round. A shared machine's load changes over seconds,
// far more slowly than one round, so the differences stay steady where the times themselves
// wander; the figure reported is the median of the rounds' differences, with the 95 % confidence
// range of that median (from the order statistics, no assumption on the distribution) and the
// quartiles. Processor time is the started processes' own (user + system, from the children's
// resource usage, taken around each start), less disturbed by the scheduling delays of a loaded
// machine than the wall clock. The rounds are Google Benchmark's iterations:
// --benchmark_min_time=60 gives some 600 rounds, enough to tell 2 ms from 3 ms.
//
// A third side, the floor, starts the CLI through the least launcher of the same kind
// (floor_launcher: its own process start, the engine's start as its child and the wait, nothing
// else): what it adds is what any launcher that waits for the engine costs on this machine, and
// what the launcher adds over it is its own work. Outside a sanitizer build a fourth side starts
// it through the same floor linked statically, the least a launcher's own start can cost, and a
// fifth starts a static program that ends at once (bare_start), whose own figures are printed:
// one bare process start. The floor is that start, the spawn and the wait, and the engine's start
// as a grandchild: a launcher that has just started looks busy to the scheduler, so the engine it
// starts is mostly placed on another, idle processor, with cold caches, where the engine started
// directly runs on its parent's processor.
// --compare_ignix=<program> adds one more side, another build of the launcher (another
// branch's), run in the same rounds.
#include "korvel/process/Process.h"
#include "korvel/testing/PairedTimes.h"
#include "korvel/testing/PanelEnvironment.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::process::Process;
using korvel::process::SpawnOptions;

struct Side {
  std::string name;
  SpawnOptions start;
  std::vector<double> wallMs;  // one per round
  std::vector<double> cpuMs;
};

std::vector<Side> gSides;

Side makeSide(const std::string& name, const std::vector<std::string>& command, int null) {
  Side side;
  side.name = name;
  side.start.program = command.front();
  side.start.argv = command;
  for (const char* argument : {"-n", "-r", ""}) side.start.argv.push_back(argument);
  side.start.environment = korvel::process::currentEnvironment();
  side.start.descriptors = {{0, null}, {1, null}, {2, 2}};
  return side;
}

double childCpuMs() {
  struct rusage r {};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// One start of one side, waited for; false when the engine did not end with 0.
bool startOnce(Side& side) {
  const double cpuBefore = childCpuMs();
  const auto before = std::chrono::steady_clock::now();
  const int code = Process::spawn(side.start).wait().shellCode();
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - before;
  side.wallMs.push_back(wall.count());
  side.cpuMs.push_back(childCpuMs() - cpuBefore);
  return code == 0;
}

void Rounds(benchmark::State& state) {
  // The same order sequence in every run of the program.
  static std::mt19937 shuffler(82);
  std::vector<std::size_t> order(gSides.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t i : order) {
      if (!startOnce(gSides[i])) {
        state.SkipWithError((gSides[i].name + " did not end with exit code 0").c_str());
        return;
      }
    }
  }
  state.counters["starts_per_round"] = static_cast<double>(gSides.size());
}
BENCHMARK(Rounds)->UseRealTime()->Unit(benchmark::kMillisecond);

// The median of a sample with the 95 % confidence range of that median and the quartiles.
struct Summary {
  double median = 0, low = 0, high = 0, q1 = 0, q3 = 0;
  std::size_t count = 0;
};

Summary summarize(std::vector<double> v) {
  Summary s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const auto at = [&](double rank) {
    const double r = std::clamp(rank, 0.0, static_cast<double>(n - 1));
    return v[static_cast<std::size_t>(r)];
  };
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  // Ranks n/2 -+ 1.96 sqrt(n)/2: the binomial range that holds the median 95 % of the time.
  const double half = 0.98 * std::sqrt(static_cast<double>(n));
  s.low = at(std::floor(n / 2.0 - half));
  s.high = at(std::ceil(n / 2.0 + half) - 1);
  s.q1 = at(std::round((n - 1) * 0.25));
  s.q3 = at(std::round((n - 1) * 0.75));
  return s;
}

std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d.push_back(a[i] - b[i]);
  return d;
}

const Side* sideNamed(const std::string& name) {
  for (const Side& side : gSides) {
    if (side.name == name) return &side;
  }
  return nullptr;
}

// "<label> wall <median> ms (95 %: low-high; quartiles q1-q3), processor <...>".
void printFigures(const char* label, const Summary& wall, const Summary& cpu) {
  std::printf(
      "  %-22s wall %6.3f ms (95%%: %.3f-%.3f; quartiles %.3f-%.3f), processor %6.3f ms "
      "(95%%: %.3f-%.3f; quartiles %.3f-%.3f)\n",
      label, wall.median, wall.low, wall.high, wall.q1, wall.q3, cpu.median, cpu.low, cpu.high,
      cpu.q1, cpu.q3);
}

// What one side adds over another, from the rounds' differences.
Summary printAdded(const char* label, const Side& over, const Side& base) {
  const Summary wall = summarize(differences(over.wallMs, base.wallMs));
  printFigures(label, wall, summarize(differences(over.cpuMs, base.cpuMs)));
  return wall;
}

// One side's own starts.
void printOwn(const char* label, const Side& side) {
  printFigures(label, summarize(side.wallMs), summarize(side.cpuMs));
}

}  // namespace

int main(int argc, char** argv) {
  // Our own option, taken out before Google Benchmark reads the rest.
  std::string compared;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--compare_ignix=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      compared = argv[i] + std::strlen(prefix);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  bool listening = false;
  {
    korvel::testing::PanelEnvironment panel("ignix-bench");
    const fs::path root = panel.dir() / "root";
    fs::create_directories(root / "admin" / "engine");
    fs::create_symlink(IGNIX_BENCH_PHP, root / "admin" / "engine" / "php");
    panel.writeServiceConfig("setting PRODUCT_ROOT_D=" + root.string() + "\n");
    // As on an installed panel, the configuration holds the product root too, so the launcher
    // sets up its crash reports (their folder under the root) and prunes them when it ends.
    panel.setString("PRODUCT_ROOT_D", root.string());
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    gSides.push_back(makeSide("Php_Direct", {IGNIX_BENCH_PHP}, null));
    gSides.push_back(makeSide("Ignix_Php", {IGNIX_PROGRAM}, null));
    gSides.push_back(makeSide("Floor_Php", {IGNIX_FLOOR_LAUNCHER, IGNIX_BENCH_PHP}, null));
#ifdef IGNIX_STATIC_FLOOR_LAUNCHER
    gSides.push_back(
        makeSide("Static_Floor_Php", {IGNIX_STATIC_FLOOR_LAUNCHER, IGNIX_BENCH_PHP}, null));
#endif
#ifdef IGNIX_BARE_START
    gSides.push_back(makeSide("Bare_Start", {IGNIX_BARE_START}, null));
#endif
    if (!compared.empty()) gSides.push_back(makeSide("Compared_Ignix_Php", {compared}, null));
    listening = panel.startService();
    if (listening) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(null);
  }
  if (!listening) {
    std::fprintf(stderr, "the panel service did not start\n");
    return 1;
  }

  const Side* direct = sideNamed("Php_Direct");
  const Side* launched = sideNamed("Ignix_Php");
  const Side* floor = sideNamed("Floor_Php");
  const Side* other = sideNamed("Compared_Ignix_Php");
  const std::size_t rounds =
      std::min({direct->wallMs.size(), launched->wallMs.size(), floor->wallMs.size()});
  if (rounds == 0) return 1;

  std::printf("\n%zu rounds, one start of each side per round, in an order drawn each round\n",
              rounds);
  std::printf(
      "per start (medians): php wall %.3f ms, processor %.3f ms; ignix + php wall %.3f ms, "
      "processor %.3f ms\n",
      summarize(direct->wallMs).median, summarize(direct->cpuMs).median,
      summarize(launched->wallMs).median, summarize(launched->cpuMs).median);
  korvel::testing::printRatio("Ignix_Php/Php_Direct:",
                              korvel::testing::pairedRatios(launched->wallMs, direct->wallMs));
  std::printf("added per start, median of the rounds' differences:\n");
  const Summary added = printAdded("ignix over php", *launched, *direct);
  const Summary floorAdded = printAdded("floor over php", *floor, *direct);
  printAdded("ignix over the floor", *launched, *floor);
  const Side* staticFloor = sideNamed("Static_Floor_Php");
  if (staticFloor != nullptr) printAdded("static floor over php", *staticFloor, *direct);
  const Side* bare = sideNamed("Bare_Start");
  if (bare != nullptr) printOwn("a bare start, its own", *bare);
  if (other != nullptr) {
    printAdded("compared over php", *other, *direct);
    printAdded("ignix over compared", *launched, *other);
  }
  std::printf(
      "added by the launcher: %.3f ms per start (target <= 2 ms: %s); the floor, what any "
      "launcher that starts the engine as its child and waits adds here: %.3f ms\n",
      added.median, added.median <= 2 ? "met" : "NOT met", floorAdded.median);
  return 0;
}
