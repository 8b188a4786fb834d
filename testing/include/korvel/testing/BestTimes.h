// The best (least) time of each thing a benchmark times side by side, over its repetitions: on
// a shared machine the least disturbed one. At the end the program prints their ratios. (For
// ratios between whole benchmark runs, see RatioReporter.)
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

class BestTimes {
 public:
  // Keeps `time` for `name` when none is kept yet or it is less than the one kept.
  void keep(const std::string& name, double time) {
    const auto known = times_.find(name);
    if (known == times_.end() || time < known->second) times_[name] = time;
  }

  // Prints "ratio <a>/<b>: <best a / best b>" for each pair, one a line, the values aligned;
  // nothing unless every time named was kept and is above 0.
  void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::size_t width = 0;
    for (const auto& [a, b] : pairs) {
      if (time(a) <= 0 || time(b) <= 0) return;
      width = std::max(width, a.size() + b.size() + 2);
    }
    for (const auto& [a, b] : pairs) {
      const std::string label = a + "/" + b + ":";
      std::printf("ratio %-*s %.2f\n", static_cast<int>(width), label.c_str(), time(a) / time(b));
    }
  }

 private:
  double time(const std::string& name) const {
    const auto known = times_.find(name);
    return known == times_.end() ? 0 : known->second;
  }

  std::map<std::string, double> times_;
};

}  // namespace korvel::testing
