#include "rest/RequestDeadlines.h"

#include "rest/Framing.h"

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

// A request head longer than this is refused by the HTTP library anyway; a body the endpoint
// takes is at most 8 KiB, with room for its chunks' framing.
constexpr int kHeadPeek = 64 * 1024;
constexpr int kBodyPeek = 16 * 1024;
// Accept times kept at most; older ones go first when a connection never reached a worker.
constexpr std::size_t kAcceptTimesKept = 4096;
// What a worker gives a request that waited in the queue past its deadline with all its bytes
// in: the time to parse what is already buffered, never a wait on the client.
constexpr std::chrono::milliseconds kBufferedGrace{1000};

void shut(Poco::Net::StreamSocket& socket) {
  try {
    socket.shutdown();
  } catch (const Poco::Exception&) {
    // Already closed by its side or ours: nothing left to end.
  }
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Whether the chunked body starting at `at` ends (last chunk and trailer) within `bytes`.
bool chunkedBodyIn(const std::string& bytes, std::size_t at) {
  for (;;) {
    const std::size_t end = bytes.find("\r\n", at);
    std::size_t size = 0;
    if (end == std::string::npos || !parseChunkSize(bytes.substr(at, end - at), size)) {
      return false;
    }
    at = end + 2;
    if (size == 0) break;
    if (bytes.size() - at < size + 2 || bytes.compare(at + size, 2, "\r\n") != 0) return false;
    at += size + 2;
  }
  for (;;) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    if (end == at) return true;
    at = end + 2;
  }
}

// Whether a whole request, its head and the body the head announces, is already waiting in
// the socket (looked at, not read); false for framing it cannot read plainly.
bool requestBuffered(Poco::Net::StreamSocket socket) {
  std::string bytes;
  try {
    const int available = socket.available();
    if (available <= 0) return false;
    bytes.resize(static_cast<std::size_t>(std::min(available, kHeadPeek + kBodyPeek)));
    const int n = socket.receiveBytes(&bytes[0], static_cast<int>(bytes.size()), MSG_PEEK);
    if (n <= 0) return false;
    bytes.resize(static_cast<std::size_t>(n));
  } catch (const Poco::Exception&) {
    return false;
  }
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  long long length = -1;
  bool chunked = false;
  for (std::size_t line = bytes.find("\r\n") + 2; line < headEnd + 2;) {
    const std::size_t end = bytes.find("\r\n", line);
    const std::string field = bytes.substr(line, end - line);
    line = end + 2;
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lowered(field.substr(0, colon));
    const std::string value = trimmed(field.substr(colon + 1));
    if (name == "content-length" && (length >= 0 || !parseContentLength(value, length))) {
      return false;
    }
    if (name == "transfer-encoding") {
      if (chunked || lowered(value) != "chunked") return false;
      chunked = true;
    }
  }
  const std::size_t bodyAt = headEnd + 4;
  if (chunked) return length < 0 && chunkedBodyIn(bytes, bodyAt);
  if (length < 0) return true;
  return bytes.size() - bodyAt >= static_cast<std::size_t>(length);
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
  // Waiting in the queue renews nothing: the worker gives the connection what is left of its
  // time. One past its deadline is served only when its whole request is in already (it was
  // sent in time), and then only for as long as parsing what is buffered takes.
  Clock::time_point deadline = start + bound();
  if (deadline <= now) {
    if (!requestBuffered(socket)) return nullptr;
    deadline = now + std::min<std::chrono::milliseconds>(bound(), kBufferedGrace);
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

void RequestDeadlines::answering() { rearmCurrent(); }

void RequestDeadlines::responseSent() { rearmCurrent(); }

void RequestDeadlines::rearmCurrent() {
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
  bool wasArmed = false;
  {
    korvel::MutexLock lock(mutex_);
    if (stopping_) return;
    wasArmed = watch.armed;
    watch.deadline = Clock::now() + bound();
    watch.armed = true;
  }
  // A later deadline of a watch that ran already needs no wake: the watch thread, waking at
  // the earlier one, finds it not yet due and waits again.
  if (!wasArmed) wake_.notify_all();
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
