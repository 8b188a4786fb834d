// The endpoint's bound on the time a client takes to send a request.
//
// Every connection gets a deadline: its accept time plus the bound for its first request, the
// end of the previous response plus the bound for each later one. A connection whose request
// (head and body) is not in by then is shut down by a watch thread, which ends the blocking
// read of the worker that serves it, so no client holds a worker longer than the bound however
// slowly it sends. Waiting in the queue renews nothing: a worker gives a connection only what is
// left of its time, and one that waited past its deadline is served only when its whole request
// (head and announced body) is already buffered (it was sent in time), else dropped at once.
//
// The time a handler takes to make its answer is not bounded here, but sending it is: a client
// that stops reading its answers (a pipeline it never reads) is shut down once an answer has not
// gone out within the bound, so it cannot hold a worker in a blocked send either.
//
// The connection factory (Server.cpp) calls begin and end around each connection on its
// worker thread; the handlers call requestTaken once they have the whole request, answering
// before they send the answer and responseSent after it, on the same thread. Thread-safe.
#pragma once

#include "platform/Mutex.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace Xib {
namespace Controller {
namespace RESTfull {

class RequestDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  struct Watch;

  explicit RequestDeadlines(std::chrono::milliseconds bound);
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;
  // Stops the watch thread (see stop).
  ~RequestDeadlines();

  void setBound(std::chrono::milliseconds bound);
  std::chrono::milliseconds bound() const;

  // Notes the accept time of a new connection (the acceptor's connection filter calls it).
  void accepted(const Poco::Net::StreamSocket& socket);
  // Starts watching the connection on the calling worker thread; null when it is to be
  // dropped (past its deadline with its request incomplete, or the server stopping).
  std::shared_ptr<Watch> begin(const Poco::Net::StreamSocket& socket);
  // Stops watching the connection of the calling thread.
  void end(const std::shared_ptr<Watch>& watch);
  // Shuts every watched connection down and ends the watch thread; later begins drop.
  void stop();

  // The calling worker's request is in: its deadline no longer runs.
  static void requestTaken();
  // The calling worker sends its answer now: the answer has the bound to go out.
  static void answering();
  // The calling worker's response is out: the next request's deadline runs from now.
  static void responseSent();

  // A connection filter that notes accept times (the server holds it).
  Poco::Net::TCPServerConnectionFilter::Ptr acceptStamp();

 private:
  void watchLoop();
  // The calling worker's watch, when it has one, gets a new deadline: the bound from now.
  static void rearmCurrent();
  void rearm(Watch& watch);
  void disarm(Watch& watch);

  std::atomic<long long> boundMs_;
  // Also guards each watch's deadline and armed flag.
  mutable korvel::Mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ KORVEL_GUARDED_BY(mutex_) = false;
  std::map<const void*, Clock::time_point> acceptedAt_ KORVEL_GUARDED_BY(mutex_);
  std::set<std::shared_ptr<Watch>> watches_ KORVEL_GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
