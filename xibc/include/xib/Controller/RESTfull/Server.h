// An embeddable HTTP endpoint for the registry's resources, with two routes:
//   GET /resource                 opens a registry session and releases it;
//   GET /resource/{resourceID}    answers 404 unless a registry object has that UID.
// Both answer 200 with an empty body on success, 501 to any other method; a path of no route
// gets 404, an identifier that cannot be a UID 400, any other failure 500 (the reason goes to
// the library's log, never to the client).
//
// No route takes a request body: one of at most 8 KiB is read and thrown away, a longer one is
// refused with 413, a body whose length is ambiguous (several lengths, a length and a transfer
// coding, a coding other than chunked) or malformed (a Content-Length other than decimal
// digits, a chunk size other than hex digits) with 400, as is a header name with a space before
// its colon; the connection is closed after the answer to any request that had a body or a
// method other than GET, so nothing a body holds is ever read as a request. A client has
// requestTimeout() to send a whole request, from its connection (waiting for a worker
// included: the wait renews nothing) or from the previous answer on a kept-alive connection;
// after that its connection is dropped, so slow clients never hold the workers.
//
// The embedding code derives from Server and supplies createContext, which runs on the
// server's worker threads, several at once, and hands out a new hosting context per request
// (deleted by the endpoint when the request is done). The server accepts connections from its
// constructor on, but no request reaches createContext before the derived class calls open();
// the derived destructor calls close() first, which stops the server and waits for the running
// requests, so no request sees a half-built or half-destroyed object.
//
// Programs that use this header link POCO's Net and Foundation libraries themselves.
#pragma once

#include "xib/xib_rest_export.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace Xib {
namespace Hosting {
class Context;
}  // namespace Hosting

namespace Controller {
namespace RESTfull {

class RequestDeadlines;

class XIB_REST_EXPORT Server {
 public:
  // The time a client has to send a whole request unless setRequestTimeout says otherwise.
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout{5000};

  // Listens on `address`:`port` (port 0: a free port, see port()) with a backlog of 64.
  // Raises POCO's exceptions when the socket cannot be bound.
  Server(const Poco::Net::IPAddress& address, unsigned short port, int minThreads, int maxThreads,
         int maxQueued);
  // Listens on the loopback address.
  Server(unsigned short port, int minThreads, int maxThreads, int maxQueued);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  virtual ~Server();

  // A new context for one request; the endpoint passes "e" and deletes the context when the
  // request is done. Called on worker threads, concurrently.
  virtual Hosting::Context* createContext(const std::string& kind) = 0;

  // The port the server listens on.
  unsigned short port() const;

  // Whether requests reach createContext now.
  bool isOpen() const { return open_.load(); }

  // The time a client has to send a whole request (head and body); at least 1 ms. Applies to
  // requests whose time starts from the call on.
  void setRequestTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds requestTimeout() const;

 protected:
  // Lets requests reach createContext; until then they are answered 503.
  void open();
  // Stops accepting, ends the open connections and waits for the requests still running.
  // Idempotent; the destructor calls it too.
  void close();

 private:
  static Poco::AutoPtr<Poco::Net::HTTPServerParams> getSrvParams(int maxThreads, int maxQueued);

  std::atomic<bool> open_{false};
  std::mutex closeMutex_;
  bool closed_ = false;
  Poco::ThreadPool threadPool_;
  Poco::Net::ServerSocket socket_;
  Poco::AutoPtr<Poco::Net::HTTPServerParams> params_;
  std::shared_ptr<RequestDeadlines> deadlines_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr router_;
  // HTTP over connections whose requests are timed (Server.cpp).
  Poco::Net::TCPServer server_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
