// Value buffers side by side with their references: the UTF-8 to UTF-16 synchronisation of
// a wide string buffer against ICU's u_strFromUTF8 into a reused buffer, and the copy of a
// handle against the copy of a std::shared_ptr. The ratios are printed after the runs.
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Reference.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Mixed text: ASCII with 2-, 3- and 4-byte characters, `units` UTF-16 units long.
std::string mixedText(int units) {
  static const char* const kPieces[] = {"abcd", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  static const int kUnits[] = {4, 1, 1, 2};
  std::string text;
  int made = 0;
  for (int i = 0; made < units; i = (i + 1) % 4) {
    if (made + kUnits[i] > units) {
      text += 'x';
      ++made;
      continue;
    }
    text += kPieces[i];
    made += kUnits[i];
  }
  return text;
}

void StringSyncWide(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  rdbms::DBVStr buffer(static_cast<unsigned>(units));
  buffer.setBindingType(rdbms::STR_BINDING_WIDE);
  const std::string text = mixedText(units);
  buffer = text;
  for (auto _ : state) {
    buffer.syncValues(false);
    benchmark::DoNotOptimize(buffer.getDataPtr());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void IcuFromUtf8(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  const std::string text = mixedText(units);
  std::vector<UChar> target(static_cast<std::size_t>(units) + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8(target.data(), static_cast<int32_t>(target.size()), &written, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(StringSyncWide)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(IcuFromUtf8)->Arg(16)->Arg(256)->Arg(4096);

struct Body : rdbms::Reference {
  int value = 0;
};

void BufferHandleCopy(benchmark::State& state) {
  const rdbms::Buffer_t<int, int> buffer(1);
  for (auto _ : state) {
    rdbms::base_buffer copy(buffer);
    benchmark::DoNotOptimize(copy.body());
  }
}

void CountedRefCopy(benchmark::State& state) {
  const rdbms::CountedRef<Body> handle(new Body());
  for (auto _ : state) {
    rdbms::CountedRef<Body> copy(handle);
    benchmark::DoNotOptimize(copy.get());
  }
}

void SharedPtrCopy(benchmark::State& state) {
  const auto pointer = std::make_shared<Body>();
  for (auto _ : state) {
    std::shared_ptr<Body> copy(pointer);
    benchmark::DoNotOptimize(copy.get());
  }
}

BENCHMARK(BufferHandleCopy);
BENCHMARK(CountedRefCopy);
BENCHMARK(SharedPtrCopy);

// Keeps the time per iteration of every run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio(const std::string& ours, const std::string& reference) const {
    const auto a = times_.find(ours);
    const auto b = times_.find(reference);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("ratio %-28s / %-24s = %.2f\n", ours.c_str(), reference.c_str(),
                a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // libstdc++ drops shared_ptr's atomic operations while a process has one thread; handles
  // cross threads, so compare with the multi-threaded form.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"16", "256", "4096"}) {
    reporter.printRatio(std::string("StringSyncWide/") + size, std::string("IcuFromUtf8/") + size);
  }
  reporter.printRatio("BufferHandleCopy", "SharedPtrCopy");
  reporter.printRatio("CountedRefCopy", "SharedPtrCopy");
  benchmark::Shutdown();
  return 0;
}
