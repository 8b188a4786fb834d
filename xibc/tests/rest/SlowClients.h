// Hostile HTTP clients that send their requests slowly, for the endpoint's tests and benchmark.
//
// Each client runs on a thread of its own and does one thing per tick: a slow-body client sends
// a whole request head announcing an 8000-byte body at once and then the body a byte a tick, a
// slow-head client the head itself; a second-head client sends a whole GET at once and then
// the head of a second one a byte a tick; a slow reader, with a small receive window,
// pipelines kPipelined GETs at once and then reads its answers a byte a tick. When the server
// closes the connection the client connects again. A client ends when stop() is called or once
// it has spent its budget of ticks (it is then "finished": it outlasted whatever it was
// measured against).
#pragma once

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xibtest {

class SlowClients {
 public:
  enum class Kind { Body, Head, SecondHead, Reader };
  // The GETs a slow reader pipelines on each connection.
  static constexpr int kPipelined = 1000;

  SlowClients(unsigned short port, int bodies, int heads, std::chrono::milliseconds tick,
              int budget)
      : SlowClients(port, {{Kind::Body, bodies}, {Kind::Head, heads}}, tick, budget) {}
  SlowClients(unsigned short port, const std::vector<std::pair<Kind, int>>& mix,
              std::chrono::milliseconds tick, int budget)
      : address_("127.0.0.1", port), tick_(tick), budget_(budget) {
    // A write on a connection the server has closed fails, it does not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    for (const auto& kind : mix) {
      for (int i = 0; i < kind.second; ++i) {
        threads_.emplace_back([this, k = kind.first] { run(k); });
      }
    }
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;
  ~SlowClients() { stop(); }

  // Ends every client (within a tick) and waits for them.
  void stop() {
    stop_.store(true);
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  // Waits until `n` connections were made, or every client has ended.
  void waitConnected(int n) const {
    while (connections_.load() < n && ended_.load() < static_cast<int>(threads_.size())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int connections() const { return connections_.load(); }
  // Connections the server closed (or reset) before their request was whole.
  int dropped() const { return dropped_.load(); }
  // Clients that sent their whole budget of ticks.
  int finished() const { return finished_.load(); }
  // What went wrong other than the server dropping a connection (a refused connection, a
  // timeout, an error of another kind).
  std::vector<std::string> failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }

 private:
  // Whether the exception is the server closing the connection under the client.
  static bool closedByServer(const Poco::Exception& e) {
    return dynamic_cast<const Poco::Net::ConnectionResetException*>(&e) != nullptr ||
           e.code() == EPIPE || e.code() == ECONNRESET;
  }

  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
  }

  // One connection: true when the server closed it, false when the client is to end.
  bool connection(Kind kind, int& ticks) {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress::IPv4);
    try {
      // Small, so that answers not read soon fill it and the server's send buffer.
      if (kind == Kind::Reader) socket.setReceiveBufferSize(4096);
      socket.connect(address_);
    } catch (const Poco::Exception& e) {
      fail("connect: " + e.displayText());
      return false;
    }
    ++connections_;
    const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string whole;
    std::string trickled;
    switch (kind) {
      case Kind::Body:
        whole = "POST /resource HTTP/1.1\r\nHost: x\r\nContent-Length: 8000\r\n\r\n";
        break;
      case Kind::Head:
        trickled = "GET /resource HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        break;
      case Kind::SecondHead:
        whole = get;
        trickled = "GET /resource HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        break;
      case Kind::Reader:
        for (int i = 0; i < kPipelined; ++i) whole += get;
        break;
    }
    try {
      if (!whole.empty()) socket.sendBytes(whole.data(), static_cast<int>(whole.size()));
      for (std::size_t n = 0; !stop_.load() && ticks < budget_; ++n) {
        ++ticks;
        if (kind == Kind::Reader) {
          std::this_thread::sleep_for(tick_);
          socket.setReceiveTimeout(Poco::Timespan(tick_.count() * 1000));
          char byte;
          int got = 0;
          try {
            got = socket.receiveBytes(&byte, 1);
          } catch (const Poco::TimeoutException&) {
            continue;
          }
          if (got <= 0) {
            ++dropped_;
            return true;
          }
          continue;
        }
        const char byte = kind == Kind::Body ? 'b' : n < trickled.size() ? trickled[n] : 'z';
        socket.sendBytes(&byte, 1);
        if (socket.poll(Poco::Timespan(tick_.count() * 1000), Poco::Net::Socket::SELECT_READ)) {
          char buffer[512];
          if (socket.receiveBytes(buffer, sizeof buffer) <= 0) {
            ++dropped_;
            return true;
          }
        }
      }
    } catch (const Poco::Exception& e) {
      if (closedByServer(e)) {
        ++dropped_;
        return true;
      }
      fail(e.displayText());
    }
    return false;
  }

  void run(Kind kind) {
    int ticks = 0;
    while (!stop_.load() && ticks < budget_ && connection(kind, ticks)) {
    }
    if (ticks >= budget_) ++finished_;
    ++ended_;
  }

  const Poco::Net::SocketAddress address_;
  const std::chrono::milliseconds tick_;
  const int budget_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> dropped_{0};
  std::atomic<int> finished_{0};
  std::atomic<int> ended_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> failures_;
  std::vector<std::thread> threads_;
};

}  // namespace xibtest
