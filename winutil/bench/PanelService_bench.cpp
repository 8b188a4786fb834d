// One getString round trip of the panel-service client against the stand-in service, beside a
// two-process SOCK_SEQPACKET ping-pong of the same four messages (request length, request,
// answer length, answer) with a bare echo process, and an in-process socketpair ping-pong of
// them (the floor). Times are wall-clock per round trip: the other side's work is part of it.
//
// The echo process is this program started again with "--pong <socket>".
#include "korvel/registry/Registry.h"
#include "winutil/KorvelSrvClient.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void reap(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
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

fs::path gDir;
std::string gServicePipe;
std::string gPongPath;

void Library_GetStringRoundTrip(benchmark::State& state) {
  winutil::KorvelSrvClient client;
  for (auto _ : state) {
    if (client.getString("ab") != "value of ab") state.SkipWithError("wrong answer");
  }
}

void Library_GetStringLargeRoundTrip(benchmark::State& state) {
  winutil::KorvelSrvClient client;
  for (auto _ : state) {
    if (client.getString("big") != kLargeText) state.SkipWithError("wrong answer");
  }
}

int gPongFd = -1;       // the one connection the echo process serves
int gLargePongFd = -1;  // the one connection the echo process of the large answer serves

void seqpacketPingPong(benchmark::State& state, int fd, const Bytes& answer) {
  if (fd < 0) {
    state.SkipWithError("no echo process");
    return;
  }
  std::vector<std::uint8_t> buffer(kPiece);
  for (auto _ : state) {
    if (!pingPong(fd, buffer.data(), buffer.size(), answer)) {
      state.SkipWithError("echo process gone");
      break;
    }
  }
}

void TwoProcess_SeqpacketPingPong(benchmark::State& state) {
  seqpacketPingPong(state, gPongFd, kAnswer);
}

void TwoProcess_SeqpacketPingPongLarge(benchmark::State& state) {
  seqpacketPingPong(state, gLargePongFd, kLargeAnswer);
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

class RealTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::string base = name.substr(0, name.find('/'));
      const double t = run.GetAdjustedRealTime();
      if (!times.count(base) || t < times[base]) times[base] = t;
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--pong") return pongMain(argv[2], kAnswer);
  if (argc == 3 && std::string(argv[1]) == "--pong-large") return pongMain(argv[2], kLargeAnswer);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  gDir = fs::temp_directory_path() / ("winutil-srv-bench-" + std::to_string(getpid()));
  fs::create_directories(gDir / "registry");
  fs::create_directories(gDir / "pipes");
  setenv("KORVEL_REGISTRY_ROOT", (gDir / "registry").c_str(), 1);
  setenv("KORVEL_PIPE_DIR", (gDir / "pipes").c_str(), 1);
  gServicePipe = "zem";
  {
    korvel::registry::Key key;
    korvel::registry::Key::create(korvel::registry::Hive::LocalMachine,
                                  "SOFTWARE\\Korvel\\Zem Config\\Config",
                                  korvel::registry::View::Wow64_32, key);
    key.setString("zempipe", gServicePipe);
  }
  std::ofstream(gDir / "service.conf")
      << "setting ab=value of ab\nsetting big=" << kLargeText << "\n";
  const pid_t service = spawn(
      {KORVEL_PANEL_SERVICE, "--config", (gDir / "service.conf").string(), "--pipe", gServicePipe});
  gPongPath = (gDir / "pipes" / "pong").string();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  const pid_t echo = spawn({self, "--pong", gPongPath});
  gPongFd = connectTo(gPongPath);
  const std::string largePongPath = (gDir / "pipes" / "pong-large").string();
  const pid_t largeEcho = spawn({self, "--pong-large", largePongPath});
  gLargePongFd = connectTo(largePongPath);
  // Wait (bounded) until the stand-in listens.
  const int probe = connectTo((gDir / "pipes" / gServicePipe).string());
  if (probe >= 0) ::close(probe);

  RealTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (gPongFd >= 0) ::close(gPongFd);
  if (gLargePongFd >= 0) ::close(gLargePongFd);
  reap(service);
  reap(echo);
  reap(largeEcho);
  fs::remove_all(gDir);

  auto ratio = [&](const char* a, const char* b) {
    const auto x = reporter.times.find(a), y = reporter.times.find(b);
    return x == reporter.times.end() || y == reporter.times.end() || y->second <= 0
               ? 0.0
               : x->second / y->second;
  };
  std::printf("\nratios (wall-clock time per round trip)\n");
  std::printf("getString round trip / two-process SEQPACKET ping-pong  %8.2fx\n",
              ratio("Library_GetStringRoundTrip", "TwoProcess_SeqpacketPingPong"));
  std::printf("getString round trip / in-process socketpair ping-pong  %8.2fx\n",
              ratio("Library_GetStringRoundTrip", "InProcess_SocketpairPingPong"));
  std::printf("getString of 65,545 bytes / the same raw exchange     %8.2fx\n",
              ratio("Library_GetStringLargeRoundTrip", "TwoProcess_SeqpacketPingPongLarge"));
  std::printf("two-process ping-pong / in-process ping-pong            %8.2fx\n",
              ratio("TwoProcess_SeqpacketPingPong", "InProcess_SocketpairPingPong"));
  return 0;
}
