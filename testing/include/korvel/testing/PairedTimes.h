// The times of the things a benchmark times side by side, kept per repetition so that each
// repetition's times stay paired: both sides of one repetition ran in the same moment of a shared
// machine. At the end the program prints, for each pair of names, the median of the repetitions'
// ratios with their spread (least and greatest). (For benchmarks over Google Benchmark's own
// repetitions, see RatioReporter.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

// The median, least and greatest of a set of ratios; all 0 when the set is empty.
struct RatioSpread {
  double median = 0;
  double least = 0;
  double greatest = 0;
  std::size_t count = 0;
};

inline RatioSpread spreadOf(std::vector<double> ratios) {
  RatioSpread s;
  if (ratios.empty()) return s;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  s.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  s.least = ratios.front();
  s.greatest = ratios.back();
  s.count = n;
  return s;
}

// The ratios a[i] / b[i] of two series of paired samples (as far as both go, skipping pairs with
// a time not above 0), as their median and spread.
inline RatioSpread pairedRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] > 0 && b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return spreadOf(std::move(ratios));
}

// Prints "ratio <label> <median> (<least>-<greatest>, median of <n> pairs)".
inline void printRatio(const std::string& label, const RatioSpread& s, int width = 0) {
  std::printf("ratio %-*s %.2f (%.2f-%.2f, median of %zu pairs)\n", width, label.c_str(), s.median,
              s.least, s.greatest, s.count);
}

class PairedTimes {
 public:
  // Adds one repetition's time of `name`; the n-th time of each name make one pair.
  void keep(const std::string& name, double time) { times_[name].push_back(time); }

  // The times kept of `name`, in the order kept.
  std::vector<double> of(const std::string& name) const {
    const auto x = times_.find(name);
    return x == times_.end() ? std::vector<double>() : x->second;
  }

  RatioSpread ratio(const std::string& a, const std::string& b) const {
    const auto x = times_.find(a), y = times_.find(b);
    if (x == times_.end() || y == times_.end()) return {};
    return pairedRatios(x->second, y->second);
  }

  // Prints "ratio <a>/<b>: <median> (<spread>)" for each pair, one a line, the values aligned;
  // nothing for a pair without a sample of both.
  void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::size_t width = 0;
    for (const auto& [a, b] : pairs) width = std::max(width, a.size() + b.size() + 2);
    for (const auto& [a, b] : pairs) {
      const RatioSpread s = ratio(a, b);
      if (s.count > 0) printRatio(a + "/" + b + ":", s, static_cast<int>(width));
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace korvel::testing
