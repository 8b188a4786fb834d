// An embeddable HTTP endpoint for the registry's resources, with two routes:
//   GET /resource                 opens a registry session and releases it;
//   GET /resource/{resourceID}    answers 404 unless a registry object has that UID.
// Both answer 200 with an empty body on success, 501 to any other method; a path of no route
// gets 404, an identifier that cannot be a UID 400, any other failure 500 (the reason goes to
// the library's log, never to the client).
//
// Each request is read by one strict parser (Boost.Beast's HTTP/1 parser with our checks on
// top): HTTP/1.0 and HTTP/1.1 only, answered 505 for another version and 400 for a request line
// that names none; lines end with CR LF, and only a whole head (ended by an empty line) is ever
// served; header names are tokens; the bytes of values are kept as they are (0x80-0xff
// included) and nothing in a head is decoded; a control byte other than a tab, a folded line
// or a head of more than 32 KiB is refused (400, 431). Every answer says HTTP/1.1, whatever the
// request's version.
//
// No route takes a request body: one of at most 8 KiB is read and thrown away, a longer one is
// refused with 413, a body whose length is ambiguous (several lengths, a length and a transfer
// coding, codings other than one "chunked" over all Transfer-Encoding fields) or malformed (a
// Content-Length other than decimal digits, such as an encoded word, a chunk size other than at
// most 8 hex digits) with 400; the connection is closed after the answer to any refused request
// and to any request that had a body or a method other than GET, so nothing a body holds is ever
// read as a request.
//
// Slow clients hold no worker: the connections are read and written by one I/O thread, and a
// worker only answers a request that has fully arrived, handing the answer back to be sent as
// fast as the client takes it. A client has requestTimeout() to send a whole request, from its
// connection or from the end of the previous answer on a kept-alive connection, and each answer
// has requestTimeout() to go out; past that its connection is closed, and a request not whole
// by then never reaches createContext. A kept-alive connection on which nothing of the next
// request has come is closed after idleTimeout() (or requestTimeout(), when that is shorter).
// At most maxThreads + maxQueued connections are open at once. A connection that holds no
// request holds no slot against a new client: a connection beyond the limit takes the place of
// the connection idle longest (kept alive after an answer or silent since its accept, alike),
// else of one waiting to close after its last answer with nothing unread, else of the one whose
// request began longest ago, more than a second ago, and is still being read; it is closed at
// once only when every open connection is serving a request or began one just now.
//
// A request that announces a body with "Expect: 100-continue" gets its final answer at once
// (the body is never needed; the connection closes after the answer). An answer to HEAD is a
// head without a body and without Content-Length.
//
// GET /resource proves the registry answers by a round trip on the worker's registry
// connection; a kept connection found dead is replaced before the request's statement, so the
// first request after the database is back is served.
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

class Connections;

class XIB_REST_EXPORT Server {
 public:
  // The time a client has to send a whole request unless setRequestTimeout says otherwise.
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout{5000};
  // How long a kept-alive connection may wait for its next request unless setIdleTimeout says
  // otherwise.
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{2000};

  // Listens on `address`:`port` (port 0: a free port, see port()) with a backlog of 64, with
  // minThreads workers from the start and up to maxThreads (at least minThreads, at least 1);
  // maxQueued (at least 1) is how many connections may be open beyond maxThreads. Raises
  // Poco::InvalidArgumentException for sizes outside those bounds, POCO's exceptions when the
  // socket cannot be bound.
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

  // The port the server listens on (and listened on, after close()).
  unsigned short port() const;

  // Whether requests reach createContext now.
  bool isOpen() const { return open_.load(); }

  // The time a client has to send a whole request (head and body); at least 1 ms. Applies to
  // requests whose time starts from the call on.
  void setRequestTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds requestTimeout() const;
  // How long a kept-alive connection may wait for the first byte of its next request (at most
  // requestTimeout()); at least 1 ms. Applies from the next answer on.
  void setIdleTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds idleTimeout() const;

 protected:
  // Lets requests reach createContext; until then they are answered 503. Nothing after close().
  void open();
  // Stops accepting and closes the listening socket, ends the open connections and waits for
  // the requests still running: while it waits, and after it returns, a connection attempt is
  // refused at once and the port can be bound again. Idempotent; the destructor calls it too.
  void close();

 private:
  static Poco::AutoPtr<Poco::Net::HTTPServerParams> getSrvParams(int maxThreads, int maxQueued);

  std::atomic<bool> open_{false};
  std::mutex closeMutex_;
  bool closed_ = false;
  Poco::Net::ServerSocket socket_;
  unsigned short port_;
  Poco::AutoPtr<Poco::Net::HTTPServerParams> params_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr router_;
  // The connections and the workers (Server.cpp).
  std::unique_ptr<Connections> connections_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
