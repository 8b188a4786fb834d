// One start of the PHP engine through the launcher, `ignix -n -r ''` with the PHP 8.2 CLI as the
// engine, beside the same start of the CLI directly, `php -n -r ''`. The launcher adds its own
// start, one panel-service round trip, the command resolution and one more process start; the
// figure that matters is the difference, in milliseconds per start (wall clock), taken per
// repetition (run with --benchmark_repetitions and --benchmark_enable_random_interleaving, so
// that the n-th repetitions of the sides run close together) and reported as the median of the
// repetitions' differences and ratios. A third side, the floor, starts the CLI through the least
// launcher of the same kind (floor_launcher: its own process start, the engine's start as its
// child and the wait, nothing else): what it adds is what any launcher that waits for the engine
// costs on this machine, and what the launcher adds over it is its own work.
#include "korvel/process/Process.h"
#include "korvel/testing/PairedTimes.h"
#include "korvel/testing/PanelEnvironment.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::process::Process;
using korvel::process::SpawnOptions;

int gNull = -1;

void runOnce(benchmark::State& state, const std::vector<std::string>& command) {
  SpawnOptions o;
  o.program = command.front();
  o.argv = command;
  for (const char* argument : {"-n", "-r", ""}) o.argv.push_back(argument);
  o.environment = korvel::process::currentEnvironment();
  o.descriptors = {{0, gNull}, {1, gNull}, {2, 2}};
  const int code = Process::spawn(o).wait().shellCode();
  if (code != 0) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
}

double childCpuMs() {
  struct rusage r {};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
         (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The counter "child_cpu_ms": the processor time of the started processes per start, less
// disturbed by a loaded machine's scheduling delays than the wall clock.
void runAll(benchmark::State& state, const std::vector<std::string>& command) {
  const double before = childCpuMs();
  for (auto _ : state) runOnce(state, command);
  const double perStart = (childCpuMs() - before) / static_cast<double>(state.iterations());
  state.counters["child_cpu_ms"] = perStart;
}

void Php_Direct(benchmark::State& state) { runAll(state, {IGNIX_BENCH_PHP}); }
void Ignix_Php(benchmark::State& state) { runAll(state, {IGNIX_PROGRAM}); }
void Floor_Php(benchmark::State& state) { runAll(state, {IGNIX_FLOOR_LAUNCHER, IGNIX_BENCH_PHP}); }
BENCHMARK(Php_Direct)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ignix_Php)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_Php)->UseRealTime()->Unit(benchmark::kMillisecond);

class RealTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::string base = name.substr(0, name.find('/'));
      // Milliseconds, whatever the unit printed.
      const double t = run.GetAdjustedRealTime() *
                       benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                       benchmark::GetTimeUnitMultiplier(run.time_unit);
      times[base].push_back(t);
      const auto cpu = run.counters.find("child_cpu_ms");
      if (cpu != run.counters.end()) cpuMs[base].push_back(cpu->second.value);
    }
  }
  // Per repetition, by benchmark: wall-clock and processor time per start, in milliseconds.
  std::map<std::string, std::vector<double>> times, cpuMs;
};

// The median (and spread) of the paired differences a[i] - b[i].
korvel::testing::RatioSpread pairedDifferences(const std::vector<double>& a,
                                               const std::vector<double>& b) {
  std::vector<double> d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d.push_back(a[i] - b[i]);
  return korvel::testing::spreadOf(d);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  RealTimeReporter reporter;
  bool listening = false;
  {
    korvel::testing::PanelEnvironment panel("ignix-bench");
    const fs::path root = panel.dir() / "root";
    fs::create_directories(root / "admin" / "engine");
    fs::create_symlink(IGNIX_BENCH_PHP, root / "admin" / "engine" / "php");
    panel.writeServiceConfig("setting PRODUCT_ROOT_D=" + root.string() + "\n");
    gNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    listening = panel.startService();
    if (listening) benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ::close(gNull);
  }
  if (!listening) {
    std::fprintf(stderr, "the panel service did not start\n");
    return 1;
  }

  const auto direct = reporter.times.find("Php_Direct");
  const auto launched = reporter.times.find("Ignix_Php");
  if (direct == reporter.times.end() || launched == reporter.times.end()) return 1;
  const korvel::testing::RatioSpread wall = pairedDifferences(launched->second, direct->second);
  std::printf("\nwall-clock time per start: php %.3f ms, ignix + php %.3f ms (medians)\n",
              korvel::testing::spreadOf(direct->second).median,
              korvel::testing::spreadOf(launched->second).median);
  korvel::testing::printRatio("Ignix_Php/Php_Direct:",
                              korvel::testing::pairedRatios(launched->second, direct->second));
  std::printf(
      "added by the launcher: %.3f ms per start (%.3f-%.3f, median of %zu pairs; "
      "target <= 2 ms: %s)\n",
      wall.median, wall.least, wall.greatest, wall.count, wall.median <= 2 ? "met" : "NOT met");
  auto& cpuMs = reporter.cpuMs;
  if (cpuMs.count("Php_Direct") && cpuMs.count("Ignix_Php")) {
    const korvel::testing::RatioSpread cpu =
        pairedDifferences(cpuMs["Ignix_Php"], cpuMs["Php_Direct"]);
    std::printf(
        "processor time per start: php %.3f ms, ignix + php %.3f ms, added %.3f ms "
        "(%.3f-%.3f, median of %zu pairs; target <= 2 ms: %s)\n",
        korvel::testing::spreadOf(cpuMs["Php_Direct"]).median,
        korvel::testing::spreadOf(cpuMs["Ignix_Php"]).median, cpu.median, cpu.least, cpu.greatest,
        cpu.count, cpu.median <= 2 ? "met" : "NOT met");
  }
  // The floor: what a launcher that only starts the engine and waits adds, and what the
  // launcher adds over that.
  const auto floor = reporter.times.find("Floor_Php");
  if (floor != reporter.times.end()) {
    const korvel::testing::RatioSpread floorWall = pairedDifferences(floor->second, direct->second);
    const korvel::testing::RatioSpread ownWall = pairedDifferences(launched->second, floor->second);
    std::printf(
        "wall-clock time added by the floor launcher %.3f ms (%.3f-%.3f); by ignix over the floor "
        "%.3f ms (%.3f-%.3f)\n",
        floorWall.median, floorWall.least, floorWall.greatest, ownWall.median, ownWall.least,
        ownWall.greatest);
    if (cpuMs.count("Floor_Php") && cpuMs.count("Php_Direct") && cpuMs.count("Ignix_Php")) {
      const korvel::testing::RatioSpread floorCpu =
          pairedDifferences(cpuMs["Floor_Php"], cpuMs["Php_Direct"]);
      const korvel::testing::RatioSpread ownCpu =
          pairedDifferences(cpuMs["Ignix_Php"], cpuMs["Floor_Php"]);
      std::printf(
          "processor time added by the floor launcher %.3f ms (%.3f-%.3f); by ignix over the "
          "floor %.3f ms (%.3f-%.3f)\n",
          floorCpu.median, floorCpu.least, floorCpu.greatest, ownCpu.median, ownCpu.least,
          ownCpu.greatest);
    }
  }
  return 0;
}
