// Console reporter of the benchmark programs that also keeps, for each run name, the CPU time
// and wall-clock time per iteration of every repetition, from which a program prints its ratios
// against its reference: the repetitions of two runs are paired in order (run with
// --benchmark_repetitions, ideally with --benchmark_enable_random_interleaving, so that the
// n-th repetitions of both ran close together) and the median of their ratios is reported.
#pragma once

#include "korvel/testing/PairedTimes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.str();
      samples[name].push_back(run.GetAdjustedCPUTime());
      times[name] = spreadOf(samples[name]).median;
      realSamples[name].push_back(run.GetAdjustedRealTime());
      realTimes[name] = spreadOf(realSamples[name]).median;
    }
  }

  // The median of the paired ratios a/b over the repetitions; count 0 when either is missing.
  RatioSpread ratio(const std::string& a, const std::string& b) const {
    return paired(samples, a, b);
  }
  // The same over the wall-clock times: for work another process does while the caller waits.
  RatioSpread realRatio(const std::string& a, const std::string& b) const {
    return paired(realSamples, a, b);
  }

  // CPU time per iteration of every repetition, by run name, in the order they ran.
  std::map<std::string, std::vector<double>> samples;
  // The median of them, by run name.
  std::map<std::string, double> times;
  // Wall-clock time per iteration of every repetition, and their median, by run name.
  std::map<std::string, std::vector<double>> realSamples;
  std::map<std::string, double> realTimes;

 private:
  static RatioSpread paired(const std::map<std::string, std::vector<double>>& from,
                            const std::string& a, const std::string& b) {
    const auto x = from.find(a), y = from.find(b);
    if (x == from.end() || y == from.end()) return {};
    return pairedRatios(x->second, y->second);
  }
};

}  // namespace korvel::testing
