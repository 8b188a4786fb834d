// korvel_str_replace against strtr() (1 MiB subject, 100 pairs) and idn_toascii against intl's
// idn_to_ascii, both in one PHP CLI process with the module (php_bench_worker.php), which times
// its own loops. Each benchmark iteration is one round: a batch of each side of a pair, the
// order turning from round to round; reported per call. Prints, for each pair, the medians and
// the median of the rounds' ratios at the end (target: at most 1.5 each).
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PairedTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Worker {
  std::unique_ptr<korvel::testing::ChildProcess> php;
  bool ready = false;
  bool intl = false;

  Worker() {
    std::vector<std::string> args{"-n", "-d", std::string("extension=") + KORVEL_UTIL_PHP_MODULE};
    if (KORVEL_UTIL_PHP_INTL[0] != '\0') {
      args.push_back("-d");
      args.push_back(std::string("extension=") + KORVEL_UTIL_PHP_INTL);
    }
    args.push_back(KORVEL_UTIL_BENCH_WORKER);
    php = std::make_unique<korvel::testing::ChildProcess>(KORVEL_UTIL_PHP, args);
    ready = php->readLine(60000) == "ready";
    if (ready) intl = ask("intl") == "1";
  }
  ~Worker() { php->finish(10000); }
  std::string ask(const std::string& line) {
    php->writeLine(line);
    return php->readLine(60000);
  }
};

Worker* made = nullptr;
Worker& worker() {
  if (made == nullptr) made = new Worker;
  return *made;
}

// Nanoseconds per call of every round, by kind; the n-th rounds of a pair's two kinds ran
// together.
korvel::testing::PairedTimes perCallNs;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration: one batch of `ours` and one of `reference`, the first of them alternating.
void BM_PhpPair(benchmark::State& state, const char* ours, const char* reference, int batch) {
  Worker& w = worker();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  const bool both = std::string(reference) != "intl_idn" || w.intl;
  bool oursFirst = true;
  for (auto _ : state) {
    double round = 0;
    const char* first = oursFirst || !both ? ours : reference;
    const char* second = first == ours ? reference : ours;
    for (const char* kind : {first, second}) {
      if (!both && kind == reference) continue;
      const std::string answer = w.ask(std::string("run ") + kind + " " + std::to_string(batch));
      const double ns = std::atof(answer.c_str());
      if (ns <= 0) {
        state.SkipWithError(("no timing: " + answer).c_str());
        return;
      }
      perCallNs.keep(kind, ns / batch);
      round += ns / 1e9;
    }
    oursFirst = !oursFirst;
    state.SetIterationTime(round);
  }
}

BENCHMARK_CAPTURE(BM_PhpPair, korvel_str_replace_vs_strtr_1MiB_100_pairs, "str_replace", "strtr", 3)
    ->UseManualTime()
    ->Iterations(15);
BENCHMARK_CAPTURE(BM_PhpPair, idn_toascii_vs_intl_idn_to_ascii, "idn", "intl_idn", 3000)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete made;
  // `a` and `b` are the kinds, `shownA` and `shownB` what they call, `module` what `b` needs.
  const auto print = [](const char* a, const char* shownA, const char* b, const char* shownB,
                        const char* module, double scale, const char* unit) {
    const korvel::testing::RatioSpread r = perCallNs.ratio(a, b);
    const double x = median(perCallNs.of(a)), y = median(perCallNs.of(b));
    if (r.count > 0) {
      std::printf(
          "%s %.0f %s, %s %.0f %s per call: ratio %.2f (%.2f-%.2f, median of %zu pairs; "
          "target <= 1.5)\n",
          shownA, x / scale, unit, shownB, y / scale, unit, r.median, r.least, r.greatest, r.count);
    } else if (x > 0) {
      std::printf("%s %.0f %s per call; %s is not installed, no ratio\n", shownA, x / scale, unit,
                  module);
    }
  };
  print("str_replace", "korvel_str_replace", "strtr", "strtr", "PHP", 1e3, "us");
  print("idn", "idn_toascii", "intl_idn", "idn_to_ascii", "intl", 1, "ns");
  return 0;
}
