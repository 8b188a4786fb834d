// Console reporter of the benchmark programs that also keeps, for each run name, the best CPU
// time per iteration, from which a program prints its ratios against its reference. On a shared
// machine the best of several repetitions (--benchmark_repetitions, ideally with
// --benchmark_enable_random_interleaving) is the least disturbed.
#pragma once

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
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      const double time = run.GetAdjustedCPUTime();
      const auto known = times.find(name);
      if (known == times.end() || time < known->second) times[name] = time;
    }
  }

  // Best CPU time per iteration of each run, by run name.
  std::map<std::string, double> times;
};

}  // namespace korvel::testing
