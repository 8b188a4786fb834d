/*
 * Gives pipe objects with Windows-style names and error codes on top of Unix domain sockets. A
 * pipe name is turned into a socket path, and a client connects to it as a message socket first
 * and as a byte socket second. The plain pipe does blocking transfers. The overlapped one holds a
 * single request in overlapped_, which begin() starts, step() moves along without blocking and
 * internalComplete() collects, with complete() waiting in between. Both share finished_, which
 * makes later transfers return 0 once the connection has ended, while idle_ tells whether a
 * request is outstanding and so whether begin or complete may be called.
 */
#include "winutil/Pipe.h"

#include "Deadline.h"
#include "PipeSupport.h"
#include "winutil/ErrorCodes.h"
#include "winutil/Registry.h"
#include "winutil/SyncObjects.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace winutil {
namespace Con {

namespace pipesupport {

void raiseCode(const std::string& text, std::uint32_t code, const char* function) {
  throwOSException(text, code, WINUTIL_LOCATION("", function));
}

// Callers pass errno as an argument, so it is captured before building the exception can disturb
// it.
void raiseErrno(const std::string& text, int error, const char* function) {
  raiseCode(text, win32FromErrno(error), function);
}

// Returns -1 when the descriptor is not a usable socket, a value byteStream() treats as "not known
// yet".
int socketType(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return -1;
  return type;
}

// A path that fills sun_path completely is refused, because one byte must stay zero as the
// terminator: with a 108-byte field the longest path is 107 bytes. The memset supplies that zero.
bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace pipesupport

using pipesupport::fillAddress;
using pipesupport::raiseCode;
using pipesupport::raiseErrno;
using pipesupport::socketType;

namespace {

using win32::ERROR_BROKEN_PIPE;
using win32::ERROR_HANDLE_EOF;

// Raised for transfers that succeeded but moved fewer bytes than an exact caller required. There
// is no system error behind it, so the exception carries only the two counts.
[[noreturn]] void raiseShort(std::uint32_t moved, std::uint32_t n, const char* function) {
  throw vexception(formatString("Completed only %u of %u bytes", moved, n),
                   WINUTIL_LOCATION("", function));
}

// These errors mean the peer or the connection is gone. Callers turn them into an end-of-data
// state instead of a failure.
bool isEndOfConnection(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ESHUTDOWN;
}

// One receive: the count (0 at end of data), or -1 with errno set; a message longer than n sets
// `truncated` (its rest is gone).
ssize_t receive(int fd, void* buffer, std::uint32_t n, int flags, bool& truncated) {
  // recvmsg is used instead of recv because it reports MSG_TRUNC in msg_flags, the sign that a
  // message was longer than the buffer.
  iovec iov{buffer, n};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t got;
  do {
    got = ::recvmsg(fd, &msg, flags | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  truncated = got >= 0 && (msg.msg_flags & MSG_TRUNC) != 0;
  return got;
}

ssize_t sendSome(int fd, const void* buffer, std::uint32_t n, int flags) {
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE. Without it the process would
    // get SIGPIPE, which kills it by default.
    sent = ::send(fd, buffer, n, flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

// A negative handle yields an invalid handle and no error, so a closed pipe can still be
// duplicated. The close-on-exec flag belongs to the descriptor, not the socket, so the copy's
// setting is independent of the source's.
Handle duplicateHandle(Handle handle, bool inheritable, const char* function) {
  if (handle < 0) return INVALID_HANDLE_VALUE;
  const int copy = ::fcntl(handle, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
  if (copy < 0) raiseErrno("Unable to duplicate handle", errno, function);
  return copy;
}

}  // namespace

std::string pipeDirectory() {
  const char* dir = std::getenv("KORVEL_PIPE_DIR");
  // A variable that is set but empty counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : "/run/korvel";
}

// Returns 0 and sets path, or returns a Win32 error code and leaves path untouched. It does not
// throw for a bad name, so the caller decides when to raise.
std::uint32_t pipePath(const std::string& name, std::string& path) {
  std::string rest = name;
  for (const char* prefix : {"\\\\.\\pipe\\", "\\\\?\\pipe\\", "//./pipe/"}) {
    const std::size_t len = std::strlen(prefix);
    // The prefix is matched without regard to case and at most one is removed: \\.\PIPE\demo
    // becomes demo, which then gets the pipe directory in front.
    if (rest.size() >= len && strncasecmp(rest.c_str(), prefix, len) == 0) {
      rest = rest.substr(len);
      break;
    }
  }
  if (rest.empty()) return win32::ERROR_FILE_NOT_FOUND;
  // Separators and the dot names would let a name reach outside the pipe directory. The explicit
  // length 3 is needed so that the NUL character becomes part of the searched set; a plain literal
  // would end before it.
  if (rest == "." || rest == ".." ||
      rest.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return win32::ERROR_INVALID_NAME;
  }
  std::string full = pipeDirectory();
  if (full.empty() || full.back() != '/') full += '/';
  full += rest;
  sockaddr_un address;
  // Checked here with the real address structure, so later code can fill an address from this path
  // without testing the result.
  if (!fillAddress(full, address)) return win32::ERROR_FILENAME_EXCED_RANGE;
  path = full;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pipe

Pipe::Pipe(Handle handle) : handle_(handle < 0 ? INVALID_HANDLE_VALUE : handle) {}

Pipe::~Pipe() {
  if (handle_ >= 0) ::close(handle_);
}

// Takes ownership of a new descriptor. The cached socket type must be cleared, since the new
// socket may be of the other type. The previous descriptor is not closed here.
void Pipe::adopt(Handle handle) {
  handle_ = handle;
  socketType_ = -1;
  finished_ = false;
}

// Both objects then refer to the same socket and draw from the same incoming data, but each has
// its own descriptor to close and its own finished_ flag from here on.
void Pipe::copyStateFrom(const Pipe& other, bool inheritable) {
  handle_ = duplicateHandle(other.handle_, inheritable, "Con::Pipe::Pipe");
  socketType_ = other.socketType_;
  finished_ = other.finished_;
  expected_ = other.expected_;
}

// The type is asked for once and cached. If the query fails, the cache stays at -1, the answer is
// false and the next call asks again.
bool Pipe::byteStream() const {
  if (socketType_ < 0) socketType_ = socketType(handle_);
  return socketType_ == SOCK_STREAM;
}

bool Pipe::finishOn(int error) {
  if (!isEndOfConnection(error)) return false;
  finished_ = true;
  return true;
}

// Does a single receive, so on a byte pipe the count may be below n. It returns 0 at the end of
// the connection, even when exact is set.
std::uint32_t Pipe::read(void* buffer, std::uint32_t n, bool exact) {
  if (finished_) return 0;
  expected_ = n;
  bool truncated = false;
  const ssize_t got = receive(handle_, buffer, n, 0, truncated);
  if (got < 0) {
    if (finishOn(errno)) return 0;
    raiseErrno("Unable to read from pipe", errno, "Con::Pipe::read");
  }
  // For example, a 10-byte message read with n = 4 raises here, and its remaining 6 bytes cannot
  // be read afterwards.
  if (truncated) raiseCode("Unable to read from pipe", win32::ERROR_MORE_DATA, "Con::Pipe::read");
  // A zero count means end of data only if something was asked for; a read with n = 0 must not
  // mark the pipe finished.
  if (got == 0 && n > 0) {  // end of data
    finished_ = true;
    return 0;
  }
  const auto moved = static_cast<std::uint32_t>(got);
  // exact does not wait for more data. If n is 8 and 3 bytes arrive, this raises "Completed only 3
  // of 8 bytes", and those 3 bytes have already left the socket.
  if (exact && moved != n) raiseShort(moved, n, "Con::Pipe::read");
  return moved;
}

std::uint32_t Pipe::write(const void* buffer, std::uint32_t n, bool exact) {
  if (finished_) return 0;
  expected_ = n;
  // Decides whether the loop below may send again. Repeating on a message socket would split the
  // data into several messages.
  const bool stream = byteStream();
  std::uint32_t moved = 0;
  // A byte pipe takes the whole count, as a blocking write does; a message goes in one send.
  do {
    const ssize_t sent =
        sendSome(handle_, static_cast<const unsigned char*>(buffer) + moved, n - moved, 0);
    if (sent < 0) {
      // The result is 0 even if earlier rounds of the loop had sent part of the data.
      if (finishOn(errno)) return 0;
      raiseErrno("Unable to write to pipe", errno, "Con::Pipe::write");
    }
    // With n = 10 and a first send of 6, the next round starts at offset 6 and asks for the
    // remaining 4.
    moved += static_cast<std::uint32_t>(sent);
  } while (stream && moved < n);
  if (exact && moved != n) raiseShort(moved, n, "Con::Pipe::write");
  return moved;
}

void Pipe::close() {
  if (handle_ >= 0) {
    ::close(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Set even if there was no descriptor, so that later reads and writes return 0 before they touch
  // the invalid handle.
  finished_ = true;
}

// The copy is always made inheritable, so its descriptor stays open across exec whatever the
// source's setting is.
std::unique_ptr<Pipe> Pipe::duplicate() const {
  std::unique_ptr<Pipe> copy(new Pipe());
  copy->copyStateFrom(*this, true);
  return copy;
}

// The kernel supplies these values, not the peer's messages. The outputs are assigned before the
// pid test, so they may have changed although the result is false.
bool Pipe::peerCredentials(uid_t& uid, gid_t& gid, pid_t& pid) const {
  if (handle_ < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(handle_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  uid = cred.uid;
  gid = cred.gid;
  pid = cred.pid;
  return pid > 0;
}

// ---------------------------------------------------------------------------------------------
// OverlappedPipe

void Overlapped::resert() {
  op = Op::None;
  buffer = nullptr;
  count = 0;
  done = 0;
  completed = false;
  error = 0;
}

OverlappedPipe::OverlappedPipe(Handle handle) : Pipe(handle) {}

// A pending request is dropped without waiting. Nothing runs in the background, as data moves only
// inside step() on a calling thread, and the base destructor then closes the descriptor.
OverlappedPipe::~OverlappedPipe() {
  idle_ = true;
  finished_ = true;
}

std::uint32_t OverlappedPipe::read(void* buffer, std::uint32_t n, bool exact) {
  std::uint32_t moved = beginRead(buffer, n, exact);
  // beginRead() returns 0 both for a pending request and for an ended pipe; the two flags tell
  // them apart. Only a pending request is waited for, because complete() throws when idle_ is set.
  if (!finished_ && !idle_) moved = complete(nullptr, INFINITE, exact);
  return moved;
}

std::uint32_t OverlappedPipe::write(const void* buffer, std::uint32_t n, bool exact) {
  std::uint32_t moved = beginWrite(buffer, n, exact);
  if (!finished_ && !idle_) moved = complete(nullptr, INFINITE, exact);
  return moved;
}

// The request is cleared and idle_ set so that a later begin call returns 0 through finished_
// instead of complaining about an outstanding request.
void OverlappedPipe::close() {
  Pipe::close();
  overlapped_.resert();
  idle_ = true;
}

std::unique_ptr<Pipe> OverlappedPipe::duplicate() const {
  std::unique_ptr<OverlappedPipe> copy(new OverlappedPipe());
  copy->copyStateFrom(*this, true);
  copy->overlapped_ = overlapped_;
  // Copied together with overlapped_, since complete() relies on idle_ to know whether that
  // structure holds a request.
  copy->idle_ = idle_;
  return copy;
}

std::uint32_t OverlappedPipe::beginRead(void* buffer, std::uint32_t n, bool exact) {
  return begin(Overlapped::Op::Read, static_cast<unsigned char*>(buffer), n, exact);
}

std::uint32_t OverlappedPipe::beginWrite(const void* buffer, std::uint32_t n, bool exact) {
  // The buffer is only read from.
  return begin(Overlapped::Op::Write,
               const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer)), n, exact);
}

// Returns false only when the socket would block, leaving the request resumable. Otherwise the
// request is marked completed and a failure is kept in o.error, not thrown, so begin() and
// internalComplete() can choose how to report it.
bool OverlappedPipe::step() {
  Overlapped& o = overlapped_;
  if (o.op == Overlapped::Op::Read) {
    bool truncated = false;
    // The descriptor itself is in blocking mode, so MSG_DONTWAIT is what keeps this from waiting.
    // One successful receive completes the request, even with fewer bytes than asked.
    const ssize_t got =
        receive(handle_, o.buffer + o.done, o.count - o.done, MSG_DONTWAIT, truncated);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      o.error = isEndOfConnection(errno) ? ERROR_BROKEN_PIPE : win32FromErrno(errno);
    } else if (truncated) {
      o.done += static_cast<std::uint32_t>(got);
      o.error = win32::ERROR_MORE_DATA;
    } else if (got == 0 && o.count > 0) {
      o.error = ERROR_HANDLE_EOF;
    } else {
      o.done += static_cast<std::uint32_t>(got);
    }
  } else {
    const bool stream = byteStream();
    for (;;) {
      // done survives a would-block return. If 6 of 10 bytes went out before the buffer filled,
      // the next step() sends from offset 6.
      const ssize_t sent = sendSome(handle_, o.buffer + o.done, o.count - o.done, MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        o.error = isEndOfConnection(errno) ? ERROR_BROKEN_PIPE : win32FromErrno(errno);
        break;
      }
      o.done += static_cast<std::uint32_t>(sent);
      // A byte pipe finishes the whole count; a message is sent whole or not at all.
      if (!stream || o.done >= o.count) break;
    }
  }
  o.completed = true;
  return true;
}

// A transfer that can finish at once returns its count; otherwise 0 is returned with idle_ false.
// The caller's buffer is stored as a bare pointer, so it must stay valid until the request is
// completed or dropped.
std::uint32_t OverlappedPipe::begin(Overlapped::Op op, unsigned char* buffer, std::uint32_t n,
                                    bool exact) {
  const bool reading = op == Overlapped::Op::Read;
  if (!idle_) {
    throw vexception("Previous request has not completed!",
                     WINUTIL_LOCATION("", reading ? "Con::OverlappedPipe::beginRead"
                                                  : "Con::OverlappedPipe::beginWrite"));
  }
  if (finished_) return 0;
  overlapped_.resert();
  idle_ = true;
  expected_ = n;
  overlapped_.op = op;
  overlapped_.buffer = buffer;
  overlapped_.count = n;
  if (!step()) {
    idle_ = false;  // pending
    return 0;
  }
  const std::uint32_t error = overlapped_.error;
  // An ended connection is not an error for the caller: the request is cleared, idle_ stays true
  // and the pipe is marked finished.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
    finished_ = true;
    overlapped_.resert();
    return 0;
  }
  if (error != 0) {
    // Cleared before raising, so the object can accept a new request after the exception.
    overlapped_.resert();
    raiseCode(reading ? "Unable to read from pipe" : "Unable to write to pipe", error,
              reading ? "Con::OverlappedPipe::beginRead" : "Con::OverlappedPipe::beginWrite");
  }
  idle_ = false;  // collected below, as a transfer that finished at once
  return internalComplete(exact);
}

// Waits for the outstanding request, the stop event, the timeout or a cancelation. A stop or
// timeout returns 0 and drops the request, though bytes a byte pipe has already sent stay sent.
std::uint32_t OverlappedPipe::complete(VEvent* stopEvent, std::uint32_t timeoutMs, bool exact) {
  if (idle_) {
    throw vexception("Previous request has completed!",
                     WINUTIL_LOCATION("", "Con::OverlappedPipe::complete"));
  }
  ThreadCancelation::CancelationPoint point(0);
  // The infinite timeout becomes -1, the value with which poll waits without limit.
  const detail::Deadline deadline(timeoutMs == INFINITE ? -1 : std::int64_t{timeoutMs});
  const short events = overlapped_.op == Overlapped::Op::Read ? POLLIN : POLLOUT;
  for (;;) {
    // Tried before the time is checked, so one attempt is made even when no time is left, and data
    // already waiting wins over a stop event that is already set.
    if (overlapped_.completed || step()) return internalComplete(exact);
    const int left = deadline.leftMs();
    if (left == 0) break;
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{handle_, events, 0};
    // Index 3 lies outside fds and marks an entry that is not polled. Without a stop event but
    // with a wake descriptor, stopAt is 3 and wakeAt is 1; with both they are 1 and 2.
    const nfds_t stopAt = stopEvent != nullptr ? count : 3;
    if (stopEvent != nullptr) fds[count++] = pollfd{stopEvent->fd(), POLLIN, 0};
    const nfds_t wakeAt = point.wakeFd() >= 0 ? count : 3;
    if (point.wakeFd() >= 0) fds[count++] = pollfd{point.wakeFd(), POLLIN, 0};
    const int n = ::poll(fds, count, left);
    if (n < 0 && errno != EINTR) {
      raiseErrno("Unable to complete pipe operation", errno, "Con::OverlappedPipe::complete");
    }
    if (n > 0 && wakeAt < 3 && (fds[wakeAt].revents & POLLIN)) {
      std::uint64_t drained;
      // The wake descriptor is emptied first; otherwise a wake without a cancel request would make
      // each following poll return immediately.
      while (::read(point.wakeFd(), &drained, sizeof drained) > 0) {
      }
      if (point.cancelRequested()) {
        // The request is dropped before check(), because control may leave through an exception
        // there and the pipe must not be left looking busy.
        overlapped_.resert();
        idle_ = true;
        point.check("Con::OverlappedPipe::complete");
      }
    }
    // The event is only polled, not read. If it and the socket become ready in the same poll, the
    // stop wins and unread data stays in the socket.
    if (n > 0 && stopAt < 3 && (fds[stopAt].revents & POLLIN)) break;
  }
  // Stopped or timed out: the request is dropped.
  overlapped_.resert();
  idle_ = true;
  return 0;
}

// Collects the result and returns the object to idle. begin() and complete() call it with the
// request already completed, so they skip the loop.
std::uint32_t OverlappedPipe::internalComplete(bool exact) {
  while (!overlapped_.completed) {
    // Waiting allowed: the socket is polled until the transfer ends.
    pollfd p{handle_, static_cast<short>(overlapped_.op == Overlapped::Op::Read ? POLLIN : POLLOUT),
             0};
    if (!step() && ::poll(&p, 1, -1) < 0 && errno != EINTR) {
      raiseErrno("Unable to complete pipe operation", errno,
                 "Con::OverlappedPipe::internalComplete");
    }
  }
  std::uint32_t moved = overlapped_.done;
  const std::uint32_t error = overlapped_.error;
  // The count is forced to 0 here. With exact set and a nonzero expected count, the check at the
  // end therefore raises a short transfer.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
    finished_ = true;
    moved = 0;
  } else if (error != 0) {
    overlapped_.resert();
    idle_ = true;
    expected_ = 0;
    raiseCode("Unable to complete pipe operation", error, "Con::OverlappedPipe::internalComplete");
  }
  overlapped_.resert();
  idle_ = true;
  // Saved before the field is cleared, so the state is already clean if the exact check raises.
  const std::uint32_t expected = expected_;
  expected_ = 0;
  if (exact && moved != expected)
    raiseShort(moved, expected, "Con::OverlappedPipe::internalComplete");
  return moved;
}

// ---------------------------------------------------------------------------------------------
// Attempt count

namespace {
// Zero means that no value is known, and callers then get their own default. A configured value of
// 0 has the same effect.
std::atomic<std::uint32_t> gTryCountCache{0};
std::atomic<std::uint32_t> gTryCountCalls{0};
// Turned off by the first read that throws and not turned on again here; the cached value stays in
// use after that.
std::atomic<bool> gTryCountReading{true};
}  // namespace

namespace {

// The count, with `read` (a registry lookup of "PipeConnectTryCount") on the calls that read.
template <class Read>
std::uint32_t tryCount(std::uint32_t defaultCount, const Read& read) {
  if (gTryCountReading.load()) {
    const std::uint32_t call = gTryCountCalls.fetch_add(1);
    // Calls 0, 16, 32 and so on refresh the cache, which keeps most connects free of a lookup. A
    // lookup returning nonzero leaves the old value.
    if (call % 16 == 0) {
      try {
        std::uint32_t value = gTryCountCache.load();
        if (read(&value) == 0) gTryCountCache.store(value);
      } catch (...) {
        gTryCountReading.store(false);
      }
    }
  }
  const std::uint32_t cached = gTryCountCache.load();
  return cached != 0 ? cached : defaultCount;
}

}  // namespace

std::uint32_t pipeConnectTryCount(std::uint32_t defaultCount) {
  return tryCount(defaultCount, [](std::uint32_t* value) {
    return registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey,
                            "PipeConnectTryCount", value, 1);
  });
}

// Uses the same cache and call counter as the other overload, so a value found through one source
// is also returned to callers of the other, and config is consulted only on a refreshing call.
std::uint32_t pipeConnectTryCount(std::uint32_t defaultCount, const registry::values& config) {
  return tryCount(defaultCount, [&](std::uint32_t* value) {
    return config.lookup("PipeConnectTryCount", value);
  });
}

// ---------------------------------------------------------------------------------------------
// Client ends

namespace {

// Busy is the one outcome openClient() retries; other failures leave openOnce() as exceptions.
enum class OpenResult { Connected, Busy };

// One attempt: a connected descriptor in `fd`, Busy for a full backlog; raises for the rest.
OpenResult openOnce(const std::string& name, const std::string& path, std::uint32_t readMode,
                    int& fd) {
  sockaddr_un address;
  fillAddress(path, address);
  const bool message = (readMode & PIPE_READMODE_MESSAGE) != 0;
  for (const int type : {SOCK_SEQPACKET, SOCK_STREAM}) {
    // Non-blocking during connect, so that a full backlog reports EAGAIN at once instead of
    // holding the caller, which has its own retry count.
    fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) raiseErrno("Unable to connect to pipe " + name, errno, "Con::ClientPipe::create");
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // errno is saved because the calls that follow may overwrite it.
    const int error = rc == 0 ? 0 : errno;
    if (rc == 0 || error == EINPROGRESS) {
      // Transfers block unless asked not to (the overlapped end passes MSG_DONTWAIT).
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return OpenResult::Connected;
    }
    ::close(fd);
    fd = -1;
    if (error == EAGAIN) return OpenResult::Busy;
    // The listener has the other socket type. After the message attempt this moves on to
    // SOCK_STREAM, unless the caller needs message boundaries, which a byte stream cannot give.
    if (error == EPROTOTYPE) {
      // A byte-type pipe: a message reader cannot use it, a byte reader may.
      if (message) {
        raiseCode("Unable to set mode of pipe " + name, win32::ERROR_INVALID_PARAMETER,
                  "Con::ClientPipe::create");
      }
      continue;
    }
    // No socket, or nobody listening on it: the pipe does not exist.
    if (error == ENOENT || error == ECONNREFUSED) {
      raiseCode("Unable to connect to pipe " + name, win32::ERROR_FILE_NOT_FOUND,
                "Con::ClientPipe::create");
    }
    raiseErrno("Unable to connect to pipe " + name, error, "Con::ClientPipe::create");
  }
  // Reached only if both socket types were refused with EPROTOTYPE.
  raiseCode("Unable to connect to pipe " + name, win32::ERROR_FILE_NOT_FOUND,
            "Con::ClientPipe::create");
}

Handle openClient(const std::string& name, std::uint32_t readMode, std::uint32_t tryCount,
                  bool overlapped) {
  const char* function =
      overlapped ? "Con::ClientOverlappedPipe::create" : "Con::ClientPipe::create";
  const std::uint32_t tries = pipeConnectTryCount(tryCount);
  std::string path;
  const std::uint32_t pathError = pipePath(name, path);
  // A count of 0 or above INT_MAX skips the loop and fails without an attempt, and also without
  // reporting a bad name, which is raised inside.
  for (std::uint32_t attempt = 1; attempt <= tries && tries <= INT_MAX; ++attempt) {
    ThreadCancelation::CancelationPoint point(1);
    if (pathError != 0) raiseCode("Unable to connect to pipe " + name, pathError, function);
    int fd = -1;
    if (openOnce(name, path, readMode, fd) == OpenResult::Connected) return fd;
    // There is no pause after the last attempt: 3 tries on a busy pipe sleep twice, 100 ms in all.
    if (attempt < tries) cancelableSleep(50);
  }
  // Only the overlapped variant reports the busy code; the plain one raises an exception without a
  // system code.
  if (overlapped) raiseCode("Unable to connect to pipe " + name, win32::ERROR_PIPE_BUSY, function);
  throw vexception("Unable to connect to pipe " + name, WINUTIL_LOCATION("", function));
}

}  // namespace

ClientPipe::ClientPipe(const std::string& name, std::uint32_t desiredAccess, std::uint32_t readMode,
                       std::uint32_t tryCount)
    : Pipe(create(name, desiredAccess, readMode, tryCount)) {}

// The requested access has no effect, as the socket is connected for both directions.
Handle ClientPipe::create(const std::string& name, std::uint32_t /*desiredAccess*/,
                          std::uint32_t readMode, std::uint32_t tryCount) {
  return openClient(name, readMode, tryCount, false);
}

ClientOverlappedPipe::ClientOverlappedPipe(const std::string& name, std::uint32_t desiredAccess,
                                           std::uint32_t readMode, std::uint32_t tryCount)
    : OverlappedPipe(create(name, desiredAccess, readMode, tryCount)) {}

Handle ClientOverlappedPipe::create(const std::string& name, std::uint32_t /*desiredAccess*/,
                                    std::uint32_t readMode, std::uint32_t tryCount) {
  return openClient(name, readMode, tryCount, true);
}

// ---------------------------------------------------------------------------------------------

void createPipePair(std::unique_ptr<Pipe>& server, std::unique_ptr<Pipe>& client, bool inheritable,
                    bool overlapped) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | (inheritable ? 0 : SOCK_CLOEXEC), 0, fds) != 0) {
    raiseErrno("Unable to create pipe", errno, "Con::createPipePair");
  }
  // Inbound: the server end only reads, the client end only writes.
  ::shutdown(fds[0], SHUT_WR);
  ::shutdown(fds[1], SHUT_RD);
  // Each pipe object takes over one descriptor and closes it in its destructor. The pair consists
  // of stream sockets, so writes loop until the whole count is sent.
  if (overlapped) {
    server.reset(new ServerOverlappedPipe(fds[0]));
    client.reset(new ClientOverlappedPipe(fds[1]));
  } else {
    server.reset(new ServerPipe(fds[0]));
    client.reset(new ClientPipe(fds[1]));
  }
}

void cancelableSleep(std::uint32_t ms) { ThreadCancelation::cancelableSleep(ms); }

}  // namespace Con
}  // namespace winutil
