// The request-handler factory of the endpoint and its handlers.
#pragma once

#include "rest/Routing.h"
#include "xib/Controller/RESTfull/Server.h"

#include <Poco/Net/AbstractHTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <ios>
#include <map>
#include <string>

namespace Xib {
namespace Controller {
namespace RESTfull {

// Routes each request through the tree of the two routes; a path of no route gets a handler
// that answers 404, and a request before the server is open one that answers 503.
class urlRouterReqFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit urlRouterReqFactory(Server* server);
  ~urlRouterReqFactory() override;

  Poco::Net::HTTPRequestHandler* createRequestHandler(
      const Poco::Net::HTTPServerRequest& request) override;

 private:
  Server* server_;
  RoutingNode root_;
};

// Base of every handler: the request's body, if any, is read and thrown away (at most
// kMaxBody bytes) or refused (413 for a longer one, 400 for one whose length is ambiguous or
// malformed, or a request with a header name that is not a token, such as one with a space
// before its colon);
// after a request with a body or with a method other than GET the connection is closed. The
// request's deadline stops once it is in and runs again for the next one once it is answered.
class EndpointHandler : public Poco::Net::AbstractHTTPRequestHandler {
 public:
  static constexpr std::streamsize kMaxBody = 8192;
  void run() final;

 protected:
  // Answers the request, whose body is gone.
  virtual void serve() = 0;

 private:
  // Reads and drops the body; false, with the answer in `status` and `message`, when it is
  // refused.
  bool discardBody(Poco::Net::HTTPResponse::HTTPStatus& status, const char*& message);
  // Answers with `status` and closes the connection, reading what the client still sends.
  void refuse(Poco::Net::HTTPResponse::HTTPStatus status, const char* message);
};

// Shared by both routes: GET only, every failure answered and logged, the context deleted.
class ResourceHandlerBase : public EndpointHandler {
 public:
  explicit ResourceHandlerBase(Server* server) : server_(server) {}

 protected:
  void serve() override;

  // Raises NotFound or BadRequest for the client's faults.
  virtual void get(Hosting::Context& context) = 0;
  Server* server_;
};

class ResourceMgrRequest : public ResourceHandlerBase {
 public:
  explicit ResourceMgrRequest(Server* server) : ResourceHandlerBase(server) {}

 protected:
  void get(Hosting::Context& context) override;
};

class ResourceRequest : public ResourceHandlerBase {
 public:
  ResourceRequest(Server* server, const std::map<std::string, std::string>& variables);

 protected:
  void get(Hosting::Context& context) override;

 private:
  std::string resourceId_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
