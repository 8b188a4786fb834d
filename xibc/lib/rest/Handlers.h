// The request-handler factory of the endpoint and its handlers.
#pragma once

#include "rest/Routing.h"
#include "xib/Controller/RESTfull/Server.h"

#include <Poco/Net/AbstractHTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>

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

// Base of every handler, which answers a request that has fully arrived (its body, if any, was
// read and dropped by the connection); after a request with a method other than GET the
// connection is closed.
class EndpointHandler : public Poco::Net::AbstractHTTPRequestHandler {
 public:
  void run() final;

 protected:
  // Answers the request.
  virtual void serve() = 0;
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
