// One getString round trip of the panel-service client against the stand-in service, beside a
// two-process SOCK_SEQPACKET ping-pong of the same four messages (request length, request,
// answer length, answer) with a bare echo process, and an in-process socketpair ping-pong of
// them (the floor). Three figures per round trip: the wall-clock time (the other side's work is
// part of it), the client's own processor time (this thread's) and the serving side's processor
// time (the stand-in's or the echo process's, read from /proc/<pid>/schedstat), so that the
// client and the stand-in are judged apart. Ratios are the median of the repetitions' paired
// ratios (run with --benchmark_repetitions, ideally with --benchmark_enable_random_interleaving).
//
// The echo process is this program started again with "--pong <socket>".
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PairedTimes.h"
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/KorvelSrvClient.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The four messages of getString("ab") answered with "value of ab".
const Bytes kRequestLength = {0x1D, 0, 0, 0};
const Bytes kRequest = {0x10, 0,    0,    0,    0x3C, 0xBC, 0x3E, 0xAD, 0xB9, 0xE6,
                        0xCF, 0x4F, 0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22,
                        0x05, 0,    0,    0,    0x02, 'a',  0,    'b',  0};
// An answer payload holding one string (4-byte block length, character size 2, UTF-16LE).
Bytes answerOf(const std::string& text) {
  const auto rest = static_cast<std::uint32_t>(1 + 2 * text.size());
  Bytes a = {static_cast<std::uint8_t>(rest), static_cast<std::uint8_t>(rest >> 8),
             static_cast<std::uint8_t>(rest >> 16), static_cast<std::uint8_t>(rest >> 24), 2};
  for (const char c : text) {
    a.push_back(static_cast<std::uint8_t>(c));
    a.push_back(0);
  }
  return a;
}
Bytes lengthOf(const Bytes& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}
const Bytes kAnswer = answerOf("value of ab");
// A 65,545-byte answer: more than one 64 KiB message.
const std::string kLargeText(32770, 'v');
const Bytes kLargeAnswer = answerOf(kLargeText);
constexpr std::size_t kPiece = 64 * 1024;

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  return a;
}

bool sendAll(int fd, const Bytes& m) {
  return ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(m.size());
}

// The client side of one round trip; false when the peer is gone.
bool pingPong(int fd, std::uint8_t* buffer, std::size_t size, const Bytes& expected) {
  if (!sendAll(fd, kRequestLength) || !sendAll(fd, kRequest) || ::recv(fd, buffer, size, 0) != 4) {
    return false;
  }
  for (std::size_t got = 0; got < expected.size();) {
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The serving side: answers every request until the peer goes, the answer in messages of at
// most 64 KiB as the service sends it.
void pong(int fd, const Bytes& answer) {
  std::uint8_t buffer[256];
  const Bytes length = lengthOf(answer);
  while (::recv(fd, buffer, sizeof buffer, 0) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    if (!sendAll(fd, length)) return;
    for (std::size_t at = 0; at < answer.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, answer.size() - at);
      if (::send(fd, answer.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return;
    }
  }
}

int pongMain(const std::string& path, const Bytes& answer) {
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un a = addressOf(path);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 4) != 0) {
    return 1;
  }
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd >= 0) pong(fd, answer);
  ::unlink(path.c_str());
  return 0;
}

// A connected SEQPACKET socket to path, waiting (bounded) for the server to listen.
int connectTo(const std::string& path) {
  const sockaddr_un a = addressOf(path);
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    ::usleep(10000);
  }
  return -1;
}

std::string gServicePipe;
std::string gPongPath;
pid_t gService = -1;    // the stand-in
pid_t gEcho = -1;       // the echo process
pid_t gLargeEcho = -1;  // the echo process of the large answer

// Processor time a process has run so far, in nanoseconds (the first field of schedstat).
double cpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

// Runs `body` once per iteration and records the serving process's processor time per
// iteration as the counter "server_cpu_ns".
template <typename Body>
void timed(benchmark::State& state, pid_t server, Body body) {
  const double before = server > 0 ? cpuNs(server) : 0;
  for (auto _ : state) {
    if (!body()) break;
  }
  if (server > 0 && state.iterations() > 0) {
    state.counters["server_cpu_ns"] =
        (cpuNs(server) - before) / static_cast<double>(state.iterations());
  }
}

void Library_GetStringRoundTrip(benchmark::State& state) {
  winutil::KorvelSrvClient client;
  timed(state, gService, [&] {
    if (client.getString("ab") == "value of ab") return true;
    state.SkipWithError("wrong answer");
    return false;
  });
}

void Library_GetStringLargeRoundTrip(benchmark::State& state) {
  winutil::KorvelSrvClient client;
  timed(state, gService, [&] {
    if (client.getString("big") == kLargeText) return true;
    state.SkipWithError("wrong answer");
    return false;
  });
}

int gPongFd = -1;       // the one connection the echo process serves
int gLargePongFd = -1;  // the one connection the echo process of the large answer serves

void seqpacketPingPong(benchmark::State& state, int fd, pid_t server, const Bytes& answer) {
  if (fd < 0) {
    state.SkipWithError("no echo process");
    return;
  }
  std::vector<std::uint8_t> buffer(kPiece);
  timed(state, server, [&] {
    if (pingPong(fd, buffer.data(), buffer.size(), answer)) return true;
    state.SkipWithError("echo process gone");
    return false;
  });
}

void TwoProcess_SeqpacketPingPong(benchmark::State& state) {
  seqpacketPingPong(state, gPongFd, gEcho, kAnswer);
}

void TwoProcess_SeqpacketPingPongLarge(benchmark::State& state) {
  seqpacketPingPong(state, gLargePongFd, gLargeEcho, kLargeAnswer);
}

void InProcess_SocketpairPingPong(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
  std::thread server([&] { pong(fds[1], kAnswer); });
  std::uint8_t buffer[256];
  for (auto _ : state) {
    if (!pingPong(fds[0], buffer, sizeof buffer, kAnswer)) {
      state.SkipWithError("echo thread gone");
      break;
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  server.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

BENCHMARK(Library_GetStringRoundTrip)->UseRealTime();
BENCHMARK(TwoProcess_SeqpacketPingPong)->UseRealTime();
BENCHMARK(Library_GetStringLargeRoundTrip)->UseRealTime();
BENCHMARK(TwoProcess_SeqpacketPingPongLarge)->UseRealTime();
BENCHMARK(InProcess_SocketpairPingPong)->UseRealTime();

// Keeps, per repetition of each benchmark, the wall-clock time, the client's processor time and
// the serving side's processor time per round trip.
class PairingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::string base = name.substr(0, name.find('/'));
      wall.keep(base, run.GetAdjustedRealTime());
      client.keep(base, run.GetAdjustedCPUTime());
      const auto server = run.counters.find("server_cpu_ns");
      if (server != run.counters.end()) serving.keep(base, server->second.value);
    }
  }
  korvel::testing::PairedTimes wall, client, serving;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--pong") return pongMain(argv[2], kAnswer);
  if (argc == 3 && std::string(argv[1]) == "--pong-large") return pongMain(argv[2], kLargeAnswer);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  PairingReporter reporter;
  {
    korvel::testing::PanelEnvironment panel("winutil-srv-bench");
    gServicePipe = panel.pipe();
    panel.writeServiceConfig("setting ab=value of ab\nsetting big=" + kLargeText + "\n");
    if (!panel.startService()) return 1;
    gService = panel.service()->pid();
    gPongPath = (panel.pipeDir() / "pong").string();
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    korvel::testing::ChildProcess echo(self, {"--pong", gPongPath});
    gEcho = echo.pid();
    gPongFd = connectTo(gPongPath);
    const std::string largePongPath = (panel.pipeDir() / "pong-large").string();
    korvel::testing::ChildProcess largeEcho(self, {"--pong-large", largePongPath});
    gLargeEcho = largeEcho.pid();
    gLargePongFd = connectTo(largePongPath);

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (gPongFd >= 0) ::close(gPongFd);
    if (gLargePongFd >= 0) ::close(gLargePongFd);
  }

  const std::string library = "Library_GetStringRoundTrip",
                    twoProcess = "TwoProcess_SeqpacketPingPong",
                    inProcess = "InProcess_SocketpairPingPong",
                    libraryLarge = "Library_GetStringLargeRoundTrip",
                    twoProcessLarge = "TwoProcess_SeqpacketPingPongLarge";
  std::printf("\nwall-clock time per round trip (client and serving side together)\n");
  korvel::testing::printRatio(
      "getString / two-process ping-pong:", reporter.wall.ratio(library, twoProcess), 44);
  korvel::testing::printRatio(
      "getString / in-process ping-pong:", reporter.wall.ratio(library, inProcess), 44);
  korvel::testing::printRatio("getString of 65,545 bytes / the same raw exchange:",
                              reporter.wall.ratio(libraryLarge, twoProcessLarge), 44);
  korvel::testing::printRatio(
      "two-process / in-process ping-pong:", reporter.wall.ratio(twoProcess, inProcess), 44);
  std::printf("the client alone: its processor time per round trip\n");
  korvel::testing::printRatio(
      "getString client / ping-pong client:", reporter.client.ratio(library, twoProcess), 44);
  korvel::testing::printRatio("large getString client / ping-pong client:",
                              reporter.client.ratio(libraryLarge, twoProcessLarge), 44);
  std::printf("the serving side alone: its processor time per round trip\n");
  korvel::testing::printRatio(
      "stand-in service / echo process:", reporter.serving.ratio(library, twoProcess), 44);
  return 0;
}
