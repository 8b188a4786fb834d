// The endpoint on a real socket: a server class derived here, requests over TCP from this
// process, the registry of a scratch database on the harness's server behind the contexts.
#include "xib/Controller/RESTfull/Server.h"

#include "RegistryContext.h"
#include "ScratchRegistry.h"
#include "SlowClients.h"
#include "registry/RegistryTestUtil.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Exception.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;

using xibtest::RegistryContext;

// How the contexts of a test server behave.
enum class Contexts { Normal, Null, ThrowHosting, Slow };

// The size of a server's worker pool and of its queue of accepted connections.
struct Pool {
  int workers;
  int queued;
};

class TestServer : public Xib::Controller::RESTfull::Server {
 public:
  explicit TestServer(const RegistryConfiguration* configuration, Contexts mode = Contexts::Normal,
                      bool openAtOnce = true, Pool pool = {8, 64})
      : Server(0, 2, pool.workers, pool.queued), configuration_(configuration), mode_(mode) {
    if (openAtOnce) open();
  }
  ~TestServer() override { close(); }

  Xib::Hosting::Context* createContext(const std::string& kind) override {
    ++created;
    lastKind = kind;
    switch (mode_) {
      case Contexts::Null:
        return nullptr;
      case Contexts::ThrowHosting:
        throw Xib::Hosting::Exception(1000000, "panel is down");
      case Contexts::Slow:
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
      case Contexts::Normal:
        break;
    }
    return new RegistryContext(configuration_);
  }

  using Server::open;
  std::atomic<int> created{0};
  std::string lastKind;

 private:
  const RegistryConfiguration* configuration_;
  Contexts mode_;
};

struct Answer {
  int status;
  std::string body;
};

Answer ask(unsigned short port, const std::string& method, const std::string& uri,
           int timeoutSeconds = 20) {
  Poco::Net::HTTPClientSession session("127.0.0.1", port);
  session.setTimeout(Poco::Timespan(timeoutSeconds, 0));
  Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& in = session.receiveResponse(response);
  std::ostringstream body;
  Poco::StreamCopier::copyStream(in, body);
  return {static_cast<int>(response.getStatus()), body.str()};
}

// Sends bytes as they are and returns the status line, or "" when the server closed the
// connection (or reset it) without one.
std::string raw(unsigned short port, const std::string& bytes) {
  Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
  socket.setReceiveTimeout(Poco::Timespan(20, 0));
  std::string answer;
  try {
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    char buffer[512];
    int n;
    while (answer.find("\r\n") == std::string::npos &&
           (n = socket.receiveBytes(buffer, sizeof buffer)) > 0) {
      answer.append(buffer, n);
    }
  } catch (const Poco::Net::NetException&) {
    return answer.substr(0, answer.find("\r\n"));
  }
  return answer.substr(0, answer.find("\r\n"));
}

// Sends bytes as they are and returns everything the server sends until it closes the
// connection (or 20 s pass).
std::string exchange(unsigned short port, const std::string& bytes) {
  Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
  socket.setReceiveTimeout(Poco::Timespan(20, 0));
  std::string answer;
  try {
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    char buffer[4096];
    int n;
    while ((n = socket.receiveBytes(buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  } catch (const Poco::Exception&) {
    // A reset ends the answer too.
  }
  return answer;
}

// The status codes of the responses in `answer`, in order.
std::vector<int> statuses(const std::string& answer) {
  std::vector<int> result;
  for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
       at = answer.find("HTTP/1.1 ", at + 1)) {
    if (at == 0 || answer[at - 1] == '\n') result.push_back(std::stoi(answer.substr(at + 9, 3)));
  }
  return result;
}

// Sends bytes as they are, half-closes the connection (nothing more comes from this client)
// and returns everything the server sends until it closes it (or 20 s pass).
std::string exchangeThenHalfClose(unsigned short port, const std::string& bytes) {
  Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
  socket.setReceiveTimeout(Poco::Timespan(20, 0));
  std::string answer;
  try {
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    socket.shutdownSend();
    char buffer[4096];
    int n;
    while ((n = socket.receiveBytes(buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  } catch (const Poco::Exception&) {
    // A reset ends the answer too.
  }
  return answer;
}

// The answers in `bytes`, each as its status line's version and code ("HTTP/1.1 200"), read by
// their Content-Length; what cannot be read as an answer ends the list with "?" and its text.
std::vector<std::string> answersIn(const std::string& bytes) {
  std::vector<std::string> result;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t headEnd = bytes.find("\r\n\r\n", at);
    const std::size_t lineEnd = bytes.find("\r\n", at);
    const std::size_t space = bytes.find(' ', at);
    if (headEnd == std::string::npos || space == std::string::npos || space > lineEnd ||
        lineEnd - space < 4) {
      result.push_back("? " + bytes.substr(at, 60));
      break;
    }
    result.push_back(bytes.substr(at, space + 4 - at));
    std::size_t length = 0;
    const std::string head = bytes.substr(at, headEnd - at);
    const std::size_t field = head.find("\r\nContent-Length: ");
    if (field != std::string::npos) length = std::stoul(head.substr(field + 18));
    at = headEnd + 4 + length;
  }
  return result;
}

class RestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.execute(
        "INSERT INTO xib_registry_object (id, uid, type) VALUES "
        "(1, 'b1e4f1d2-0000-4000-8000-000000000001', 'xib.resource'), "
        "(2, 'p-2', 'xib.package')");
    registry.execute(
        "INSERT INTO xib_resource (id, registry_object_id, service_id, "
        "resource_type) VALUES (101, 1, 'main', 'x.type')");
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, "
        "order_num) VALUES (1, 'title', 'Hello', 0)");
  }
  void TearDown() override {
    EXPECT_EQ(0, RegistryContext::alive().load()) << "every context is deleted with its request";
  }
  xibtest::ScratchRegistry registry;
  const RegistryConfiguration configuration = xibtest::configurationFor(registry);
};

TEST_F(RestServerTest, RoutesMethodsAndIdentifiers) {
  TestServer server(&configuration);
  struct Case {
    std::string method;
    std::string uri;
    int status;
  };
  const std::string longId(37, 'a');
  const std::vector<Case> cases = {
      {"GET", "/resource", 200},
      {"GET", "/RESOURCE/", 200},
      {"GET", "/resource/b1e4f1d2-0000-4000-8000-000000000001", 200},
      {"GET", "/resource/unknown-uid", 404},
      {"GET", "/resource/p-2", 404},  // a registry object, but no resource
      {"GET", "/resource/" + longId, 400},
      {"GET", "/resource/%27%20OR%20%271%27=%271", 404},
      {"GET", "/resource/'OR'1'='1", 404},
      {"GET", "/resource/a%2F..%2F..%2Fetc", 404},
      {"GET", "/resource/abc/def", 404},
      {"GET", "/resource?x=1", 404},
      {"GET", "/nowhere", 404},
      {"GET", "/", 404},
      {"GET", "/resource/.*", 404},
      {"GET", "/resource/(a|b)*", 404},
      {"POST", "/resource", 501},
      {"DELETE", "/resource/abc", 501},
      {"get", "/resource", 501},
      {"POST", "/nowhere", 404},
  };
  for (const Case& c : cases) {
    const Answer answer = ask(server.port(), c.method, c.uri);
    EXPECT_EQ(c.status, answer.status) << c.method << " " << c.uri;
    if (c.status == 404 && c.uri.rfind("/resource/", 0) == 0 && c.uri != "/resource/abc/def") {
      EXPECT_NE(std::string::npos, answer.body.find("Specified resource is not found."));
    }
    if (c.status == 501) {
      EXPECT_NE(std::string::npos, answer.body.find("Required method is not found."));
    }
  }
  EXPECT_EQ("e", server.lastKind);
}

TEST_F(RestServerTest, HostileRequestsGetAnAnswerAndTheServerLives) {
  TestServer server(&configuration);
  // Longer than the HTTP library takes: refused (or the connection closed) before any route is
  // looked at.
  const std::string tooLong =
      raw(server.port(), "GET /resource/" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(tooLong.empty() || tooLong.find(" 400 ") != std::string::npos) << tooLong;
  EXPECT_EQ(404, ask(server.port(), "GET", "/" + std::string(15000, '/') + "x").status);
  EXPECT_EQ(400, ask(server.port(), "GET", "/resource/" + std::string(5000, '(')).status);
  const std::string garbage = raw(server.port(), "\x01\x02 nothing \xff\r\n\r\n");
  EXPECT_TRUE(garbage.empty() || garbage.find(" 400 ") != std::string::npos) << garbage;
  EXPECT_NE(std::string::npos,
            raw(server.port(), "GET /resource/a%00b HTTP/1.1\r\nHost: x\r\n\r\n").find(" 404 "));
  EXPECT_NE(std::string::npos,
            raw(server.port(), "GET /resource/a\x7f HTTP/1.1\r\nHost: x\r\n\r\n").find(" 400 "));
  // A client that connects and says nothing does not block the others.
  Poco::Net::StreamSocket idle(Poco::Net::SocketAddress("127.0.0.1", server.port()));
  EXPECT_EQ(200, ask(server.port(), "GET", "/resource").status);
}

TEST_F(RestServerTest, FailuresOfTheEmbeddingCodeAre500WithoutDetails) {
  for (Contexts mode : {Contexts::Null, Contexts::ThrowHosting}) {
    TestServer server(&configuration, mode);
    const Answer answer = ask(server.port(), "GET", "/resource/abc");
    EXPECT_EQ(500, answer.status);
    EXPECT_EQ(std::string::npos, answer.body.find("panel is down"));
    EXPECT_EQ(501, ask(server.port(), "POST", "/resource").status);
  }
  // A registry that cannot be reached: the database's failure is not shown to the client.
  RegistryConfiguration unreachable = configuration;
  const auto parameters = registry.parameters();
  unreachable.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                  parameters.at("Port"), "no_such_database_here");
  unreachable.setDBAuthInfo(parameters.at("UserName"), "wrong-secret");
  TestServer server(&unreachable);
  const Answer answer = ask(server.port(), "GET", "/resource/abc");
  EXPECT_EQ(500, answer.status);
  EXPECT_EQ(std::string::npos, answer.body.find("wrong-secret"));
  EXPECT_EQ(std::string::npos, answer.body.find("no_such_database_here"));
  // A context whose registry handle is empty fails cleanly too.
  TestServer empty(nullptr);
  EXPECT_EQ(500, ask(empty.port(), "GET", "/resource").status);
}

TEST_F(RestServerTest, NothingReachesTheEmbeddingCodeBeforeItIsOpen) {
  TestServer server(&configuration, Contexts::Normal, false);
  EXPECT_EQ(503, ask(server.port(), "GET", "/resource").status);
  EXPECT_EQ(404, ask(server.port(), "GET", "/nowhere").status);
  EXPECT_EQ(0, server.created.load());
  server.open();
  EXPECT_EQ(200, ask(server.port(), "GET", "/resource").status);
  EXPECT_EQ(1, server.created.load());
}

TEST_F(RestServerTest, ManyClientsAtOnce) {
  TestServer server(&configuration);
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const bool known = (i + t) % 2 == 0;
        const std::string uri = known ? "/resource/b1e4f1d2-0000-4000-8000-000000000001"
                                      : "/resource/none-" + std::to_string(i);
        try {
          if (ask(server.port(), "GET", uri).status != (known ? 200 : 404)) ++wrong;
        } catch (...) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(60, server.created.load());
}

TEST_F(RestServerTest, ClosingWaitsForRunningRequests) {
  auto server = std::make_unique<TestServer>(&configuration, Contexts::Slow);
  const unsigned short port = server->port();
  std::thread client([port] {
    try {
      ask(port, "GET", "/resource");
    } catch (...) {
      // The connection may be cut; the request itself still finishes on the server.
    }
  });
  while (server->created.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.reset();  // must not return while createContext's context is still alive
  EXPECT_EQ(0, RegistryContext::alive().load());
  client.join();
  // The port is free again.
  TestServer again(&configuration);
  EXPECT_EQ(200, ask(again.port(), "GET", "/resource").status);
}

TEST_F(RestServerTest, ARequestBodyIsNeverReadAsARequest) {
  TestServer server(&configuration);
  const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string length = "Content-Length: " + std::to_string(get.size()) + "\r\n";
  std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  std::ostringstream size;
  size << std::hex << get.size();
  chunked += size.str() + "\r\n" + get + "\r\n0\r\n\r\n";
  std::string bigChunks = "Transfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5; ++i) bigChunks += "800\r\n" + std::string(0x800, 'b') + "\r\n";
  bigChunks += "0\r\n\r\n";
  // Small chunks whose extensions make the request far larger than its data.
  std::string longExtensions = "Transfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 8; ++i) longExtensions += "1;x=" + std::string(16000, 'e') + "\r\nb\r\n";
  longExtensions += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> statuses;
    int contexts;  // requests that reached the registry
  };
  const Case cases[] = {
      {"POST whose body is a GET",
       "POST /resource HTTP/1.1\r\nHost: x\r\n" + length + "\r\n" + get,
       {501},
       0},
      {"GET whose body is a GET",
       "GET /resource HTTP/1.1\r\nHost: x\r\n" + length + "\r\n" + get,
       {200},
       1},
      {"a body on a path of no route",
       "POST /nowhere HTTP/1.1\r\nHost: x\r\n" + length + "\r\n" + get,
       {404},
       0},
      {"chunked POST whose body is a GET",
       "POST /resource HTTP/1.1\r\nHost: x\r\n" + chunked,
       {501},
       0},
      {"chunked GET whose body is a GET",
       "GET /resource HTTP/1.1\r\nHost: x\r\n" + chunked,
       {200},
       1},
      {"a length and a coding",
       "POST /resource HTTP/1.1\r\nHost: x\r\n" + length + chunked,
       {400},
       0},
      {"two lengths",
       "GET /resource HTTP/1.1\r\nHost: x\r\n" + length + length + "\r\n" + get,
       {400},
       0},
      {"a coding other than chunked",
       "GET /resource HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + get,
       {400},
       0},
      {"a declared body over the cap",
       "POST /resource HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + get,
       {413},
       0},
      {"chunks over the cap", "GET /resource HTTP/1.1\r\nHost: x\r\n" + bigChunks + get, {413}, 0},
      {"chunk extensions over the request's cap",
       "GET /resource HTTP/1.1\r\nHost: x\r\n" + longExtensions + get,
       {413},
       0},
      {"POST without a body, then a GET",
       "POST /resource HTTP/1.1\r\nHost: x\r\n\r\n" + get,
       {501},
       0},
      // Without a body the connection stays open for the next request.
      {"two GETs",
       get + "GET /resource HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {200, 200},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.created.load();
    const std::string answer = exchange(server.port(), c.bytes);
    EXPECT_EQ(c.statuses, statuses(answer)) << answer;
    EXPECT_EQ(c.contexts, server.created.load() - before);
    if (c.contexts < 2) {
      EXPECT_NE(std::string::npos, answer.find("Connection: Close")) << answer;
    }
  }
}

TEST_F(RestServerTest, SlowClientsAreDroppedAndHoldNoWorker) {
  TestServer server(&configuration);
  EXPECT_EQ(std::chrono::milliseconds(5000), server.requestTimeout());
  const std::chrono::milliseconds bound(2000);
  server.setRequestTimeout(bound);
  EXPECT_EQ(bound, server.requestTimeout());

  // Twice as many clients as workers, each sending its head a byte every 250 ms; each gives up
  // (finishes) after 60 bytes (15 s), so none finishes unless the server keeps a connection
  // far past its bound.
  xibtest::SlowClients slow(server.port(), 0, 16, std::chrono::milliseconds(250), 60);
  slow.waitConnected(16);
  const Answer answer = ask(server.port(), "GET", "/resource");
  const int finishedBeforeAnswer = slow.finished();
  // Each client is dropped at least once, then keeps going on a new connection until stopped.
  while (slow.dropped() < 16 && slow.finished() == 0 && slow.failures().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  slow.stop();
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(0, finishedBeforeAnswer);
  EXPECT_EQ(0, slow.finished());
  // Only the server closing a connection counts as a drop: a refused connection, a timeout or
  // any other error fails the test.
  EXPECT_EQ(std::vector<std::string>{}, slow.failures());
  EXPECT_GE(slow.dropped(), 16);
  EXPECT_EQ(1, server.created.load());
  // A request sent at once is served however long the connection had waited before it.
  EXPECT_EQ(200, ask(server.port(), "GET", "/resource").status);
}

TEST_F(RestServerTest, AGetIsAnsweredWhileSlowBodiesAreStillUnfinished) {
  // Few workers and a queue that takes every client, so the slow clients fill both.
  TestServer server(&configuration, Contexts::Normal, true, {2, 512});
  const std::chrono::milliseconds bound(1000);
  server.setRequestTimeout(bound);
  // Clients that send the heads of 8000-byte bodies and then the bodies, and clients that send
  // their heads, one byte per tick, connecting again whenever they are dropped. Each gives up
  // after ten bounds' worth of bytes; a server that lets waiting in its queue renew a deadline
  // holds every slow body for a whole bound in turn (24 bounds here) before the GET.
  const std::chrono::milliseconds tick(100);
  xibtest::SlowClients slow(server.port(), 48, 16, tick, static_cast<int>(10 * bound / tick));
  slow.waitConnected(64);
  // The GET has only what is left of its own bound when a worker takes it: on a loaded machine
  // that can run out before its head is read, and it is dropped like any late request. It is
  // asked again then; what counts is that it is answered before the slow clients give up.
  Answer answer{0, std::string()};
  for (int attempt = 0; attempt < 5 && answer.status == 0; ++attempt) {
    try {
      answer = ask(server.port(), "GET", "/resource", 120);
    } catch (const Poco::Net::NoMessageException&) {
      // Dropped at its deadline without an answer.
    }
  }
  const int finishedBeforeAnswer = slow.finished();
  // The GET may well be answered before any slow client reaches its deadline: they are still
  // dropped at it.
  while (slow.dropped() == 0 && slow.finished() == 0 && slow.failures().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  slow.stop();
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(0, finishedBeforeAnswer) << "the GET was answered only after slow clients gave up";
  EXPECT_EQ(std::vector<std::string>{}, slow.failures());
  EXPECT_GT(slow.dropped(), 0);
  EXPECT_EQ(1, server.created.load());
}

TEST_F(RestServerTest, MalformedFramingIsRefusedAndNothingReachesTheRegistry) {
  TestServer server(&configuration);
  // Each request carries a GET where a misread framing would find one.
  const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string head = "GET /resource HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a list of lengths", head + "Content-Length: 0, 59\r\n\r\n" + get},
      {"a hex length", head + "Content-Length: 0x3b\r\n\r\n" + get},
      {"a length past 2^64", head + "Content-Length: 18446744073709551617\r\n\r\n" + get},
      {"a signed length", head + "Content-Length: +5\r\n\r\n" + get},
      {"a chunk size that is not hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + get},
      {"a chunk size with trailing text",
       head + "Transfer-Encoding: chunked\r\n\r\n3 zz\r\nabc\r\n0\r\n\r\n" + get},
      {"a chunk without its line end",
       head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n" + get},
      {"a chunk size of nine digits",
       head + "Transfer-Encoding: chunked\r\n\r\n000000003\r\nabc\r\n0\r\n\r\n" + get},
      {"a space before the coding's colon",
       head + "Transfer-Encoding : chunked\r\n\r\n23\r\n" + get + "\r\n0\r\n\r\n"},
      {"a tab before the length's colon", head + "Content-Length\t: 35\r\n\r\n" + get},
      {"a space before any colon", head + "X-Any : y\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.created.load();
    const std::string answer = exchange(server.port(), c.bytes);
    EXPECT_EQ(std::vector<int>{400}, statuses(answer)) << answer;
    EXPECT_NE(std::string::npos, answer.find("Connection: Close")) << answer;
    EXPECT_EQ(0, server.created.load() - before);
  }
  // Well-framed, the same shapes are served.
  EXPECT_EQ(std::vector<int>{200},
            statuses(exchange(server.port(), head + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\n"
                                                    "abc\r\n0\r\nX-Trailer: t\r\n\r\n")));
  EXPECT_EQ(1, server.created.load());
}

TEST_F(RestServerTest, EachRequestIsReadByItsWholeHeadAndNothingElse) {
  TestServer server(&configuration);
  const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string getLength = std::to_string(get.size());
  std::ostringstream getChunk;
  getChunk << std::hex << get.size() << "\r\n" << get << "\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> answers;
    int registryCalls;
  };
  const std::string ok = "HTTP/1.1 200";
  const std::string bad = "HTTP/1.1 400";
  const std::string notFound = "HTTP/1.1 404";
  const std::string badVersion = "HTTP/1.1 505";
  const Case cases[] = {
      // Bytes of a value are kept as they are, never dropped or taken for a line end.
      {"0xff in a value", "GET /resource HTTP/1.1\r\nX-A: \xff\r\n\r\n", {ok}, 1},
      {"0x80 in a value", "GET /resource HTTP/1.1\r\nX-A: a\x80z\xff\xfe\r\n\r\n", {ok}, 1},
      {"0xff before a length whose body is a GET",
       "GET /resource HTTP/1.1\r\nX-A: \xff\r\nContent-Length: " + getLength + "\r\n\r\n" + get,
       {ok},
       1},
      {"0xff then a folded line holding a GET",
       "GET /none HTTP/1.1\r\nX-A: \xff\r\n GET /resource HTTP/1.1\r\n\r\n",
       {bad},
       0},
      {"0xff in the target", "GET /resource\xff HTTP/1.1\r\nHost: x\r\n\r\n", {notFound}, 0},
      {"0xff in a value, then a second request",
       "GET /resource HTTP/1.1\r\nX-A: \xff\r\n\r\nGET /resource/none HTTP/1.1\r\n\r\n",
       {ok, notFound},
       2},
      // Control bytes are refused wherever they are.
      {"SOH in a value", "GET /resource HTTP/1.1\r\nX-A: a\x01z\r\n\r\n", {bad}, 0},
      {"NUL in a value", std::string("GET /resource HTTP/1.1\r\nX-A: a\0z\r\n\r\n", 36), {bad}, 0},
      {"DEL in a value", "GET /resource HTTP/1.1\r\nX-A: a\x7fz\r\n\r\n", {bad}, 0},
      {"ESC in a name", "GET /resource HTTP/1.1\r\nX\x1b: a\r\n\r\n", {bad}, 0},
      // Only CR LF ends a line, and only an empty line ends a head.
      {"LF line ends", "GET /resource HTTP/1.1\nHost: x\n\n", {bad}, 0},
      {"LF line ends after the request line", "GET /resource HTTP/1.1\r\nHost: x\n\n", {bad}, 0},
      {"a bare CR in a value", "GET /resource HTTP/1.1\r\nX-A: a\rz\r\n\r\n", {bad}, 0},
      {"bare CR line ends", "GET /resource HTTP/1.1\rHost: x\r\r", {bad}, 0},
      {"a folded line", "GET /resource HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", {bad}, 0},
      {"a folded coding",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding:\r\n chunked\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      {"a head without its empty line", "GET /resource HTTP/1.1\r\n", {}, 0},
      {"a head cut after a field", "GET /resource HTTP/1.1\r\nHost: x\r\n", {}, 0},
      {"a head cut in its request line", "GET /resource HTTP/1.", {}, 0},
      // HTTP/1.0 and HTTP/1.1 only; the answer is always the server's own HTTP/1.1.
      {"no version", "GET /resource\r\nHost: x\r\n\r\n", {bad}, 0},
      {"another protocol", "GET /resource XYZ/1.1\r\nHost: x\r\n\r\n", {bad}, 0},
      {"text after the version", "GET /resource HTTP/1.1 x\r\nHost: x\r\n\r\n", {bad}, 0},
      {"a lower-case protocol", "GET /resource http/1.1\r\nHost: x\r\n\r\n", {bad}, 0},
      {"HTTP/2.0", "GET /resource HTTP/2.0\r\nHost: x\r\n\r\n", {badVersion}, 0},
      {"HTTP/1.2", "GET /resource HTTP/1.2\r\nHost: x\r\n\r\n", {badVersion}, 0},
      {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", {badVersion}, 0},
      {"HTTP/1.0", "GET /resource HTTP/1.0\r\n\r\n", {ok}, 1},
      {"HTTP/1.0 kept alive",
       "GET /resource HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /resource HTTP/1.0\r\n\r\n",
       {ok, ok},
       2},
      // Nothing in a head is decoded.
      {"an encoded length",
       "GET /resource HTTP/1.1\r\nContent-Length: =?UTF-8?Q?5?=\r\n\r\nabcde",
       {bad},
       0},
      {"an encoded coding",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: =?UTF-8?Q?chunked?=\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      // The codings of every field together: chunked, once and last.
      {"chunked, then identity in another field",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "identity\r\n\r\n" +
           getChunk.str(),
       {bad},
       0},
      {"chunked in two fields",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n" +
           getChunk.str(),
       {bad},
       0},
      {"identity, then chunked in another field",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: "
       "chunked\r\n\r\n" +
           getChunk.str(),
       {bad},
       0},
      {"chunked, identity in one field",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      {"chunked twice in one field",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      // A length and a coding together, either way round.
      {"a length, then a coding",
       "GET /resource HTTP/1.1\r\nContent-Length: " + getLength +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      {"a coding, then a length",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: " + getLength +
           "\r\n\r\n" + getChunk.str(),
       {bad},
       0},
      {"a list of equal lengths",
       "GET /resource HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc",
       {bad},
       0},
      // Chunk extensions and trailers are read and dropped with the body.
      {"chunk extensions",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b;c=\"d e\"\r\nabc\r\n"
       "0;last\r\n\r\n",
       {ok},
       1},
      {"trailers",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n"
       "X-U: \xff\r\n\r\n",
       {ok},
       1},
      {"a trailer cut short",
       "GET /resource HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n",
       {},
       0},
      {"a body cut short", "GET /resource HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", {}, 0},
      {"two GETs", get + get, {ok, ok}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.created.load();
    const std::string answer = exchangeThenHalfClose(server.port(), c.bytes);
    EXPECT_EQ(c.answers, answersIn(answer)) << answer;
    EXPECT_EQ(c.registryCalls, server.created.load() - before);
  }
}

TEST_F(RestServerTest, AHeadCutByItsDeadlineNeverReachesTheRegistry) {
  TestServer server(&configuration);
  server.setRequestTimeout(std::chrono::milliseconds(300));
  for (int attempt = 0; attempt < 3; ++attempt) {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server.port()));
    socket.setReceiveTimeout(Poco::Timespan(20, 0));
    const std::string head = "GET /resource HTTP/1.1\r\nHost: x\r\n";
    std::string answer;
    try {
      socket.sendBytes(head.data(), static_cast<int>(head.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      socket.sendBytes("\r\n", 2);
      char buffer[512];
      int n;
      while ((n = socket.receiveBytes(buffer, sizeof buffer)) > 0) answer.append(buffer, n);
    } catch (const Poco::Exception&) {
      // Dropped: what the test expects.
    }
    EXPECT_EQ(std::vector<std::string>{}, answersIn(answer)) << answer;
  }
  EXPECT_EQ(0, server.created.load());
}

TEST_F(RestServerTest, AWholeRequestIsServedHoweverLongItWaitsForAWorker) {
  // Each request takes 300 ms of a worker, far past the bound: requests that arrived whole wait
  // for a worker as long as it takes, and each pipelined one is served in turn.
  TestServer server(&configuration, Contexts::Slow, true, {2, 64});
  server.setRequestTimeout(std::chrono::milliseconds(100));
  const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string pipelined;
  for (int i = 0; i < 3; ++i) pipelined += get;
  std::vector<std::thread> clients;
  std::vector<std::vector<std::string>> answers(5);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] {
      answers[i] = answersIn(exchangeThenHalfClose(server.port(), i == 0 ? pipelined : get));
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(std::vector<std::string>(3, "HTTP/1.1 200"), answers[0]);
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_EQ(std::vector<std::string>{"HTTP/1.1 200"}, answers[i]) << i;
  }
  EXPECT_EQ(7, server.created.load());
}

TEST(RestServerPoolTest, AQueueOfNoConnectionsIsRefused) {
  struct Zero : Xib::Controller::RESTfull::Server {
    Zero() : Server(0, 2, 8, 0) {}
    Xib::Hosting::Context* createContext(const std::string&) override { return nullptr; }
  };
  try {
    Zero zero;
    ADD_FAILURE() << "a server with a queue of 0 was made";
  } catch (const Poco::InvalidArgumentException& e) {
    EXPECT_NE(std::string::npos, e.displayText().find("queue")) << e.displayText();
  }
}

// A client with a tiny receive window that pipelines requests for answers (of a route that
// needs no registry) and reads none of them: the answers fill its window and the server's send
// buffer, and the worker's next send blocks. Returns the connected socket.
int floodUnread(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int small = 2048;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const timeval sendLimit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  std::string pipeline;
  // About 12 MiB of answers: more than the largest send buffer the kernel gives (4 MiB).
  for (int i = 0; i < 40000; ++i) pipeline += "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
  std::size_t sent = 0;
  while (sent < pipeline.size()) {
    const ssize_t n = ::send(fd, pipeline.data() + sent, pipeline.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server stopped reading (or shut the connection)
    sent += static_cast<std::size_t>(n);
  }
  return fd;
}

TEST_F(RestServerTest, ClientsThatNeverReadTheirAnswersHoldNoWorker) {
  // As many such clients as workers: a worker blocked in a send for good answers nobody else.
  TestServer server(&configuration, Contexts::Normal, true, {2, 64});
  server.setRequestTimeout(std::chrono::milliseconds(1000));
  std::vector<std::thread> clients;
  std::vector<int> sockets(2, -1);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    clients.emplace_back([&sockets, i, &server] { sockets[i] = floodUnread(server.port()); });
  }
  for (std::thread& client : clients) client.join();
  for (const int fd : sockets) EXPECT_LE(0, fd);
  Answer answer{0, std::string()};
  try {
    answer = ask(server.port(), "GET", "/resource", 30);
  } catch (const Poco::Exception& e) {
    ADD_FAILURE() << "no answer beside clients that read none of theirs: " << e.displayText();
  }
  for (const int fd : sockets) {
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(200, answer.status);
}

TEST(RestServerBindTest, ABusyPortFailsTheConstructor) {
  TestServer first(nullptr);
  struct Second : Xib::Controller::RESTfull::Server {
    explicit Second(unsigned short port)
        : Server(Poco::Net::IPAddress("127.0.0.1"), port, 1, 2, 4) {}
    Xib::Hosting::Context* createContext(const std::string&) override { return nullptr; }
  };
  EXPECT_ANY_THROW(Second second(first.port()));
}

}  // namespace
