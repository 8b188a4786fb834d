#include "rest/RequestDeadlines.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketDefs.h>

#include <algorithm>
#include <string>

namespace Xib {
namespace Controller {
namespace RESTfull {

struct RequestDeadlines::Watch {
  Poco::Net::StreamSocket socket;
  Clock::time_point deadline;
  bool armed = true;
};

namespace {

// The connection of the calling worker thread.
thread_local RequestDeadlines* currentDeadlines = nullptr;
thread_local RequestDeadlines::Watch* currentWatch = nullptr;

// A request head longer than this is refused by the HTTP library anyway.
constexpr int kHeadPeek = 64 * 1024;
// Accept times kept at most; older ones go first when a connection never reached a worker.
constexpr std::size_t kAcceptTimesKept = 4096;

void shut(Poco::Net::StreamSocket& socket) {
  try {
    socket.shutdown();
  } catch (const Poco::Exception&) {
    // Already closed by its side or ours: nothing left to end.
  }
}

// Whether the whole request head is already waiting in the socket (looked at, not read).
bool headBuffered(Poco::Net::StreamSocket socket) {
  try {
    const int available = socket.available();
    if (available <= 0) return false;
    std::string buffer(static_cast<std::size_t>(std::min(available, kHeadPeek)), '\0');
    const int n = socket.receiveBytes(&buffer[0], static_cast<int>(buffer.size()), MSG_PEEK);
    if (n <= 0) return false;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer.find("\r\n\r\n") != std::string::npos || buffer.find("\n\n") != std::string::npos;
  } catch (const Poco::Exception&) {
    return false;
  }
}

class AcceptStamp : public Poco::Net::TCPServerConnectionFilter {
 public:
  explicit AcceptStamp(RequestDeadlines& deadlines) : deadlines_(deadlines) {}
  bool accept(const Poco::Net::StreamSocket& socket) override {
    deadlines_.accepted(socket);
    return true;
  }

 private:
  RequestDeadlines& deadlines_;
};

}  // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds bound)
    : boundMs_(bound.count()), thread_([this] { watchLoop(); }) {}

RequestDeadlines::~RequestDeadlines() { stop(); }

void RequestDeadlines::setBound(std::chrono::milliseconds bound) {
  boundMs_.store(std::max<long long>(1, bound.count()));
}

std::chrono::milliseconds RequestDeadlines::bound() const {
  return std::chrono::milliseconds(boundMs_.load());
}

void RequestDeadlines::accepted(const Poco::Net::StreamSocket& socket) {
  const Clock::time_point now = Clock::now();
  korvel::MutexLock lock(mutex_);
  if (acceptedAt_.size() >= kAcceptTimesKept) {
    const Clock::time_point old = now - 2 * bound();
    for (auto it = acceptedAt_.begin(); it != acceptedAt_.end();) {
      it = it->second < old ? acceptedAt_.erase(it) : std::next(it);
    }
  }
  // The key is the socket's implementation, which the queued copy shares; a new socket that
  // reuses an address replaces the old entry here before it can reach a worker.
  acceptedAt_[socket.impl()] = now;
}

std::shared_ptr<RequestDeadlines::Watch> RequestDeadlines::begin(
    const Poco::Net::StreamSocket& socket) {
  const Clock::time_point now = Clock::now();
  Clock::time_point start = now;
  {
    korvel::MutexLock lock(mutex_);
    if (stopping_) return nullptr;
    const auto found = acceptedAt_.find(socket.impl());
    if (found != acceptedAt_.end()) {
      start = found->second;
      acceptedAt_.erase(found);
    }
  }
  Clock::time_point deadline = start + bound();
  if (deadline <= now) {
    // Waited in the queue past its deadline: served only when it sent its head in time.
    if (!headBuffered(socket)) return nullptr;
    deadline = now + bound();
  }
  auto watch = std::make_shared<Watch>();
  watch->socket = socket;
  watch->deadline = deadline;
  {
    korvel::MutexLock lock(mutex_);
    if (stopping_) return nullptr;
    watches_.insert(watch);
  }
  wake_.notify_all();
  currentDeadlines = this;
  currentWatch = watch.get();
  return watch;
}

void RequestDeadlines::end(const std::shared_ptr<Watch>& watch) {
  {
    korvel::MutexLock lock(mutex_);
    watches_.erase(watch);
  }
  if (currentWatch == watch.get()) {
    currentDeadlines = nullptr;
    currentWatch = nullptr;
  }
}

void RequestDeadlines::stop() {
  {
    korvel::MutexLock lock(mutex_);
    stopping_ = true;
    for (const auto& watch : watches_) {
      watch->armed = false;
      shut(watch->socket);
    }
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RequestDeadlines::requestTaken() {
  if (currentDeadlines != nullptr && currentWatch != nullptr) {
    currentDeadlines->disarm(*currentWatch);
  }
}

void RequestDeadlines::responseSent() {
  if (currentDeadlines != nullptr && currentWatch != nullptr) {
    currentDeadlines->rearm(*currentWatch);
  }
}

Poco::Net::TCPServerConnectionFilter::Ptr RequestDeadlines::acceptStamp() {
  return new AcceptStamp(*this);
}

void RequestDeadlines::disarm(Watch& watch) {
  korvel::MutexLock lock(mutex_);
  watch.armed = false;
}

void RequestDeadlines::rearm(Watch& watch) {
  {
    korvel::MutexLock lock(mutex_);
    if (stopping_) return;
    watch.deadline = Clock::now() + bound();
    watch.armed = true;
  }
  wake_.notify_all();
}

void RequestDeadlines::watchLoop() {
  korvel::MutexLock lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (const auto& watch : watches_) {
      if (!watch->armed) continue;
      if (watch->deadline <= now) {
        // Ends the worker's blocking read; the HTTP library then drops the connection.
        watch->armed = false;
        shut(watch->socket);
      } else {
        next = std::min(next, watch->deadline);
      }
    }
    if (next == Clock::time_point::max()) {
      wake_.wait(lock.native());
    } else {
      wake_.wait_until(lock.native(), next);
    }
  }
}

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
