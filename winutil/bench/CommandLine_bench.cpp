// Command lines and paths against the simplest code that does a similar job: quoting against a
// loop that copies each character and escapes quotes, splitting against a split at spaces, and
// normalize against std::filesystem's lexically_normal.
#include "winutil/CommandLine.h"
#include "winutil/VFileName.h"

#include <benchmark/benchmark.h>
#include <korvel/testing/RatioReporter.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace winutil;

// Times quoting, parsing and path normalizing, each beside a plain counterpart that gets the same
// input. One iteration covers a whole list or the whole joined line, so the figures are not per
// argument or per path. After the run, main matches library and reference results by the names in
// its pairs table, which must stay equal to the registered function names.
const std::vector<std::string> kArgs = {
    "/opt/korvel/admin/bin/websrvmng",
    "--reconfigure-vhost",
    "--vhost-name=example.com",
    "--password=s3cr3t",
    "/var/www/vhosts/example.com/httpdocs",
    "some text with spaces",
    "C:\\Program Files\\Korvel\\",
    "say \"hi\"",
    "-v",
    "caf\xC3\xA9",
};

// Joins the quoted arguments with single spaces, so both splitting benchmarks read a line in the
// library's own quoted form.
std::string joined() {
  std::string line;
  for (const std::string& a : kArgs) {
    if (!line.empty()) line += ' ';
    line += quoteCommandLineArgument(a);
  }
  return line;
}

void Library_Quote(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& a : kArgs) {
      std::string q = quoteCommandLineArgument(a);
      benchmark::DoNotOptimize(q);
    }
  }
}

void Naive_Quote(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& a : kArgs) {
      // Adds the outer quotes even where none are needed: the 8 characters of say "hi" become 12,
      // with two backslashes and two outer quotes. Existing backslashes are copied unchanged.
      std::string q = "\"";
      for (const char c : a) {
        if (c == '"') q += '\\';
        q += c;
      }
      q += '"';
      benchmark::DoNotOptimize(q);
    }
  }
}

void Library_Parse(benchmark::State& state) {
  // Built ahead of the loop so that quoting does not count towards the parsing time.
  const std::string line = joined();
  for (auto _ : state) {
    std::vector<std::string> args = parseCommandLine(line);
    benchmark::DoNotOptimize(args);
  }
}

void Naive_SplitAtSpaces(benchmark::State& state) {
  const std::string line = joined();
  for (auto _ : state) {
    std::vector<std::string> args;
    std::size_t start = 0;
    // The last piece has no space after it, so end becomes line.size() and start moves one past
    // it, which stops the loop. For "a b", start goes 0, 2, 4.
    while (start <= line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      // Adjacent spaces give end == start, and no empty argument is stored. Quotes have no meaning
      // here, so quoted text is cut at its inner spaces too.
      if (end > start) args.emplace_back(line, start, end - start);
      start = end + 1;
    }
    benchmark::DoNotOptimize(args);
  }
}

// The second path has nothing to collapse and shows the cost of an already normal one; the others
// mix dot segments, parent segments and repeated slashes.
const std::vector<std::string> kPaths = {
    "/var/www/vhosts/example.com/httpdocs/./wp-content/../index.php",
    "/opt/korvel/admin/logs/korvellog_util20240229.log",
    "relative/dir/../../other/./file.txt",
    "/srv//a///b/c/../../d/",
    "C:/Program Files/Korvel/admin/bin/../php/php.exe",
};

void Library_Normalize(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : kPaths) {
      std::string n = VFileName::normalize(p);
      benchmark::DoNotOptimize(n);
    }
  }
}

void Std_LexicallyNormal(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : kPaths) {
      // The time includes building a path and copying the result to a string; lexically_normal
      // itself works on the text alone and does not touch the disk.
      std::string n = std::filesystem::path(p).lexically_normal().string();
      benchmark::DoNotOptimize(n);
    }
  }
}

BENCHMARK(Library_Quote);
BENCHMARK(Naive_Quote);
BENCHMARK(Library_Parse);
BENCHMARK(Naive_SplitAtSpaces);
BENCHMARK(Library_Normalize);
BENCHMARK(Std_LexicallyNormal);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const char* pairs[][3] = {
      {"quoteCommandLineArgument / naive quoting loop", "Library_Quote", "Naive_Quote"},
      {"parseCommandLine / split at spaces", "Library_Parse", "Naive_SplitAtSpaces"},
      {"VFileName::normalize / lexically_normal", "Library_Normalize", "Std_LexicallyNormal"},
  };
  std::printf(
      "\nlibrary / reference (CPU time per operation, median of the repetitions' ratios; below 1 "
      "is faster)\n");
  for (const auto& p : pairs) {
    const korvel::testing::RatioSpread r = reporter.ratio(p[1], p[2]);
    if (r.count == 0) continue;
    std::printf("%-48s %6.2fx (%.2f-%.2f, median of %zu)\n", p[0], r.median, r.least, r.greatest,
                r.count);
  }
  return 0;
}
