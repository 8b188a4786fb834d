// What the endpoint promises about its resources and its answers, checked over raw sockets: a
// kept-alive connection that sits idle never keeps a new client out and has an idle time of its
// own; GET /resource proves the registry answers, through an outage and after it; an
// "Expect: 100-continue" is answered at once; close() frees the port; the head limit holds
// however the head arrives; an answer to HEAD has no body.
#include "RegistryContext.h"
#include "RegistryRelay.h"
#include "ScratchRegistry.h"
#include "registry/RegistryTestUtil.h"
#include "xib/Controller/RESTfull/Server.h"
#include "xib/Controller/RegistryConfiguration.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Xib::Controller::RegistryConfiguration;
using Xib::Controller::RESTfull::Server;
using xibtest::RegistryContext;

class PromiseServer : public Xib::Controller::RESTfull::Server {
 public:
  PromiseServer(const RegistryConfiguration* configuration, int workers, int queued,
                unsigned short port = 0)
      : Server(Poco::Net::IPAddress("127.0.0.1"), port, 1, workers, queued),
        configuration_(configuration) {
    open();
  }
  ~PromiseServer() override { close(); }
  Xib::Hosting::Context* createContext(const std::string&) override {
    ++created;
    return new RegistryContext(configuration_);
  }
  using Server::close;
  using Server::open;
  std::atomic<int> created{0};

 private:
  const RegistryConfiguration* configuration_;
};

// A client socket of its own; -1 (errno kept) when the connection failed.
int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

struct Socket {
  explicit Socket(unsigned short port) : fd(connectTo(port)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  // Sends `bytes` in writes of `step` bytes (0: one write); false once the server stopped
  // taking them.
  bool send(const std::string& bytes, std::size_t step = 0) const {
    if (step == 0) step = bytes.size();
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n =
          ::send(fd, bytes.data() + at, std::min(step, bytes.size() - at), MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // What arrives within `limit` or until the server closes; `closed` says whether it did.
  std::string receiveUntilClosed(std::chrono::milliseconds limit, bool* closed = nullptr) const {
    std::string bytes;
    const Clock::time_point end = Clock::now() + limit;
    if (closed != nullptr) *closed = false;
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  // One answer (its head and a body of its Content-Length), or "" when none came in `limit`.
  std::string receiveAnswer(std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      const std::size_t headEnd = pending.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::size_t length = 0;
        const std::size_t field = pending.find("\r\nContent-Length: ");
        if (field != std::string::npos && field < headEnd) {
          length = std::stoul(pending.substr(field + 18));
        }
        if (pending.size() >= headEnd + 4 + length) {
          std::string answer = pending.substr(0, headEnd + 4 + length);
          pending.erase(0, answer.size());
          return answer;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::string();
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::string();
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::string();
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int fd;
  std::string pending;
};

int statusOf(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

const std::string kGet = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kKnownUid = "b1e4f1d2-0000-4000-8000-000000000001";
constexpr std::chrono::milliseconds kPatience{20000};

class RestPromisesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.execute("INSERT INTO xib_registry_object (id, uid, type) VALUES (1, '" + kKnownUid +
                     "', 'xib.resource')");
    registry.execute(
        "INSERT INTO xib_resource (id, registry_object_id, service_id, resource_type) VALUES "
        "(101, 1, 'main', 'x.type')");
  }
  void TearDown() override {
    EXPECT_EQ(0, RegistryContext::alive().load()) << "every context is deleted with its request";
  }
  // The scratch registry reached through `relay` instead of directly.
  RegistryConfiguration throughRelay(const xibtest::RegistryRelay& relay) {
    const auto parameters = registry.parameters();
    RegistryConfiguration relayed;
    relayed.setDBConnectionInfo("", parameters.at("DriverLibrary"), "127.0.0.1",
                                std::to_string(relay.port()), parameters.at("Database"));
    relayed.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));
    return relayed;
  }
  xibtest::ScratchRegistry registry;
  const RegistryConfiguration configuration = xibtest::configurationFor(registry);
};

// As many kept-alive clients as the server has connections, each idle after one answer: a new
// client is served all the same, in the place of the one idle longest; a connection in the
// middle of a request is never closed for it.
TEST_F(RestPromisesTest, IdleKeptConnectionsNeverKeepANewClientOut) {
  PromiseServer server(&configuration, 8, 64);
  // Neither deadline closes a keeper here: only the room made for a new client does.
  server.setRequestTimeout(std::chrono::milliseconds(60000));
  server.setIdleTimeout(std::chrono::milliseconds(60000));
  std::vector<std::unique_ptr<Socket>> keepers;
  for (int i = 0; i < 72; ++i) {
    keepers.push_back(std::make_unique<Socket>(server.port()));
    ASSERT_LE(0, keepers.back()->fd);
    ASSERT_TRUE(keepers.back()->send(kGet));
    ASSERT_EQ(200, statusOf(keepers.back()->receiveAnswer(kPatience))) << i;
  }
  for (int round = 0; round < 3; ++round) {
    Socket client(server.port());
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(client.send(kGet));
    EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience))) << round;
    EXPECT_LT(Clock::now() - start, Server::kDefaultRequestTimeout + std::chrono::seconds(1));
  }
  // The first keepers were idle longest: they made room, the last one still works.
  bool closed = false;
  keepers.front()->receiveUntilClosed(std::chrono::milliseconds(2000), &closed);
  EXPECT_TRUE(closed) << "the keeper idle longest is closed for the new client";
  ASSERT_TRUE(keepers.back()->send(kGet));
  EXPECT_EQ(200, statusOf(keepers.back()->receiveAnswer(kPatience)));

  // Two connections in all: one that has sent half a head holds its place.
  PromiseServer small(&configuration, 1, 1);
  Socket busy(small.port());
  ASSERT_TRUE(busy.send("GET /resource HTTP/1.1\r\nHost: x\r\n"));
  Socket kept(small.port());
  ASSERT_TRUE(kept.send(kGet));
  ASSERT_EQ(200, statusOf(kept.receiveAnswer(kPatience)));
  Socket next(small.port());
  ASSERT_TRUE(next.send(kGet));
  EXPECT_EQ(200, statusOf(next.receiveAnswer(kPatience)));
  kept.receiveUntilClosed(std::chrono::milliseconds(2000), &closed);
  EXPECT_TRUE(closed);
  ASSERT_TRUE(busy.send("\r\n"));
  EXPECT_EQ(200, statusOf(busy.receiveAnswer(kPatience)));

  // Connections that have sent nothing since their accept hold no place either: the one silent
  // longest makes room (after every kept-alive one).
  PromiseServer quiet(&configuration, 1, 1);
  Socket first(quiet.port());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Socket second(quiet.port());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Socket third(quiet.port());
  ASSERT_TRUE(third.send(kGet));
  EXPECT_EQ(200, statusOf(third.receiveAnswer(kPatience)));
  first.receiveUntilClosed(std::chrono::milliseconds(2000), &closed);
  EXPECT_TRUE(closed) << "the connection silent longest made room";
  ASSERT_TRUE(second.send(kGet));
  EXPECT_EQ(200, statusOf(second.receiveAnswer(kPatience)));
}

// Room for a new client goes by age, not by kind: of a silent connection and a kept-alive one,
// the one idle longest gives its place; a client that began a head long ago and sends nothing
// more gives its place too, once nothing idle is left.
TEST_F(RestPromisesTest, RoomIsMadeByAgeAndFromHeadsThatStalled) {
  bool closed = false;
  {
    PromiseServer server(&configuration, 1, 1);
    Socket silent(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Socket kept(server.port());
    ASSERT_TRUE(kept.send(kGet));
    ASSERT_EQ(200, statusOf(kept.receiveAnswer(kPatience)));
    Socket next(server.port());
    ASSERT_TRUE(next.send(kGet));
    EXPECT_EQ(200, statusOf(next.receiveAnswer(kPatience)));
    silent.receiveUntilClosed(std::chrono::milliseconds(2000), &closed);
    EXPECT_TRUE(closed) << "the connection idle longest (silent since its accept) made room";
    ASSERT_TRUE(kept.send(kGet));
    EXPECT_EQ(200, statusOf(kept.receiveAnswer(kPatience))) << "the kept-alive one still serves";
  }
  {
    PromiseServer server(&configuration, 1, 1);
    server.setRequestTimeout(std::chrono::milliseconds(60000));
    Socket older(server.port());
    ASSERT_TRUE(older.send("G"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Socket newer(server.port());
    ASSERT_TRUE(newer.send("G"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Socket client(server.port());
    ASSERT_TRUE(client.send(kGet));
    EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience)));
    older.receiveUntilClosed(std::chrono::milliseconds(2000), &closed);
    EXPECT_TRUE(closed) << "the head begun longest ago made room";
    ASSERT_TRUE(newer.send("ET /resource HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(200, statusOf(newer.receiveAnswer(kPatience)));
  }
}

// A kept-alive connection that sends nothing more is closed after the idle time, well before
// the time a request has; one whose next request has begun has the request's time.
TEST_F(RestPromisesTest, AKeptConnectionHasAnIdleTimeOfItsOwn) {
  PromiseServer server(&configuration, 2, 8);
  server.setRequestTimeout(std::chrono::milliseconds(8000));
  EXPECT_GE(server.requestTimeout(), server.idleTimeout());
  server.setIdleTimeout(std::chrono::milliseconds(300));
  EXPECT_EQ(std::chrono::milliseconds(300), server.idleTimeout());
  Socket idle(server.port());
  ASSERT_TRUE(idle.send(kGet));
  ASSERT_EQ(200, statusOf(idle.receiveAnswer(kPatience)));
  const Clock::time_point answered = Clock::now();
  bool closed = false;
  idle.receiveUntilClosed(std::chrono::milliseconds(6000), &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - answered, std::chrono::milliseconds(4000));

  Socket slow(server.port());
  ASSERT_TRUE(slow.send(kGet));
  ASSERT_EQ(200, statusOf(slow.receiveAnswer(kPatience)));
  ASSERT_TRUE(slow.send("GET /resource HTTP/1.1\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_TRUE(slow.send("Host: x\r\n\r\n"));
  EXPECT_EQ(200, statusOf(slow.receiveAnswer(kPatience)));
}

// The database server goes away for a while under clients in loops: every answer of both
// routes is a 5xx within the deadline, none a 200; once it is back the first requests are
// served, on every worker, although each worker's kept connection died with the outage.
TEST_F(RestPromisesTest, TheRegistryIsReachedForRealThroughAnOutage) {
  xibtest::RegistryRelay relay(std::stoi(registry.parameters().at("Port")));
  ASSERT_NE(0, relay.port());
  RegistryConfiguration relayed = throughRelay(relay);
  relayed.setDBTimeout(2);
  PromiseServer server(&relayed, 8, 64);
  const std::string paths[] = {"/resource", "/resource/" + kKnownUid};
  // Every worker gets a kept connection.
  {
    std::vector<std::thread> clients;
    clients.reserve(16);
    for (int t = 0; t < 16; ++t) {
      clients.emplace_back([&, t] {
        Socket client(server.port());
        client.send("GET " + paths[t % 2] + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience)));
      });
    }
    for (std::thread& client : clients) client.join();
  }

  relay.down();
  std::mutex mutex;
  std::vector<std::string> wrong;
  std::atomic<int> answered{0};
  {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(2500);
    std::vector<std::thread> clients;
    clients.reserve(16);
    for (int t = 0; t < 16; ++t) {
      clients.emplace_back([&, t] {
        for (int i = 0; Clock::now() < end; ++i) {
          const std::string& path = paths[(t + i) % 2];
          Socket client(server.port());
          const Clock::time_point start = Clock::now();
          client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
          const int status = statusOf(client.receiveAnswer(kPatience));
          const auto took = Clock::now() - start;
          std::lock_guard<std::mutex> lock(mutex);
          ++answered;
          if (status < 500 || status > 599 ||
              took > server.requestTimeout() + std::chrono::seconds(1)) {
            wrong.push_back(path + ": " + std::to_string(status));
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
  }
  EXPECT_GT(answered.load(), 16);
  EXPECT_EQ(std::vector<std::string>{}, wrong);

  relay.up();
  for (int i = 0; i < 32; ++i) {
    Socket client(server.port());
    client.send("GET " + paths[i % 2] + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience))) << i << " " << paths[i % 2];
  }
}

// The database server stops answering (its port open, nothing said): each request of either
// route waits for the driver's timeout once, never twice (a check of the kept connection and
// then a new connection), answers a 5xx, and leaves connecting anew to the next request; once
// the server answers again, so does the endpoint.
TEST_F(RestPromisesTest, AFrozenRegistryCostsOneTimeoutPerRequest) {
  xibtest::RegistryRelay relay(std::stoi(registry.parameters().at("Port")));
  ASSERT_NE(0, relay.port());
  RegistryConfiguration relayed = throughRelay(relay);
  constexpr std::chrono::seconds kDriverTimeout{2};
  relayed.setDBTimeout(kDriverTimeout.count());
  PromiseServer server(&relayed, 1, 8);
  const std::string paths[] = {"/resource", "/resource/" + kKnownUid, "/resource"};
  for (const std::string& path : paths) {
    Socket client(server.port());
    client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(200, statusOf(client.receiveAnswer(kPatience))) << path;
  }
  relay.freeze();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Socket client(server.port());
    const Clock::time_point start = Clock::now();
    client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const int status = statusOf(client.receiveAnswer(kPatience));
    EXPECT_LE(500, status);
    EXPECT_GE(599, status);
    EXPECT_LT(Clock::now() - start, kDriverTimeout * 2 - std::chrono::milliseconds(500));
  }
  relay.thaw();
  for (const std::string& path : paths) {
    Socket client(server.port());
    client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience))) << path;
  }
}

// A lookup by UID runs on the kept connection as it is: no round trip of its own to check the
// connection first (only a connection found closed is replaced, which the outage test shows).
TEST_F(RestPromisesTest, ALookupSendsNoCheckBeforeItsStatement) {
  xibtest::RegistryRelay relay(std::stoi(registry.parameters().at("Port")));
  ASSERT_NE(0, relay.port());
  RegistryConfiguration relayed = throughRelay(relay);
  PromiseServer server(&relayed, 1, 8);
  Socket client(server.port());
  const auto sentFor = [&](const std::string& path) {
    const long long before = relay.passedToServer();
    for (int i = 0; i < 10; ++i) {
      client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(200, statusOf(client.receiveAnswer(kPatience))) << path;
    }
    return relay.passedToServer() - before;
  };
  sentFor("/resource/" + kKnownUid);
  const long long lookups = sentFor("/resource/" + kKnownUid);
  const long long checks = sentFor("/resource");
  // A check is a statement and the end of the session; so is a lookup, with no check before.
  EXPECT_LT(lookups * 2, checks * 3) << "lookups " << lookups << ", checks " << checks;
}

// The head of a request that announces a body and asks whether to send it is answered at once
// with the final status; the body never follows as a request.
TEST_F(RestPromisesTest, AnExpectationOfContinueIsAnsweredAtOnce) {
  PromiseServer server(&configuration, 2, 8);
  server.setRequestTimeout(std::chrono::milliseconds(10000));
  struct Case {
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"POST /resource HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2048\r\n\r\n",
       501},
      {"GET /resource HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nContent-Length: 2048\r\n\r\n",
       200},
      {"PUT /resource/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Expect: 100-continue\r\n\r\n",
       501},
      {"POST /resource HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: "
       "100000\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Socket client(server.port());
    ASSERT_TRUE(client.send(c.head));
    const std::string answer = client.receiveAnswer(std::chrono::milliseconds(3000));
    EXPECT_EQ(c.status, statusOf(answer)) << answer;
    EXPECT_NE(std::string::npos, answer.find("Connection: Close")) << answer;
    // The body comes after all: it is read and dropped, never answered.
    client.send(kGet + std::string(2048 - kGet.size(), 'b'));
    bool closed = false;
    EXPECT_EQ("", client.receiveUntilClosed(std::chrono::milliseconds(5000), &closed));
    EXPECT_TRUE(closed);
  }
}

// After close() the port refuses connections at once and another server can take it.
TEST(RestServerCloseTest, CloseFreesTheListeningSocket) {
  PromiseServer first(nullptr, 2, 8);
  const unsigned short port = first.port();
  first.close();
  EXPECT_EQ(port, first.port());
  EXPECT_FALSE(first.isOpen());
  first.open();
  EXPECT_FALSE(first.isOpen()) << "a closed server stays closed";
  errno = 0;
  const int fd = connectTo(port);
  EXPECT_EQ(-1, fd);
  EXPECT_EQ(ECONNREFUSED, errno);
  if (fd >= 0) ::close(fd);
  std::unique_ptr<PromiseServer> second;
  try {
    second = std::make_unique<PromiseServer>(nullptr, 2, 8, port);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the port is still taken after close(): " << e.what();
    return;
  }
  Socket client(port);
  ASSERT_TRUE(client.send("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(404, statusOf(client.receiveAnswer(kPatience)));
}

// While close() waits for a request still running, the port refuses new clients already.
TEST(RestServerCloseTest, CloseRefusesClientsWhileItWaitsForRunningRequests) {
  class SlowServer : public PromiseServer {
   public:
    SlowServer() : PromiseServer(nullptr, 2, 8) {}
    Xib::Hosting::Context* createContext(const std::string&) override {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return nullptr;
    }
    std::atomic<bool> started{false};
  };
  SlowServer server;
  Socket running(server.port());
  ASSERT_TRUE(running.send(kGet));
  while (!server.started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::atomic<bool> closing{true};
  std::thread closer([&] {
    server.close();
    closing = false;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(closing.load()) << "close() did not wait for the running request";
  errno = 0;
  const int fd = connectTo(server.port());
  EXPECT_EQ(-1, fd);
  EXPECT_EQ(ECONNREFUSED, errno);
  if (fd >= 0) ::close(fd);
  closer.join();
}

// The head limit counts the whole head however it arrives, and a refused request gets the same
// answer whatever the pieces its bytes come in.
TEST_F(RestPromisesTest, TheHeadLimitHoldsWhateverTheChunking) {
  PromiseServer server(&configuration, 2, 8);
  std::string manyFields = "GET /resource HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 5000; ++i) manyFields += "X-F" + std::to_string(10000 + i) + ": v\r\n";
  manyFields += "\r\n";
  const std::string oneField =
      "GET /resource HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
  std::string smallFields = "GET /resource HTTP/1.1\r\nHost: x\r\n";
  while (smallFields.size() < 40 * 1024) smallFields += "X-S: 0123456789\r\n";
  smallFields += "\r\n";
  std::string justBelow = "GET /resource HTTP/1.1\r\nHost: x\r\nX-Fill: ";
  justBelow += std::string(32 * 1024 - justBelow.size() - 4, 'f') + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"5000 fields", manyFields, 431},
      {"one field of 64 KiB", oneField, 431},
      {"40 KiB of small fields", smallFields, 431},
      {"a head of exactly 32 KiB", justBelow, 200},
      {"HTTP/2.0", "T / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"a bare CR after the version", "GET /resource HTTP/1.1\rHost: x\r\n\r\n", 400},
      {"text after the version", "GET /resource HTTP/2.0 x\r\nHost: x\r\n\r\n", 400},
      {"a version cut short by the head's end", "GET /resource 3\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    for (const std::size_t step :
         {std::size_t(1), std::size_t(13), std::size_t(1024), std::size_t(0)}) {
      SCOPED_TRACE(std::string(c.name) + ", writes of " + std::to_string(step));
      const int before = server.created.load();
      Socket client(server.port());
      client.send(c.bytes, step);
      const std::string answer = client.receiveAnswer(kPatience);
      EXPECT_EQ(c.status, statusOf(answer)) << answer.substr(0, 200);
      EXPECT_EQ(c.status == 200 ? 1 : 0, server.created.load() - before);
    }
  }
}

// No answer to HEAD carries a body, whatever its status: the next bytes on the connection are
// never a body taken for an answer.
TEST_F(RestPromisesTest, HeadAnswersCarryNoBody) {
  PromiseServer server(&configuration, 2, 8);
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"HEAD /resource HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"HEAD /none HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"HEAD /resource/" + kKnownUid + " HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"HEAD /resource HTTP/1.1\r\nX-A: a\x01z\r\n\r\n", 400},
      {"HEAD /resource HTTP/1.1\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n", 431},
      {"HEAD /resource HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    Socket client(server.port());
    client.send(c.request);
    ::shutdown(client.fd, SHUT_WR);
    const std::string answer = client.receiveUntilClosed(kPatience);
    EXPECT_EQ(c.status, statusOf(answer));
    const std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, headEnd) << answer;
    EXPECT_EQ(answer.size(), headEnd + 4) << "a body follows: " << answer.substr(headEnd + 4);
  }
}

}  // namespace
