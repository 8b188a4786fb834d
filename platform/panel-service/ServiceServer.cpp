/*
 * Runs the socket side on a single thread: each pollOnce() call waits once, serves the
 * connections, closes the finished ones and then accepts a new one. A request comes in as a length
 * followed by its payload, which receive() collects and hands to the service. The answer is held
 * back if a delay is set, then split into messages by queue() and sent by flush() as far as the
 * socket takes it. Throughout, a false return from serve(), receive() or flush() means the
 * connection is to be dropped, and pollOnce() does the closing.
 */
#include "ServiceServer.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace panelservice {

// Set to 1 when standard input ends. The type is one that a signal handler may write as well.
volatile sig_atomic_t gStop = 0;

namespace {

// The monotonic clock keeps deadlines right when the wall clock is changed.
std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The largest request payload: 16 MiB of data with the blocks around it.
constexpr std::uint32_t kMaxRequest = 16u * 1024 * 1024 + 64 * 1024;
// Unread answers past which a client's further requests stay in its socket.
constexpr std::size_t kMaxUnsent = 1024 * 1024;
// A client that takes none of its answers for this long is dropped.
constexpr std::int64_t kSendStallMs = 30000;

}  // namespace

void Server::accept(int listener, gid_t group, bool hasGroup) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The client may have gone since poll reported it; the next round simply tries again.
  if (fd < 0) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  if (!known || !allowed(fd, cred, group, hasGroup)) {
    std::fprintf(stderr, "korvel_panel_service: refused connection from uid %u pid %d\n",
                 known ? static_cast<unsigned>(cred.uid) : ~0u,
                 known ? static_cast<int>(cred.pid) : -1);
    if (FILE* r = service_.record()) {
      std::fprintf(r, "refused %d %u\n", static_cast<int>(cred.pid),
                   static_cast<unsigned>(cred.uid));
      std::fflush(r);
    }
    ::close(fd);
    return;
  }
  service_.noteConnection(fd);
  Connection c;
  c.fd = fd;
  c.lastProgress = nowMs();
  connections_[fd] = std::move(c);
}

// Slots 0 and 1 of fds are the listener and standard input, so connections start at index 2.
void Server::pollOnce(int listener, gid_t group, bool hasGroup) {
  std::vector<pollfd> fds;
  fds.push_back({listener, POLLIN, 0});
  // poll skips a negative descriptor, so the slot stays in place when standard input is not
  // watched.
  fds.push_back({o_.exitOnEof ? 0 : -1, POLLIN, 0});
  // The longest wait in milliseconds; nearer deadlines shorten it. The send stall has no deadline
  // of its own here and is noticed through this regular wakeup.
  std::int64_t wait = 200;
  const std::int64_t now = nowMs();
  for (auto& entry : connections_) {
    Connection& c = entry.second;
    short events = 0;
    // Asked for only with output waiting, because an idle socket is nearly always writable and
    // poll would return at once.
    if (!c.out.empty()) events |= POLLOUT;
    // Reading pauses while an answer is delayed, as a connection has room for just one delayed
    // answer. It also pauses while too much is unsent, which pushes back on a client that does not
    // read.
    if (!c.hasDelayed && !c.closeWhenSent && c.unsent <= kMaxUnsent) events |= POLLIN;
    fds.push_back({c.fd, events, 0});
    if (c.hasDelayed) wait = std::min(wait, std::max<std::int64_t>(0, c.delayedUntil - now));
    if (c.readingPayload) {
      wait = std::min(wait, std::max<std::int64_t>(0, c.frameDeadline - now));
    }
  }
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
  if (ready < 0 && errno != EINTR) die(std::string("poll: ") + std::strerror(errno));
  if (o_.exitOnEof && ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
    char c;
    if (::read(0, &c, 1) <= 0) gStop = 1;
  }
  // Closing waits until the loop is over, so each descriptor in fds still has its map entry when
  // it is looked up.
  std::vector<int> gone;
  for (std::size_t i = 2; i < fds.size(); ++i) {
    Connection& c = connections_[fds[i].fd];
    if (!serve(c, ready > 0 ? fds[i].revents : 0)) gone.push_back(c.fd);
  }
  for (const int fd : gone) {
    ::close(fd);
    connections_.erase(fd);
  }
  // Accepting comes last: the new socket may reuse a descriptor number just closed, whose old
  // entry must be erased first.
  if (ready > 0 && (fds[0].revents & POLLIN)) accept(listener, group, hasGroup);
}

Server::~Server() {
  for (const auto& c : connections_) ::close(c.first);
}

// Root and the service's own user always pass. Others need the configured group, as their primary
// group or among their supplementary ones.
bool Server::allowed(int fd, const ucred& cred, gid_t group, bool hasGroup) {
  if (cred.uid == 0 || cred.uid == ::geteuid()) return true;
  if (!hasGroup) return false;
  if (cred.gid == group) return true;
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
      groups.resize(len / sizeof(gid_t));
      for (const gid_t g : groups) {
        if (g == group) return true;
      }
      return false;
    }
    if (errno != ERANGE) return false;
    // On ERANGE the kernel has put the needed size in len. A peer in 100 groups fails the first
    // call with 64 entries, and the second runs with 101.
    groups.resize(len / sizeof(gid_t) + 1);
  }
  return false;
}

// Called every round even without events, since the stall, delay and frame deadlines depend on
// time alone.
bool Server::serve(Connection& c, short revents) {
  const std::int64_t now = nowMs();
  if (revents & POLLOUT) {
    if (!flush(c)) return false;
  }
  // Checked after the flush, so the last answer has left before the connection closes.
  if (c.closeWhenSent && c.out.empty()) return false;
  if (!c.out.empty() && now - c.lastProgress > kSendStallMs) return false;
  if (c.hasDelayed && now >= c.delayedUntil) {
    c.hasDelayed = false;
    queue(c, c.delayed);
    c.delayed.clear();
    if (!flush(c)) return false;
  }
  if (revents & POLLIN) {
    if (!receive(c)) return false;
  } else if (revents & (POLLHUP | POLLERR)) {
    // Nothing to read and no way to write: gone, unless answers still leave.
    if (c.out.empty() && !c.hasDelayed) return false;
  }
  if (c.readingPayload && now > c.frameDeadline) return false;  // a stalled half frame
  return true;
}

// Does one recv per call, either for the length or for the next part of the payload.
bool Server::receive(Connection& c) {
  std::uint8_t head[8];
  std::uint8_t* into = head;
  std::size_t room = sizeof head;
  if (c.readingPayload) {
    into = c.payload.data() + c.got;
    // With length 10 and 4 bytes received, room is 7; a result of 7 exceeds the 6 expected and
    // drops the connection.
    room = c.length - c.got + 1;  // one more: a message longer than the rest shows
  }
  const ssize_t got = ::recv(c.fd, into, room, MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (got == 0) return false;
  service_.note("in", into, static_cast<std::size_t>(got));
  if (!c.readingPayload) {
    if (got != 4) return false;  // the length travels alone
    const std::uint32_t length =
        head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    // Tested before the buffer is allocated, so the client's number cannot ask for more than the
    // limit.
    if (length > kMaxRequest) return false;
    c.length = length;
    c.got = 0;
    // The extra byte is the spare room that the oversize check above reads into.
    c.payload.assign(length + 1, 0);
    // A length of 0 has no payload to wait for and is answered right away.
    c.readingPayload = length > 0;
    // Set once for the whole payload; pieces that trickle in do not extend it.
    c.frameDeadline = nowMs() + o_.frameTimeoutMs;
  } else {
    if (static_cast<std::size_t>(got) > c.length - c.got) return false;
    c.got += static_cast<std::size_t>(got);
    if (c.got < c.length) return true;
    c.readingPayload = false;
  }
  if (c.readingPayload) return true;
  c.payload.resize(c.length);
  Bytes out = service_.answer(c.payload);
  c.payload.clear();
  // A large request would otherwise keep its memory for as long as the connection idles.
  c.payload.shrink_to_fit();
  ++c.exchanges;
  if (o_.closeAfter > 0 && c.exchanges >= o_.closeAfter) c.closeWhenSent = true;
  if (o_.delayMs > 0) {
    c.delayed = std::move(out);
    c.hasDelayed = true;
    c.delayedUntil = nowMs() + o_.delayMs;
    return true;
  }
  queue(c, out);
  return flush(c);
}

void Server::queue(Connection& c, const Bytes& out) {
  // The stall clock restarts only when nothing was waiting; otherwise each new answer would give a
  // stalled client more time.
  if (c.out.empty()) c.lastProgress = nowMs();
  for (Bytes& m : service_.frame(out)) {
    c.unsent += m.size();
    c.out.push_back(std::move(m));
  }
}

bool Server::flush(Connection& c) {
  while (!c.out.empty()) {
    const Bytes& m = c.out.front();
    // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE that would end the
    // process.
    const ssize_t sent = ::send(c.fd, m.data(), m.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer is not a failure: the message stays at the front until POLLOUT.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    service_.note("out", m.data(), m.size());
    // m refers into the queue, so its size must be used before pop_front.
    c.unsent -= m.size();
    c.out.pop_front();
    c.lastProgress = nowMs();
  }
  return true;
}

}  // namespace panelservice
