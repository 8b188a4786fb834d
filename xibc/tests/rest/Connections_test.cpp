// The endpoint's connections and workers alone, over a real socket: workers beyond the minimum
// end when they have had nothing to do for their idle time, and what their threads kept goes
// with them.
#include "rest/Connections.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::RESTfull::Connections;
using Xib::Controller::RESTfull::RequestReader;

std::atomic<int> keptAlive{0};
std::atomic<int> made{0};

// What a worker's thread keeps between requests (as a registry connection is kept).
struct Kept {
  Kept() {
    ++keptAlive;
    ++made;
  }
  ~Kept() { --keptAlive; }
};

TEST(RestConnectionsTest, IdleWorkersBeyondTheMinimumEndAndReleaseWhatTheyKept) {
  Poco::Net::ServerSocket listener;
  listener.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
  listener.listen(16);
  const auto serve = [](const RequestReader::Request&) {
    thread_local Kept kept;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Connections::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false};
  };
  const auto refuse = [](const RequestReader&) { return std::string(); };
  Connections connections(listener, 1, 4, 16, std::chrono::milliseconds(5000),
                          std::chrono::milliseconds(2000), std::chrono::milliseconds(200), serve,
                          refuse);
  std::vector<std::thread> clients;
  clients.reserve(4);
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&listener] {
      Poco::Net::StreamSocket socket(listener.address());
      socket.setReceiveTimeout(Poco::Timespan(20, 0));
      const std::string get = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
      socket.sendBytes(get.data(), static_cast<int>(get.size()));
      char buffer[256];
      while (socket.receiveBytes(buffer, sizeof buffer) > 0) {
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // Four requests at once: more than the one worker of the minimum served them.
  EXPECT_LE(2, made.load());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((connections.workers() > 1 || keptAlive.load() > 1) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(1u, connections.workers());
  EXPECT_EQ(1, keptAlive.load()) << "the threads that ended released what they kept";
  connections.stop();
  EXPECT_EQ(0, keptAlive.load());
}

}  // namespace
