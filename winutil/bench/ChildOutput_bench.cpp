// Draining a child's output: a started record read with readPipesUntilEnd against a bare
// posix_spawn and a poll loop that appends what it reads, both for the same 64 MiB child.
#include "winutil/vexecutil.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <korvel/testing/RatioReporter.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Starts the same helper program through vexecutil and through posix_spawn, and times the parent
// gathering its standard output into a string. Both loops start a new child per iteration and
// check the collected length, so a truncated read counts as an error, not a fast result. main then
// looks the times up by function name, so renaming a benchmark means changing its lookup too.
extern char** environ;

namespace {

const std::string kHelper = WINUTIL_CHILD_HELPER;
// 64 x 1,048,576 = 67,108,864 bytes, far more than a pipe holds by default.
constexpr std::size_t kBytes = 64u << 20;

void Library_Drain(benchmark::State& state) {
  for (auto _ : state) {
    winutil::vexecutil exec;
    exec.program = kHelper;
    exec.arguments = "stdout " + std::to_string(kBytes);
    exec.stdoutPipe = true;
    exec.start();
    std::string out;
    std::string err;
    // Reading comes before wait because a child blocked on a full pipe cannot exit.
    winutil::RunTime::readPipesUntilEnd(out, err, exec.stdoutReader, -1, nullptr, -1, SIZE_MAX);
    exec.process.wait();
    if (out.size() != kBytes) state.SkipWithError("short output");
  }
}

void Bare_Drain(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    int fds[2];
    // Close-on-exec keeps the original descriptors out of the helper, while the copy made at
    // descriptor 1 lacks the flag and survives.
    if (::pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string size = std::to_string(kBytes);
    char* argv[] = {const_cast<char*>(kHelper.c_str()), const_cast<char*>("stdout"),
                    const_cast<char*>(size.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, kHelper.c_str(), &actions, nullptr, argv, environ);
    // The parent's write end is closed next: read reports end of file only once no process holds
    // that end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
      if (::poll(&p, 1, -1) < 0) continue;
      const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
      if (n <= 0) break;
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out.size() != kBytes) state.SkipWithError("short output");
  }
}

BENCHMARK(Library_Drain)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_Drain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto lib = reporter.times.find("Library_Drain");
  const auto ref = reporter.times.find("Bare_Drain");
  // A run with a benchmark filter can lack either entry, and a zero reference time cannot be a
  // divisor.
  if (lib != reporter.times.end() && ref != reporter.times.end() && ref->second > 0) {
    std::printf("\nreadPipesUntilEnd / bare poll loop (CPU time of the reader, 64 MiB): %.2fx\n",
                lib->second / ref->second);
  }
  return 0;
}
