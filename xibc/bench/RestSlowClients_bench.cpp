// The latency of a GET beside slow clients, on a server with 8 workers and the default request
// deadline (5 s), in three cases:
// - 128 slow senders: 64 clients send the head of an 8000-byte body and then the body at one
//   byte a second, 64 send their heads at one byte a second;
// - 40 slow readers: each pipelines 1000 GETs at once and reads the answers a byte a second
//   through a 4 KiB receive window;
// - 40 second heads: each sends one whole GET at once and then trickles the head of a second
//   one at one byte a second.
// Each client connects again whenever it is dropped. Side by side in each repetition with the
// same GET on an idle server. Target: the GET is answered within the deadline + 1 s
// ("latency/target" at most 1), median of 5 runs.
#include "RegistryContext.h"
#include "ScratchRegistry.h"
#include "SlowClients.h"
#include "korvel/testing/PairedTimes.h"
#include "xib/Controller/RESTfull/Server.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 8;
// Every slow client is queued: a full queue would refuse the GET itself, not delay it.
constexpr int kQueued = 512;
constexpr int kSlowBodies = 64;
constexpr int kSlowHeads = 64;
constexpr int kSlowReaders = 40;
constexpr int kSecondHeads = 40;

using Kind = xibtest::SlowClients::Kind;

korvel::testing::PairedTimes paired;

class BenchServer : public Xib::Controller::RESTfull::Server {
 public:
  explicit BenchServer(const Xib::Controller::RegistryConfiguration& configuration)
      : Server(0, 2, kWorkers, kQueued), configuration_(configuration) {
    open();
  }
  ~BenchServer() override { close(); }
  Xib::Hosting::Context* createContext(const std::string&) override {
    return new xibtest::RegistryContext(&configuration_);
  }

 private:
  const Xib::Controller::RegistryConfiguration& configuration_;
};

// The seconds a GET of /resource takes to its whole answer; -1 when it is not answered 200.
double timedGet(unsigned short port) {
  const Clock::time_point start = Clock::now();
  try {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(120, 0));
    Poco::Net::HTTPRequest request("GET", "/resource", Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::ostringstream body;
    Poco::StreamCopier::copyStream(in, body);
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) return -1;
  } catch (const Poco::Exception&) {
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One case: the GET beside the clients of `mix`, its times kept under `name`.
void getBeside(benchmark::State& state, const std::string& name,
               const std::vector<std::pair<Kind, int>>& mix) {
  xibtest::ScratchRegistry registry("xibrest");
  const Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(registry.name());
  const double deadline =
      std::chrono::duration<double>(Xib::Controller::RESTfull::Server::kDefaultRequestTimeout)
          .count();
  int clients = 0;
  for (const auto& kind : mix) clients += kind.second;
  for (auto _ : state) {
    double idle = 0;
    {
      BenchServer server(configuration);
      timedGet(server.port());  // the registry's first session, untimed
      idle = timedGet(server.port());
    }
    BenchServer server(configuration);
    timedGet(server.port());
    xibtest::SlowClients slow(server.port(), mix, std::chrono::seconds(1), 1 << 20);
    slow.waitConnected(clients);
    // The slow clients hold what they can before the GET comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double beside = timedGet(server.port());
    const int finished = slow.finished();
    const std::size_t failures = slow.failures().size();
    slow.stop();
    if (idle < 0 || beside < 0 || finished != 0 || failures != 0) {
      state.SkipWithError("a GET was not answered 200, or a slow client failed");
      break;
    }
    state.SetIterationTime(beside);
    paired.keep(name, beside);
    paired.keep(name + " idle", idle);
    paired.keep(name + " target", deadline + 1);
    state.counters["latency_s"] = beside;
    state.counters["idle_ms"] = idle * 1e3;
  }
}

void BM_GetBesideSlowClients(benchmark::State& state) {
  getBeside(state, "senders", {{Kind::Body, kSlowBodies}, {Kind::Head, kSlowHeads}});
}
BENCHMARK(BM_GetBesideSlowClients)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_GetBesideSlowReaders(benchmark::State& state) {
  getBeside(state, "readers", {{Kind::Reader, kSlowReaders}});
}
BENCHMARK(BM_GetBesideSlowReaders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_GetBesideSecondHeads(benchmark::State& state) {
  getBeside(state, "second heads", {{Kind::SecondHead, kSecondHeads}});
}
BENCHMARK(BM_GetBesideSecondHeads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::vector<std::pair<std::string, int>> cases = {
      {"senders", kSlowBodies + kSlowHeads},
      {"readers", kSlowReaders},
      {"second heads", kSecondHeads},
  };
  for (const auto& c : cases) {
    const korvel::testing::RatioSpread latency = korvel::testing::spreadOf(paired.of(c.first));
    if (latency.count == 0) continue;
    std::printf("GET beside %d slow %s: median %.2f s (%.2f-%.2f, %zu runs)\n", c.second,
                c.first.c_str(), latency.median, latency.least, latency.greatest, latency.count);
    paired.printRatios({{c.first, c.first + " target"}, {c.first, c.first + " idle"}});
    const korvel::testing::RatioSpread r = paired.ratio(c.first, c.first + " target");
    std::printf("%s: latency/target (deadline + 1 s) target <= 1: %s\n", c.first.c_str(),
                r.median <= 1 ? "met" : "NOT met");
  }
  return 0;
}
