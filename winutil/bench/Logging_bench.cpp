// One log record through LogFile (one O_APPEND write() on a file kept open, on the local file
// system of the temporary folder) beside a raw write() of the same bytes to a descriptor kept
// open with O_APPEND and beside syslog(3), and the record written under the file's lock as on a
// network file system; the
// registry reads that the facade makes per record (the component switch and the product root) are
// timed on their own, and the system-log sink is timed against a socket that a thread keeps
// draining.
#include "korvel/testing/PanelEnvironment.h"
#include "korvel/testing/RatioReporter.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace winutil;

const std::string kText = "Unable to open file '/var/www/vhosts/example.com/conf/httpd.conf'";
fs::path gDir;

void Library_LogRecord(benchmark::State& state) {
  LogFile file("bench", true);
  for (auto _ : state) file.write(kText);
}

void Library_LockedLogRecord(benchmark::State& state) {
  winutil::detail::TEST_alwaysLockLogFiles(true);
  LogFile file("benchlocked", true);
  for (auto _ : state) file.write(kText);
  winutil::detail::TEST_alwaysLockLogFiles(false);
}

void Library_RecordWithRegistryReads(benchmark::State& state) {
  for (auto _ : state) LogFile("bench", true).write(kText);
}

void Part_RegistryReads(benchmark::State& state) {
  for (auto _ : state) {
    LogFile file("bench", true);
    benchmark::DoNotOptimize(file.directory());
  }
}

void Raw_AppendWrite(benchmark::State& state) {
  const int fd =
      ::open((gDir / "raw.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::string record;
  for (const char16_t unit : toUtf16("2024/02/29 10:00:00.000 1234 1234 " + kText + "\r\n")) {
    record += static_cast<char>(unit & 0xFF);
    record += static_cast<char>(unit >> 8);
  }
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
  ::close(fd);
}

void Syslog3(benchmark::State& state) {
  openlog("winutil_log_bench", LOG_PID | LOG_NDELAY, LOG_USER);
  for (auto _ : state) syslog(LOG_ERR, "%s", kText.c_str());
  closelog();
}

void Library_SystemLogSink(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LogManager::getInstance().eventSink(3, kText));
}

BENCHMARK(Library_LogRecord);
BENCHMARK(Library_LockedLogRecord);
BENCHMARK(Library_RecordWithRegistryReads);
BENCHMARK(Part_RegistryReads);
BENCHMARK(Raw_AppendWrite);
BENCHMARK(Syslog3);
BENCHMARK(Library_SystemLogSink);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  auto panel = std::make_unique<korvel::testing::PanelEnvironment>("winutil-log-bench");
  gDir = panel->dir();
  fs::create_directories(gDir / "root" / "admin" / "logs");
  panel->setString("PRODUCT_ROOT_D", (gDir / "root").string());
  // A system-log stand-in that drains what it is sent.
  const std::string socketPath = (gDir / "syslog.sock").string();
  const int server = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
  setenv("KORVEL_SYSLOG_SOCKET", socketPath.c_str(), 1);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buffer[8192];
    while (!stop) {
      if (recv(server, buffer, sizeof buffer, MSG_DONTWAIT) < 0) usleep(50);
    }
  });

  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  stop = true;
  drain.join();
  close(server);
  panel.reset();

  auto ratio = [&](const char* label, const char* a, const char* b) {
    korvel::testing::printRatio(label, reporter.ratio(a, b), 46);
  };
  std::printf(
      "\nratios (CPU time per record, kernel time included; median of the paired ratios)\n");
  ratio("log record / raw O_APPEND write():", "Library_LogRecord", "Raw_AppendWrite");
  const korvel::testing::RatioSpread r = reporter.ratio("Library_LogRecord", "Raw_AppendWrite");
  if (r.count > 0) std::printf("target <= 1.5x: %s\n", r.median <= 1.5 ? "met" : "NOT met");
  ratio("locked record / raw O_APPEND write():", "Library_LockedLogRecord", "Raw_AppendWrite");
  ratio("log record / syslog(3):", "Library_LogRecord", "Syslog3");
  if (access("/dev/log", F_OK) != 0) std::printf("(no system log daemon listening here)\n");
  ratio("record with its registry reads / record:", "Library_RecordWithRegistryReads",
        "Library_LogRecord");
  ratio("registry reads alone / record:", "Part_RegistryReads", "Library_LogRecord");
  ratio("system-log sink / syslog(3):", "Library_SystemLogSink", "Syslog3");
  return 0;
}
