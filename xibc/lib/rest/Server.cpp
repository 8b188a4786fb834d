#include "xib/Controller/RESTfull/Server.h"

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
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/SharedPtr.h>
#include <Poco/String.h>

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

// One connection: HTTP as the library serves it, under the connection's request deadlines.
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
      Poco::Net::HTTPServerConnection connection(socket(), params_, router_);
      connection.run();
    } catch (const Poco::Exception&) {
      // A connection cut by its deadline, by the server's stop or by the client.
    }
  }

 private:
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

void urlRouterReqFactory::stopConnections(bool abort) { serverStopped(this, abort); }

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
  const auto refused = [&](HTTPResponse::HTTPStatus code, const char* text) {
    status = code;
    message = text;
    return false;
  };
  if (lengths > 1 || (coded && lengths > 0) ||
      (coded && Poco::icompare(in.get(kCoding), std::string("chunked")) != 0)) {
    return refused(HTTPResponse::HTTP_BAD_REQUEST, "The length of the request body is ambiguous.");
  }
  std::streamsize expected = -1;
  if (!coded) {
    if (length.empty() || length.size() > 18 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
      return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed Content-Length.");
    }
    expected = static_cast<std::streamsize>(std::stoll(length));
    if (expected > kMaxBody) {
      return refused(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, "The request body is too large.");
    }
  }
  std::streamsize total = 0;
  try {
    std::istream& body = in.stream();
    char block[1024];
    while (body.read(block, sizeof block) || body.gcount() > 0) {
      total += body.gcount();
      if (total > kMaxBody) {
        return refused(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
                       "The request body is too large.");
      }
    }
    if (body.bad() || (expected >= 0 && total != expected)) {
      return refused(HTTPResponse::HTTP_BAD_REQUEST, "The request body is incomplete.");
    }
  } catch (const Poco::Exception&) {
    return refused(HTTPResponse::HTTP_BAD_REQUEST, "Malformed request body.");
  }
  return true;
}

void EndpointHandler::refuse(Poco::Net::HTTPResponse::HTTPStatus status, const char* message) {
  // The page sendErrorResponse writes, sent and flushed here: the library would flush it only
  // after the handler, when the connection is drained already.
  response().setStatusAndReason(status);
  const std::string title = std::to_string(static_cast<int>(status)) + " - " +
                            Poco::Net::HTTPResponse::getReasonForStatus(status);
  const std::string page = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title +
                           "</H1><P>" + message + "</P></BODY></HTML>";
  response().setContentType("text/html");
  response().setContentLength(static_cast<std::streamsize>(page.size()));
  try {
    std::ostream& out = response().send();
    out << page;
    out.flush();
  } catch (const Poco::Exception&) {
    return;
  }
  // What the client still sends is read and dropped for a moment (within the request's
  // deadline) before the connection closes: closing with unread bytes resets the connection,
  // which can destroy the answer before the client has read it.
  auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request());
  if (impl == nullptr) return;
  try {
    Poco::Net::StreamSocket& socket = impl->socket();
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
  static_cast<urlRouterReqFactory&>(*router_).stopConnections(true);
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
