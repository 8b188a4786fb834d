// korvel_str_replace against strtr() (1 MiB subject, 100 pairs) and idn_toascii against intl's
// idn_to_ascii, both in one PHP CLI process with the module (php_bench_worker.php), which times
// its own loops; each benchmark iteration is one batch, reported per call. Prints the ratios
// at the end (target: at most 1.5 each).
#include "korvel/testing/ChildProcess.h"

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

std::map<std::string, double> perCallNs;

void BM_Php(benchmark::State& state, const char* kind, int batch) {
  Worker& w = worker();
  if (!w.ready) {
    state.SkipWithError("the PHP process did not start");
    return;
  }
  if (std::string(kind) == "intl_idn" && !w.intl) {
    state.SkipWithError("intl is not loaded");
    return;
  }
  double best = 1e18;
  for (auto _ : state) {
    const std::string answer = w.ask(std::string("run ") + kind + " " + std::to_string(batch));
    const double ns = std::atof(answer.c_str());
    if (ns <= 0) {
      state.SkipWithError(("no timing: " + answer).c_str());
      return;
    }
    state.SetIterationTime(ns / 1e9 / batch);
    best = std::min(best, ns / batch);
  }
  auto& known = perCallNs[kind];
  known = known == 0 ? best : std::min(known, best);
}

BENCHMARK_CAPTURE(BM_Php, korvel_str_replace_1MiB_100_pairs, "str_replace", 3)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, strtr_1MiB_100_pairs, "strtr", 3)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, idn_toascii, "idn", 3000)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Php, intl_idn_to_ascii, "intl_idn", 3000)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete made;
  const double replace = perCallNs["str_replace"], strtr = perCallNs["strtr"];
  const double idn = perCallNs["idn"], intl = perCallNs["intl_idn"];
  if (replace > 0 && strtr > 0) {
    std::printf("korvel_str_replace %.0f us, strtr %.0f us per call: ratio %.2f (target <= 1.5)\n",
                replace / 1e3, strtr / 1e3, replace / strtr);
  }
  if (idn > 0 && intl > 0) {
    std::printf("idn_toascii %.0f ns, idn_to_ascii %.0f ns per call: ratio %.2f (target <= 1.5)\n",
                idn, intl, idn / intl);
  } else if (idn > 0) {
    std::printf("idn_toascii %.0f ns per call; intl is not installed, no ratio\n", idn);
  }
  return 0;
}
