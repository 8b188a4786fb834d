#include "xib/Controller/RESTfull/Server.h"

#include "rest/Handlers.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Exception.h"
#include "xib/Registry/DBAccess/ResourceLookup.h"
#include "xib/Util/Log.h"

#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/SharedPtr.h>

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
class StatusHandler : public Poco::Net::AbstractHTTPRequestHandler {
 public:
  StatusHandler(Poco::Net::HTTPResponse::HTTPStatus status, const char* message)
      : status_(status), message_(message) {}
  void run() override { sendErrorResponse(status_, message_); }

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

void ResourceHandlerBase::run() {
  using Poco::Net::HTTPResponse;
  if (request().getMethod() != "GET") {
    sendErrorResponse(HTTPResponse::HTTP_NOT_IMPLEMENTED, "Required method is not found.");
    return;
  }
  try {
    std::unique_ptr<Hosting::Context> context(server_->createContext(kContextKind));
    if (!context) throw std::runtime_error("the server made no hosting context");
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
      server_(Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory>(new urlRouterReqFactory(this)),
              threadPool_, socket_, getSrvParams(maxThreads, maxQueued)) {
  server_.start();
}

Server::Server(unsigned short port, int minThreads, int maxThreads, int maxQueued)
    : Server(Poco::Net::IPAddress("127.0.0.1"), port, minThreads, maxThreads, maxQueued) {}

Server::~Server() { close(); }

unsigned short Server::port() const { return socket_.address().port(); }

void Server::open() { open_.store(true); }

void Server::close() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  open_.store(false);
  server_.stopAll(true);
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
