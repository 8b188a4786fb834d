#include "xib/Controller/RESTfull/Server.h"

#include "rest/Connections.h"
#include "rest/Handlers.h"
#include "rest/RequestReader.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Exception.h"
#include "xib/Registry/DBAccess/ResourceLookup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NullStream.h>
#include <Poco/Timestamp.h>

#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Xib {
namespace Controller {
namespace RESTfull {

// An answer made in memory: its head and body as bytes, for the connection to send. Always
// HTTP/1.1, whatever the request said. The answer to HEAD is its head alone, without the
// Content-Length of a body that is not sent (what follows on the connection is never taken for
// a body).
class BufferedResponse : public Poco::Net::HTTPServerResponse {
 public:
  BufferedResponse(bool keepAlive, bool headOnly) : headOnly_(headOnly) {
    setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    setDate(Poco::Timestamp());
    setKeepAlive(keepAlive);
  }
  void sendContinue() override {}
  std::ostream& send() override {
    if (sent_) throw Poco::IllegalStateException("the answer is sent already");
    sent_ = true;
    setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    if (headOnly_) {
      setContentLength(Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH);
      write(out_);
      return nothing_;
    }
    write(out_);
    return out_;
  }
  void sendFile(const std::string&, const std::string&) override {
    throw Poco::NotImplementedException("sendFile");
  }
  void sendBuffer(const void* buffer, std::size_t length) override {
    setContentLength(static_cast<std::streamsize>(length));
    send().write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
  }
  void redirect(const std::string&, HTTPStatus) override {
    throw Poco::NotImplementedException("redirect");
  }
  void requireAuthentication(const std::string&) override {
    throw Poco::NotImplementedException("requireAuthentication");
  }
  bool sent() const override { return sent_; }
  std::string bytes() const { return out_.str(); }

 private:
  const bool headOnly_;
  std::ostringstream out_;
  Poco::NullOutputStream nothing_;
  bool sent_ = false;
};

bool isHead(const std::string& method) { return method == "HEAD"; }

// A request that has fully arrived, as the handlers see it: method, target as received and
// version; its body is gone.
class BufferedRequest : public Poco::Net::HTTPServerRequest {
 public:
  BufferedRequest(const RequestReader::Request& request, BufferedResponse& response,
                  const Poco::Net::HTTPServerParams& params)
      : response_(response), params_(params) {
    setMethod(request.method);
    setURI(request.target);
    setVersion(request.version == 10 ? HTTP_1_0 : HTTP_1_1);
  }
  std::istream& stream() override { return body_; }
  const Poco::Net::SocketAddress& clientAddress() const override { return address_; }
  const Poco::Net::SocketAddress& serverAddress() const override { return address_; }
  const Poco::Net::HTTPServerParams& serverParams() const override { return params_; }
  Poco::Net::HTTPServerResponse& response() const override { return response_; }
  bool secure() const override { return false; }

 private:
  BufferedResponse& response_;
  const Poco::Net::HTTPServerParams& params_;
  std::istringstream body_;
  Poco::Net::SocketAddress address_;
};

namespace {

const int kResources = 1;
const int kResource = 2;
const char kContextKind[] = "e";
const char kNotFound[] = "Specified resource is not found.";
// How long a worker beyond the minimum waits for a task before it ends.
constexpr std::chrono::seconds kWorkerIdle{60};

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

// The whole answer with `status` and `message` in the page the HTTP library writes for its own
// errors.
void sendPage(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
              const char* message) {
  response.setStatusAndReason(status);
  const std::string title = std::to_string(static_cast<int>(status)) + " - " +
                            Poco::Net::HTTPResponse::getReasonForStatus(status);
  const std::string page = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title +
                           "</H1><P>" + message + "</P></BODY></HTML>";
  response.setContentType("text/html");
  response.setContentLength(static_cast<std::streamsize>(page.size()));
  response.send() << page;
}

// The answer to a request refused before any handler: the connection closes after it.
std::string refusal(const RequestReader& refused) {
  BufferedResponse response(false, isHead(refused.request().method));
  sendPage(response, static_cast<Poco::Net::HTTPResponse::HTTPStatus>(refused.status()),
           refused.message());
  return response.bytes();
}

// Answers a whole request through the router's handler, on a worker.
Connections::Answer answer(Poco::Net::HTTPRequestHandlerFactory& router,
                           const Poco::Net::HTTPServerParams& params,
                           const RequestReader::Request& request) {
  // Bytes after a request with a body are not read as a request either.
  const bool headOnly = isHead(request.method);
  BufferedResponse response(request.keepAlive && !request.hadBody, headOnly);
  BufferedRequest in(request, response, params);
  try {
    std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(router.createRequestHandler(in));
    handler->handleRequest(in, response);
  } catch (const std::exception& e) {
    Util::logger().error() << "resource endpoint: " << e.what();
  } catch (...) {
    Util::logger().error() << "resource endpoint: unknown failure";
  }
  if (!response.sent()) {
    BufferedResponse failed(false, headOnly);
    sendPage(failed, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "Internal error.");
    return {failed.bytes(), false};
  }
  return {response.bytes(), response.getKeepAlive()};
}

// Without port reuse: a second server on a port in use fails instead of silently sharing it.
Poco::Net::ServerSocket listenOn(const Poco::Net::SocketAddress& address) {
  Poco::Net::ServerSocket socket;
  socket.bind(address, true, false);
  socket.listen(64);
  return socket;
}

// The sizes of the pool, checked before anything is built.
Poco::Net::SocketAddress checkedAddress(const Poco::Net::SocketAddress& address, int minThreads,
                                        int maxThreads, int maxQueued) {
  if (minThreads < 1 || maxThreads < minThreads) {
    throw Poco::InvalidArgumentException(
        "a REST server needs 1 <= minThreads <= maxThreads (minThreads " +
        std::to_string(minThreads) + ", maxThreads " + std::to_string(maxThreads) + ")");
  }
  if (maxQueued < 1) {
    throw Poco::InvalidArgumentException(
        "a REST server's queue holds at least one connection (maxQueued " +
        std::to_string(maxQueued) + ")");
  }
  return address;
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
  // Bytes after a request of another method are not read as a request either.
  if (request().getMethod() != "GET") response().setKeepAlive(false);
  serve();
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
    : socket_(listenOn(checkedAddress(Poco::Net::SocketAddress(address, port), minThreads,
                                      maxThreads, maxQueued))),
      port_(socket_.address().port()),
      params_(getSrvParams(maxThreads, maxQueued)),
      router_(new urlRouterReqFactory(this)) {
  // Both outlive the connections, which close() stops and which go first.
  Poco::Net::HTTPRequestHandlerFactory* router = router_.get();
  const Poco::Net::HTTPServerParams* params = params_.get();
  connections_ = std::make_unique<Connections>(
      socket_, minThreads, maxThreads,
      static_cast<std::size_t>(maxThreads) + static_cast<std::size_t>(maxQueued),
      kDefaultRequestTimeout, kDefaultIdleTimeout, kWorkerIdle,
      [router, params](const RequestReader::Request& request) {
        return answer(*router, *params, request);
      },
      &refusal);
}

Server::Server(unsigned short port, int minThreads, int maxThreads, int maxQueued)
    : Server(Poco::Net::IPAddress("127.0.0.1"), port, minThreads, maxThreads, maxQueued) {}

Server::~Server() { close(); }

unsigned short Server::port() const { return port_; }

void Server::open() {
  // A closed server stays closed.
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (!closed_) open_.store(true);
}

void Server::setRequestTimeout(std::chrono::milliseconds timeout) {
  connections_->setBound(timeout);
}

std::chrono::milliseconds Server::requestTimeout() const { return connections_->bound(); }

void Server::setIdleTimeout(std::chrono::milliseconds timeout) {
  connections_->setIdleBound(timeout);
}

std::chrono::milliseconds Server::idleTimeout() const { return connections_->idleBound(); }

void Server::close() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  open_.store(false);
  // Requests still running finish before the embedding code's part goes; the listening socket
  // is closed before they are waited for (a client is refused at once, and the port is free).
  connections_->stop();
  socket_.close();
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
