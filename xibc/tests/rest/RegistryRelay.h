// A TCP relay in front of the harness's database server that can play an outage: while down it
// ends every connection it relays and closes each new one at once, as a stopped server's port
// does; up again, it relays new connections as before (the old ones stay gone, as after a
// restart). Frozen, it plays a server that stops answering (stopped by a signal, or cut off
// by a firewall that drops packets): connections stay open, new ones are accepted, and nothing
// passes either way until it thaws. The harness's server itself serves other tests and is
// never stopped.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace xibtest {

class RegistryRelay {
 public:
  explicit RegistryRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this] { run(); });
  }
  ~RegistryRelay() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    for (const auto& pair : pairs_) {
      ::close(pair.first);
      ::close(pair.second);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  RegistryRelay(const RegistryRelay&) = delete;
  RegistryRelay& operator=(const RegistryRelay&) = delete;

  // 0 when the relay could not listen.
  int port() const { return port_; }
  // Takes effect within the relay's next turn (a few ms); down() returns once every relayed
  // connection is closed.
  void down() {
    down_ = true;
    const long long turn = turns_.load();
    while (turns_.load() < turn + 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void up() { down_ = false; }
  void freeze() { frozen_ = true; }
  // How many times the relay has passed what its clients sent on to the server: about one
  // for each statement, each commit or rollback.
  long long passedToServer() const { return toServer_.load(); }
  void thaw() { frozen_ = false; }

 private:
  int connectToServer() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // Passes what `from` has to `to`; false when either side is gone.
  static bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }

  void run() {
    while (!stop_) {
      const bool down = down_.load();
      if (down) {
        for (const auto& pair : pairs_) {
          ::close(pair.first);
          ::close(pair.second);
        }
        pairs_.clear();
      }
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      const bool frozen = frozen_.load();
      for (const auto& pair : frozen ? std::vector<std::pair<int, int>>{} : pairs_) {
        fds.push_back({pair.first, POLLIN, 0});
        fds.push_back({pair.second, POLLIN, 0});
      }
      const int ready = ::poll(fds.data(), fds.size(), 10);
      ++turns_;
      if (ready <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 && !down_.load() ? connectToServer() : -1;
        if (server >= 0) {
          pairs_.emplace_back(client, server);
        } else if (client >= 0) {
          ::close(client);
        }
      }
      std::vector<std::pair<int, int>> kept;
      const std::size_t polled = (fds.size() - 1) / 2;
      for (std::size_t i = 0; i < polled; ++i) {
        const auto& pair = pairs_[i];
        bool alive = true;
        if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
          alive = pass(pair.first, pair.second);
          ++toServer_;
        }
        if (alive && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
          alive = pass(pair.second, pair.first);
        }
        if (alive) {
          kept.push_back(pair);
        } else {
          ::close(pair.first);
          ::close(pair.second);
        }
      }
      for (std::size_t i = polled; i < pairs_.size(); ++i) kept.push_back(pairs_[i]);
      pairs_ = std::move(kept);
    }
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> down_{false};
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::atomic<long long> turns_{0};
  std::atomic<long long> toServer_{0};
  std::vector<std::pair<int, int>> pairs_;
  std::thread worker_;
};

}  // namespace xibtest
