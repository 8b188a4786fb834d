// The endpoint's connections and workers.
//
// One I/O thread accepts the connections and does all their reading and writing, without ever
// blocking on a client: it reads what each client sends into the connection's own buffer and
// hands it to the connection's RequestReader. Only a whole request (its head and the body the
// head announces) goes to a worker, which makes its answer and hands the bytes back; the I/O
// thread sends them as fast as the client takes them. So a worker never waits on a client: a
// connection whose next request has not fully arrived, or whose answer cannot go out at once,
// holds no worker.
//
// Deadlines: a connection has the bound to send a whole request from its accept, and from the
// end of the previous answer for each later one; an answer has the bound to go out; the time a
// worker takes is not bounded. A connection past its deadline is closed, and a request not whole
// by then never reaches a worker. A refused request is answered by the I/O thread, after which
// the connection closes (reading and dropping for a moment what the client still sends, so the
// answer is not lost to a reset).
//
// A connection kept alive after an answer has the idle bound (or what is left of the bound, when
// that is sooner) for the first byte of its next request; from that byte on, the rest of the
// bound. At most maxConnections are open at once: a connection beyond that takes the place of
// the one idle longest (kept alive after an answer or silent since its accept, alike), else of
// the one waiting to close the longest with nothing unread, else of the one whose request
// began longest ago when that is more than a second ago, else of one waiting to close; it is
// closed at once when every open connection is serving a request or began one just now.
// Workers: minWorkers from the start, more on demand up to maxWorkers; one beyond minWorkers
// that has had no task for workerIdle ends (and with its thread goes what it kept, its registry
// connection among them).
#pragma once

#include "rest/RequestReader.h"

#include <Poco/Net/ServerSocket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {
namespace RESTfull {

class Connections {
 public:
  // A worker's answer to a whole request: its bytes, and whether the connection stays open.
  struct Answer {
    std::string bytes;
    bool keepAlive = false;
  };
  // Runs on the workers, several at once; must not throw.
  using Serve = std::function<Answer(const RequestReader::Request&)>;
  // The bytes of the answer to the request `refused` refused (its status() and message(); the
  // connection closes after it); runs on the I/O thread, must not wait.
  using Refuse = std::function<std::string(const RequestReader& refused)>;

  // Accepts on `listener` (which stays its owner, and which stop() closes) from now on.
  Connections(Poco::Net::ServerSocket& listener, int minWorkers, int maxWorkers,
              std::size_t maxConnections, std::chrono::milliseconds bound,
              std::chrono::milliseconds idle, std::chrono::milliseconds workerIdle, Serve serve,
              Refuse refuse);
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  // Stops first.
  ~Connections();

  // Applies to deadlines armed from the call on; at least 1 ms.
  void setBound(std::chrono::milliseconds bound);
  std::chrono::milliseconds bound() const;
  // The idle bound of a connection kept alive; applies from the next answer on; at least 1 ms.
  void setIdleBound(std::chrono::milliseconds idle);
  std::chrono::milliseconds idleBound() const;
  // The workers there are now.
  std::size_t workers() const;

  // Stops accepting and closes the listening socket, closes every connection, drops the
  // requests no worker has taken yet and waits for those running. Idempotent; not from a
  // worker.
  void stop();

  // The implementation (Connections.cpp), which its connections reach too.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
