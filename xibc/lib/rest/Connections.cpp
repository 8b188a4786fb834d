#include "rest/Connections.h"

#include "platform/Mutex.h"
#include "xib/Util/Log.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// What a closing connection still reads and drops, at most, and for how long.
constexpr std::size_t kMaxDrain = 1u << 20;
constexpr std::chrono::milliseconds kMaxDrainTime{2000};
// How long the acceptor pauses after a failed accept (out of descriptors, say).
constexpr std::chrono::milliseconds kAcceptPause{50};
// A request still being read this long after its first byte may give its place to a new
// connection at the limit.
constexpr std::chrono::milliseconds kStaleRequest{1000};

class Connection;

}  // namespace

struct Connections::Impl {
  Impl(Poco::Net::ServerSocket& listener, int minWorkers, int maxWorkers,
       std::size_t maxConnections, std::chrono::milliseconds bound, std::chrono::milliseconds idle,
       std::chrono::milliseconds workerIdle, Serve serve, Refuse refuse);

  std::chrono::milliseconds bound() const { return std::chrono::milliseconds(boundMs.load()); }
  std::chrono::milliseconds idleBound() const { return std::chrono::milliseconds(idleMs.load()); }
  // Makes room for one more connection at the limit: closes the connection idle longest (kept
  // alive or silent since its accept), else the one waiting to close the longest with nothing
  // unread, else the one whose request began longest ago (more than kStaleRequest ago), else
  // one waiting to close with bytes unread; false when every open connection is serving a
  // request or began its request less than kStaleRequest ago.
  bool makeRoom();
  // The I/O thread.
  void run();
  void accept();
  // Queues a task for the workers; false once stopping.
  bool submit(std::function<void()> task);
  void workerLoop();
  void stop();

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // Closed by stop(), on the I/O thread once the acceptor lets it go.
  Poco::Net::ServerSocket& listener;
  tcp::acceptor acceptor;
  asio::steady_timer acceptPause;
  // Open connections; the I/O thread's only.
  std::set<std::shared_ptr<Connection>> open;
  const std::size_t maxConnections;
  std::atomic<long long> boundMs;
  std::atomic<long long> idleMs;
  const Serve serve;
  const Refuse refuse;
  const std::size_t minWorkers;
  const std::size_t maxWorkers;
  const std::chrono::milliseconds workerIdle;
  std::atomic<bool> stopped{false};

  korvel::Mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks KORVEL_GUARDED_BY(mutex);
  std::vector<std::thread> workers KORVEL_GUARDED_BY(mutex);
  // Workers beyond minWorkers that ended after workerIdle without a task, to be joined.
  std::vector<std::thread> retired KORVEL_GUARDED_BY(mutex);
  std::size_t idle KORVEL_GUARDED_BY(mutex) = 0;
  bool stopping KORVEL_GUARDED_BY(mutex) = false;

  std::thread ioThread;
};

namespace {

// One connection, on the I/O thread only (a worker holds it only to post its answer back).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Connections::Impl& loop, tcp::socket socket)
      : loop_(loop), socket_(std::move(socket)), timer_(loop.io) {}

  void start(Clock::time_point acceptedAt) {
    between_ = true;
    idleSince_ = acceptedAt;
    requestDeadline_ = acceptedAt + loop_.bound();
    arm(requestDeadline_);
    readMore();
  }

  // How readily the connection gives its place to a new one, and within a rank the one with
  // the earliest since() first: a connection that holds no request (kept alive between two
  // requests, or silent since its accept, alike) may be closed at any time; then one waiting to
  // close after its last answer with nothing unread (closing it with unread bytes would reset
  // the connection, and the answer with it); then one whose request began more than
  // kStaleRequest ago and is still being read (a client that holds its place with a byte now
  // and then); then one waiting to close with bytes unread. Busy (a request being served or
  // its answer sent, or a request begun just now) never gives its place.
  enum Readiness { Idle, Closing, Stale, Unread, Busy };
  Readiness readiness(Clock::time_point now) const {
    if (phase_ == Phase::Reading) {
      if (between_) return Idle;
      return now - requestBegan_ > kStaleRequest ? Stale : Busy;
    }
    if (phase_ == Phase::Draining) {
      error_code ec;
      const std::size_t unread = socket_.available(ec);
      return !ec && unread == 0 ? Closing : Unread;
    }
    return Busy;
  }
  // Since when it holds no request, or (a request being read) since when its request began.
  Clock::time_point since() const {
    return phase_ == Phase::Reading && !between_ ? requestBegan_ : idleSince_;
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    armed_ = false;
    timer_.cancel();
    error_code ignored;
    socket_.close(ignored);
    loop_.open.erase(shared_from_this());
  }

 private:
  enum class Phase { Reading, Serving, Writing, Draining, Closed };

  void arm(Clock::time_point deadline) {
    deadline_ = deadline;
    armed_ = true;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec) self->expired();
    });
  }

  void disarm() {
    armed_ = false;
    timer_.cancel();
  }

  void expired() {
    // A wait that was already due when the timer was set again runs too: only the current
    // deadline counts.
    if (armed_ && Clock::now() >= deadline_) close();
  }

  void readMore() {
    socket_.async_read_some(
        asio::buffer(chunk_),
        [self = shared_from_this()](const error_code& ec, std::size_t n) { self->onRead(ec, n); });
  }

  void onRead(const error_code& ec, std::size_t n) {
    if (phase_ == Phase::Closed) return;
    if (phase_ == Phase::Draining) {
      drained_ += n;
      if (ec || drained_ > kMaxDrain) return close();
      return readMore();
    }
    // Bytes that come after the deadline do not finish a request, whatever the timer's turn.
    if (armed_ && Clock::now() >= deadline_) return close();
    // The end of what the client sends, or a failure: what came before is read already, and
    // a request not whole by now never will be.
    if (ec) return close();
    if (between_) {
      // The next request has begun: it has what is left of the request's time, not the idle
      // time.
      between_ = false;
      requestBegan_ = Clock::now();
      arm(requestDeadline_);
    }
    in_.append(chunk_.data(), n);
    parse();
  }

  void parse() {
    switch (reader_.read(in_.data(), in_.size())) {
      case RequestReader::State::NeedMore:
        readMore();
        return;
      case RequestReader::State::Refused: {
        std::string answer = loop_.refuse(reader_);
        in_.clear();
        write(std::move(answer), false);
        return;
      }
      case RequestReader::State::Done:
        break;
    }
    RequestReader::Request request = reader_.request();
    in_.erase(0, reader_.consumed());
    reader_.reset();
    phase_ = Phase::Serving;
    disarm();
    auto self = shared_from_this();
    const bool queued = loop_.submit([self, request = std::move(request)] {
      // Without an answer (out of memory, say) the connection is closed, never left waiting.
      auto answer = std::make_shared<Connections::Answer>();
      bool made = true;
      try {
        *answer = self->loop_.serve(request);
      } catch (const std::exception& e) {
        made = false;
        Util::logger().error() << "resource endpoint: no answer was made: " << e.what();
      }
      asio::post(self->loop_.io, [self, answer, made] {
        if (made) {
          self->answered(std::move(*answer));
        } else {
          self->close();
        }
      });
    });
    if (!queued) close();
  }

  void answered(Connections::Answer answer) {
    if (phase_ != Phase::Serving) return;
    write(std::move(answer.bytes), answer.keepAlive);
  }

  void write(std::string bytes, bool keepAlive) {
    phase_ = Phase::Writing;
    keepAlive_ = keepAlive;
    out_ = std::move(bytes);
    arm(Clock::now() + loop_.bound());
    asio::async_write(
        socket_, asio::buffer(out_),
        [self = shared_from_this()](const error_code& ec, std::size_t) { self->written(ec); });
  }

  void written(const error_code& ec) {
    if (phase_ != Phase::Writing) return;
    if (ec) return close();
    out_.clear();
    if (!keepAlive_) return drain();
    // The next request has the bound from the end of this answer; it may be buffered already.
    phase_ = Phase::Reading;
    const Clock::time_point now = Clock::now();
    requestDeadline_ = now + loop_.bound();
    if (in_.empty()) {
      // Idle until its first byte comes: closed after the idle time, or sooner to make room.
      between_ = true;
      idleSince_ = now;
      arm(std::min(requestDeadline_, now + loop_.idleBound()));
      readMore();
    } else {
      requestBegan_ = now;
      arm(requestDeadline_);
      parse();
    }
  }

  // Ends sending and reads what the client still sends for a moment before the connection
  // closes: closing with unread bytes resets the connection, which can destroy the answer
  // before the client has read it.
  void drain() {
    phase_ = Phase::Draining;
    idleSince_ = Clock::now();
    in_.clear();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(Clock::now() + std::min(loop_.bound(), kMaxDrainTime));
    readMore();
  }

  Connections::Impl& loop_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Phase phase_ = Phase::Reading;
  bool armed_ = false;
  Clock::time_point deadline_;
  // No byte of a request yet (since the accept, or kept alive since the last answer); since
  // when, and until when the next request may come after an answer.
  bool between_ = false;
  Clock::time_point idleSince_;
  // When the first byte of the request being read came.
  Clock::time_point requestBegan_;
  Clock::time_point requestDeadline_;
  std::array<char, 16384> chunk_{};
  // Bytes received and not yet taken by a request.
  std::string in_;
  RequestReader reader_;
  std::string out_;
  bool keepAlive_ = false;
  std::size_t drained_ = 0;
};

tcp::acceptor acceptorOver(asio::io_context& io, const Poco::Net::ServerSocket& listener) {
  const auto protocol =
      listener.address().family() == Poco::Net::SocketAddress::IPv6 ? tcp::v6() : tcp::v4();
  return tcp::acceptor(io, protocol, listener.impl()->sockfd());
}

}  // namespace

Connections::Impl::Impl(Poco::Net::ServerSocket& listener, int minWorkers, int maxWorkers,
                        std::size_t maxConnections, std::chrono::milliseconds bound,
                        std::chrono::milliseconds idle, std::chrono::milliseconds workerIdle,
                        Serve serve, Refuse refuse)
    : work(asio::make_work_guard(io)),
      listener(listener),
      acceptor(acceptorOver(io, listener)),
      acceptPause(io),
      maxConnections(maxConnections),
      boundMs(std::max<long long>(1, bound.count())),
      idleMs(std::max<long long>(1, idle.count())),
      serve(std::move(serve)),
      refuse(std::move(refuse)),
      minWorkers(static_cast<std::size_t>(minWorkers)),
      maxWorkers(static_cast<std::size_t>(maxWorkers)),
      workerIdle(workerIdle) {
  {
    korvel::MutexLock lock(mutex);
    for (int i = 0; i < minWorkers; ++i) workers.emplace_back([this] { workerLoop(); });
  }
  accept();
  ioThread = std::thread([this] { run(); });
}

void Connections::Impl::run() {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      // Out of memory in a handler, say: that connection is lost, the others go on.
      Util::logger().error() << "resource endpoint: the connections' thread failed: " << e.what();
    }
  }
}

void Connections::Impl::accept() {
  acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (stopped.load() || ec == asio::error::operation_aborted) return;
    if (ec) {
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([this](const error_code& waited) {
        if (!waited) accept();
      });
      return;
    }
    const Clock::time_point acceptedAt = Clock::now();
    if (open.size() < maxConnections || makeRoom()) {
      // Each answer goes out in one write: nothing to gain from holding it back.
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(*this, std::move(socket));
      open.insert(connection);
      connection->start(acceptedAt);
    } else {
      error_code ignored;
      socket.close(ignored);
    }
    accept();
  });
}

bool Connections::Impl::makeRoom() {
  std::shared_ptr<Connection> victim;
  Connection::Readiness best = Connection::Busy;
  const Clock::time_point now = Clock::now();
  for (const auto& connection : open) {
    const Connection::Readiness readiness = connection->readiness(now);
    if (readiness == Connection::Busy || readiness > best) continue;
    if (readiness < best || connection->since() < victim->since()) {
      victim = connection;
      best = readiness;
    }
  }
  if (!victim) return false;
  victim->close();
  return true;
}

bool Connections::Impl::submit(std::function<void()> task) {
  {
    korvel::MutexLock lock(mutex);
    if (stopping) return false;
    tasks.push_back(std::move(task));
    if (idle < tasks.size() && workers.size() < maxWorkers) {
      workers.emplace_back([this] { workerLoop(); });
    }
  }
  wake.notify_one();
  return true;
}

void Connections::Impl::workerLoop() {
  for (;;) {
    std::function<void()> task;
    // Workers that ended before this one, joined by it (never by the I/O thread: a thread's end
    // closes what it kept, which may wait on a peer).
    std::vector<std::thread> ended;
    bool retire = false;
    {
      korvel::MutexLock lock(mutex);
      ++idle;
      auto retireAt = std::chrono::steady_clock::now() + workerIdle;
      while (!stopping && tasks.empty()) {
        if (wake.wait_until(lock.native(), retireAt) != std::cv_status::timeout) continue;
        if (stopping || !tasks.empty()) break;
        if (workers.size() > minWorkers) {
          retire = true;
          break;
        }
        retireAt = std::chrono::steady_clock::now() + workerIdle;
      }
      --idle;
      if (stopping) return;
      if (retire) {
        // Idle too long beyond the minimum: the thread ends, and with it what it holds (its
        // registry connection among them); the next worker to end, or stop(), joins it.
        ended.swap(retired);
        const auto self = std::find_if(workers.begin(), workers.end(), [](const std::thread& t) {
          return t.get_id() == std::this_thread::get_id();
        });
        if (self != workers.end()) {
          retired.push_back(std::move(*self));
          workers.erase(self);
        }
      } else {
        task = std::move(tasks.front());
        tasks.pop_front();
      }
    }
    if (retire) {
      for (std::thread& worker : ended) worker.join();
      return;
    }
    try {
      task();
    } catch (const std::exception& e) {
      Util::logger().error() << "resource endpoint: a worker failed: " << e.what();
    }
  }
}

void Connections::Impl::stop() {
  if (stopped.exchange(true)) return;
  // No more connections, and none left open: requests still queued lose their connection.
  std::promise<void> closed;
  asio::post(io, [this, &closed] {
    error_code ignored;
    acceptor.cancel(ignored);
    // The listening socket is its owner's: closed here, once the acceptor lets it go and before
    // the running requests are waited for, so that from now on a client is refused at once.
    acceptor.release(ignored);
    try {
      listener.close();
    } catch (const std::exception& e) {
      Util::logger().error() << "resource endpoint: the listening socket failed to close: "
                             << e.what();
    }
    acceptPause.cancel();
    const std::vector<std::shared_ptr<Connection>> all(open.begin(), open.end());
    for (const auto& connection : all) connection->close();
    closed.set_value();
  });
  closed.get_future().wait();
  // Requests no worker has taken are dropped; those running finish.
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> joined;
  {
    korvel::MutexLock lock(mutex);
    stopping = true;
    dropped.swap(tasks);
    joined.swap(workers);
    for (std::thread& worker : retired) joined.push_back(std::move(worker));
    retired.clear();
  }
  wake.notify_all();
  for (std::thread& worker : joined) worker.join();
  work.reset();
  io.stop();
  ioThread.join();
}

Connections::Connections(Poco::Net::ServerSocket& listener, int minWorkers, int maxWorkers,
                         std::size_t maxConnections, std::chrono::milliseconds bound,
                         std::chrono::milliseconds idle, std::chrono::milliseconds workerIdle,
                         Serve serve, Refuse refuse)
    : impl_(std::make_unique<Impl>(listener, minWorkers, maxWorkers, maxConnections, bound, idle,
                                   workerIdle, std::move(serve), std::move(refuse))) {}

Connections::~Connections() { stop(); }

void Connections::setBound(std::chrono::milliseconds bound) {
  impl_->boundMs.store(std::max<long long>(1, bound.count()));
}

std::chrono::milliseconds Connections::bound() const { return impl_->bound(); }

void Connections::setIdleBound(std::chrono::milliseconds idle) {
  impl_->idleMs.store(std::max<long long>(1, idle.count()));
}

std::chrono::milliseconds Connections::idleBound() const { return impl_->idleBound(); }

std::size_t Connections::workers() const {
  korvel::MutexLock lock(impl_->mutex);
  return impl_->workers.size();
}

void Connections::stop() { impl_->stop(); }

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
