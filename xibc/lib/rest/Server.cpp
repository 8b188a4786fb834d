#include "xib/Controller/RESTfull/Server.h"

#include "rest/Framing.h"
#include "rest/Handlers.h"
#include "rest/RequestDeadlines.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Exception.h"
#include "xib/Registry/DBAccess/ResourceLookup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPFixedLengthStream.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/SharedPtr.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <exception>
#include <memory>
#include <stdexcept>

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

const int kResources = 1;
const int kResource = 2;
const char kContextKind[] = "e";
const char kNotFound[] = "Specified resource is not found.";

struct NotFound : std::runtime_error {
  NotFound() : std::runtime_error(kNotFound) {}
};
struct BadRequest : std::runtime_error {
  explicit BadRequest(const char* message) : std::runtime_error(message) {}
};

// Answers every request with one status and a fixed message.
class StatusHandler : public EndpointHandler {
 public:
  StatusHandler(Poco::Net::HTTPResponse::HTTPStatus status, const char* message)
      : status_(status), message_(message) {}
  void serve() override { sendErrorResponse(status_, message_); }

 private:
  Poco::Net::HTTPResponse::HTTPStatus status_;
  const char* message_;
};

// A registry object UID is at most 36 characters; anything longer, or holding a control
// character, space or non-ASCII byte, cannot name one.
void checkResourceId(const std::string& id) {
  if (id.empty() || id.size() > 36) throw BadRequest("Malformed resource identifier.");
  for (unsigned char c : id) {
    if (c <= 0x20 || c >= 0x7f) throw BadRequest("Malformed resource identifier.");
  }
}

// Sends a whole answer with `status` and `message` in the page the HTTP library writes for its
// own errors, and flushes it, within the bound an answer has.
void sendPage(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
              const char* message) {
  RequestDeadlines::answering();
  response.setStatusAndReason(status);
  const std::string title = std::to_string(static_cast<int>(status)) + " - " +
                            Poco::Net::HTTPResponse::getReasonForStatus(status);
  const std::string page = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title +
                           "</H1><P>" + message + "</P></BODY></HTML>";
  response.setContentType("text/html");
  response.setContentLength(static_cast<std::streamsize>(page.size()));
  std::ostream& out = response.send();
  out << page;
  out.flush();
}

// At most this much of what a refused client still sends is read and dropped.
constexpr std::size_t kMaxDrain = 1u << 20;

// Ends sending and reads what the client still sends for a moment (within the request's
// deadline, which the watch enforces) before the connection closes: closing with unread bytes
// resets the connection, which can destroy the answer before the client has read it.
void drainBeforeClose(Poco::Net::StreamSocket& socket) {
  try {
    socket.shutdownSend();
    char block[4096];
    std::size_t drained = 0;
    while (drained < kMaxDrain &&
           socket.poll(Poco::Timespan(0, 500000), Poco::Net::Socket::SELECT_READ)) {
      const int n = socket.receiveBytes(block, sizeof block);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  } catch (const Poco::Exception&) {
    // Gone already: nothing left to drain.
  }
}

// One byte of the session (-1 at its end), read through a stream that cannot read past it.
int nextByte(Poco::Net::HTTPSession& session) {
  Poco::Net::HTTPFixedLengthInputStream in(session, 1);
  return in.get();
}

// A line ended by CR LF, without them; false at the end of input, at a bare CR or LF, or past
// `max` characters.
bool readLine(Poco::Net::HTTPSession& session, std::string& line, std::size_t max) {
  line.clear();
  for (;;) {
    const int c = nextByte(session);
    if (c < 0 || c == '\n') return false;
    if (c == '\r') return nextByte(session) == '\n';
    if (line.size() == max) return false;
    line += static_cast<char>(c);
  }
}

enum class Body { Read, TooLarge, Malformed };

// A size line with its extensions, and the trailer after the last chunk, are at most this long.
constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::size_t kMaxTrailer = 8192;

// Reads and drops a chunked body, strictly: a size line that is not hex digits (with an optional
// extension), a chunk not followed by CR LF or a body cut short is malformed, not an end.
Body discardChunked(Poco::Net::HTTPSession& session, std::streamsize maxBody) {
  std::string line;
  std::streamsize total = 0;
  for (;;) {
    std::size_t size = 0;
    if (!readLine(session, line, kMaxChunkLine) || !parseChunkSize(line, size)) {
      return Body::Malformed;
    }
    if (size == 0) break;
    if (static_cast<std::streamsize>(size) > maxBody - total) return Body::TooLarge;
    Poco::Net::HTTPFixedLengthInputStream data(session, static_cast<std::streamsize>(size));
    char block[1024];
    std::streamsize read = 0;
    while (data.read(block, sizeof block) || data.gcount() > 0) read += data.gcount();
    if (read != static_cast<std::streamsize>(size)) return Body::Malformed;
    total += read;
    if (!readLine(session, line, 0)) return Body::Malformed;
  }
  for (std::size_t trailer = 0;;) {
    if (!readLine(session, line, kMaxTrailer - trailer)) return Body::Malformed;
    if (line.empty()) return Body::Read;
    trailer += line.size();
  }
}

// One connection: HTTP served request after request, as the HTTP library's own connection does,
// under the connection's request deadlines; a request head the library cannot read (a malformed
// line, a Content-Length that is not a number) is answered 400 and ends the connection.
class TimedConnection : public Poco::Net::TCPServerConnection {
 public:
  TimedConnection(const Poco::Net::StreamSocket& socket, RequestDeadlines& deadlines,
                  Poco::Net::HTTPServerParams::Ptr params,
                  Poco::Net::HTTPRequestHandlerFactory::Ptr router)
      : TCPServerConnection(socket), deadlines_(deadlines), params_(params), router_(router) {}

  void run() override {
    const std::shared_ptr<RequestDeadlines::Watch> watch = deadlines_.begin(socket());
    if (!watch) {
      // Past its deadline without a whole request, or the server is stopping.
      try {
        socket().shutdown();
      } catch (const Poco::Exception&) {
        // Gone already.
      }
      return;
    }
    struct End {
      RequestDeadlines& deadlines;
      const std::shared_ptr<RequestDeadlines::Watch>& watch;
      ~End() { deadlines.end(watch); }
    } end{deadlines_, watch};
    try {
      Poco::Net::HTTPServerSession session(socket(), params_);
      while (session.hasMoreRequests() && serveRequest(session)) {
      }
    } catch (const Poco::Exception&) {
      // A connection cut by its deadline, by the server's stop or by the client.
    }
  }

 private:
  // Serves the next request; false when the connection is to end.
  bool serveRequest(Poco::Net::HTTPServerSession& session) {
    Poco::Net::HTTPServerResponseImpl response(session);
    std::unique_ptr<Poco::Net::HTTPServerRequestImpl> request;
    try {
      request = std::make_unique<Poco::Net::HTTPServerRequestImpl>(response, session, params_);
    } catch (const Poco::Net::NoMessageException&) {
      return false;
    } catch (const Poco::Net::MessageException&) {
      refuseHead(session);
      return false;
    } catch (const Poco::SyntaxException&) {
      // The library's parse of Content-Length ("0, 59", "0x3b", a value past 2^64).
      refuseHead(session);
      return false;
    }
    response.setDate(Poco::Timestamp());
    response.setVersion(request->getVersion());
    response.setKeepAlive(params_->getKeepAlive() && request->getKeepAlive() &&
                          session.canKeepAlive());
    std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(router_->createRequestHandler(*request));
    if (request->getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK) {
      response.sendContinue();
    }
    handler->handleRequest(*request, response);
    session.setKeepAlive(params_->getKeepAlive() && response.getKeepAlive() &&
                         session.canKeepAlive());
    return true;
  }

  // Answers 400 to a head the library could not read; its request object is gone, so the
  // answer is a new one, and the connection ends after it.
  void refuseHead(Poco::Net::HTTPServerSession& session) {
    Poco::Net::HTTPServerResponseImpl answer(session);
    answer.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    answer.setKeepAlive(false);
    session.setKeepAlive(false);
    sendPage(answer, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "Malformed request head.");
    drainBeforeClose(socket());
  }

  RequestDeadlines& deadlines_;
  Poco::Net::HTTPServerParams::Ptr params_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr router_;
};

class TimedConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
 public:
  TimedConnectionFactory(RequestDeadlines& deadlines, Poco::Net::HTTPServerParams::Ptr params,
                         Poco::Net::HTTPRequestHandlerFactory::Ptr router)
      : deadlines_(deadlines), params_(params), router_(router) {}
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    return new TimedConnection(socket, deadlines_, params_, router_);
  }

 private:
  RequestDeadlines& deadlines_;
  Poco::Net::HTTPServerParams::Ptr params_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr router_;
};

// Without port reuse: a second server on a port in use fails instead of silently sharing it.
Poco::Net::ServerSocket listenOn(const Poco::Net::SocketAddress& address) {
  Poco::Net::ServerSocket socket;
  socket.bind(address, true, false);
  socket.listen(64);
  return socket;
}

}  // namespace

urlRouterReqFactory::urlRouterReqFactory(Server* server) : server_(server) {
  root_.addRoute("/resource")->setRouteId(kResources);
  root_.addRoute("/resource/{resourceID}")->setRouteId(kResource);
}

urlRouterReqFactory::~urlRouterReqFactory() = default;

Poco::Net::HTTPRequestHandler* urlRouterReqFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
  const RouteMatch match = root_.matchRoute(request.getURI());
  const int route = match.node == nullptr ? 0 : match.node->routeId();
  if (route == 0) {
    return new StatusHandler(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "No such route.");
  }
  if (!server_->isOpen()) {
    return new StatusHandler(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                             "The service is not available.");
  }
  if (route == kResources) return new ResourceMgrRequest(server_);
  return new ResourceRequest(server_, match.variables);
}

void EndpointHandler::run() {
  struct Answered {
    ~Answered() { RequestDeadlines::responseSent(); }
  } answered;
  Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_OK;
  const char* message = nullptr;
  if (!discardBody(status, message)) {
    refuse(status, message);
    RequestDeadlines::requestTaken();
    return;
  }
  RequestDeadlines::requestTaken();
  // Bytes after a request of another method are not read as a request either.
  if (request().getMethod() != "GET") response().setKeepAlive(false);
  serve();
}

bool EndpointHandler::discardBody(Poco::Net::HTTPResponse::HTTPStatus& status,
                                  const char*& message) {
  using Poco::Net::HTTPResponse;
  Poco::Net::HTTPServerRequest& in = request();
  const auto refused = [&](HTTPResponse::HTTPStatus code, const char* text) {
    // Nothing after a refused request is read from the connection.
    response().setKeepAlive(false);
    status = code;
    message = text;
    return false;
  };
  // A name the library kept with a space before its colon ("Transfer-Encoding : chunked") is
  // no field it looks at, though a lenient proxy in front may have framed the request by it.
  for (const auto& field : in) {
    if (!isHeaderName(field.first)) {
      return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed header field name.");
    }
  }
  static const std::string kLength = "Content-Length";
  static const std::string kCoding = "Transfer-Encoding";
  int lengths = 0;
  std::string length;
  for (auto it = in.find(kLength); it != in.end() && Poco::icompare(it->first, kLength) == 0;
       ++it) {
    ++lengths;
    length = it->second;
  }
  const bool coded = in.has(kCoding);
  if (!coded && lengths == 0) return true;
  // Whatever happens below, nothing after this request is read from the connection.
  response().setKeepAlive(false);
  if (lengths > 1 || (coded && lengths > 0) ||
      (coded && Poco::icompare(in.get(kCoding), std::string("chunked")) != 0)) {
    return refused(HTTPResponse::HTTP_BAD_REQUEST, "The length of the request body is ambiguous.");
  }
  try {
    if (coded) {
      auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&in);
      const Body body =
          impl == nullptr ? Body::Malformed : discardChunked(impl->session(), kMaxBody);
      if (body == Body::TooLarge) {
        return refused(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                       "The request body is too large.");
      }
      if (body == Body::Malformed) {
        return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed request body.");
      }
      return true;
    }
    long long expected = 0;
    if (!parseContentLength(length, expected)) {
      return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed Content-Length.");
    }
    if (expected > kMaxBody) {
      return refused(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, "The request body is too large.");
    }
    std::istream& body = in.stream();
    char block[1024];
    std::streamsize total = 0;
    while (body.read(block, sizeof block) || body.gcount() > 0) total += body.gcount();
    if (body.bad() || total != expected) {
      return refused(HTTPResponse::HTTP_BAD_REQUEST, "The request body is incomplete.");
    }
  } catch (const Poco::Exception&) {
    return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed request body.");
  }
  return true;
}

void EndpointHandler::refuse(Poco::Net::HTTPResponse::HTTPStatus status, const char* message) {
  // Sent and flushed here: the library would flush it only after the handler, when the
  // connection is drained already.
  try {
    sendPage(response(), status, message);
  } catch (const Poco::Exception&) {
    return;
  }
  auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request());
  if (impl != nullptr) drainBeforeClose(impl->socket());
}

void ResourceHandlerBase::serve() {
  using Poco::Net::HTTPResponse;
  if (request().getMethod() != "GET") {
    sendErrorResponse(HTTPResponse::HTTP_NOT_IMPLEMENTED, "Required method is not found.");
    return;
  }
  try {
    std::unique_ptr<Hosting::Context> context(server_->createContext(kContextKind));
    if (!context) XIB_THROW("the server made no hosting context");
    get(*context);
  } catch (const NotFound&) {
    sendErrorResponse(HTTPResponse::HTTP_NOT_FOUND, kNotFound);
    return;
  } catch (const BadRequest& e) {
    sendErrorResponse(HTTPResponse::HTTP_BAD_REQUEST, e.what());
    return;
  } catch (const Hosting::Exception& e) {
    Util::logger().error() << "resource endpoint: the hosting context failed: "
                           << e.getErrorMessage();
    sendErrorResponse(HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "Internal error.");
    return;
  } catch (const std::exception& e) {
    Util::logger().error() << "resource endpoint: " << e.what();
    sendErrorResponse(HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "Internal error.");
    return;
  } catch (...) {
    Util::logger().error() << "resource endpoint: unknown failure";
    sendErrorResponse(HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "Internal error.");
    return;
  }
  // An empty answer rather than none, so a client never waits for one.
  response().setStatus(HTTPResponse::HTTP_OK);
  response().setContentLength(0);
  RequestDeadlines::answering();
  response().send();
}

void ResourceMgrRequest::get(Hosting::Context& context) {
  // Proves the registry can be reached; the session is released at once, with the registry.
  const Registry registry = context.registry();
  Xib::Registry::DBAccess::checkRegistryReachable(registry.getStorageDescriptor());
}

ResourceRequest::ResourceRequest(Server* server,
                                 const std::map<std::string, std::string>& variables)
    : ResourceHandlerBase(server) {
  const auto id = variables.find("resourceID");
  if (id != variables.end()) resourceId_ = id->second;
}

void ResourceRequest::get(Hosting::Context& context) {
  checkResourceId(resourceId_);
  const Registry registry = context.registry();
  if (!Xib::Registry::DBAccess::isResourceRegistered(registry.getStorageDescriptor(),
                                                     resourceId_)) {
    throw NotFound();
  }
}

Server::Server(const Poco::Net::IPAddress& address, unsigned short port, int minThreads,
               int maxThreads, int maxQueued)
    : threadPool_(minThreads, maxThreads, 60),
      socket_(listenOn(Poco::Net::SocketAddress(address, port))),
      params_(getSrvParams(maxThreads, maxQueued)),
      deadlines_(std::make_shared<RequestDeadlines>(kDefaultRequestTimeout)),
      router_(new urlRouterReqFactory(this)),
      server_(new TimedConnectionFactory(*deadlines_, params_, router_), threadPool_, socket_,
              params_) {
  server_.setConnectionFilter(deadlines_->acceptStamp());
  server_.start();
}

Server::Server(unsigned short port, int minThreads, int maxThreads, int maxQueued)
    : Server(Poco::Net::IPAddress("127.0.0.1"), port, minThreads, maxThreads, maxQueued) {}

Server::~Server() { close(); }

unsigned short Server::port() const { return socket_.address().port(); }

void Server::open() { open_.store(true); }

void Server::setRequestTimeout(std::chrono::milliseconds timeout) { deadlines_->setBound(timeout); }

std::chrono::milliseconds Server::requestTimeout() const { return deadlines_->bound(); }

void Server::close() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  open_.store(false);
  server_.stop();
  deadlines_->stop();
  // Requests still running finish before the embedding code's part goes.
  threadPool_.joinAll();
}

Poco::AutoPtr<Poco::Net::HTTPServerParams> Server::getSrvParams(int maxThreads, int maxQueued) {
  Poco::AutoPtr<Poco::Net::HTTPServerParams> params(new Poco::Net::HTTPServerParams());
  params->setMaxThreads(maxThreads);
  params->setMaxQueued(maxQueued);
  params->setKeepAlive(true);
  return params;
}

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
