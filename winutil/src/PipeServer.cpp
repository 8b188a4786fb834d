// The server ends of the pipes: the listening socket of one pipe name shared by its instances
// in this process, the blocking and the overlapped server ends.
#include "PipeSupport.h"
#include "winutil/ErrorCodes.h"
#include "winutil/Pipe.h"
#include "winutil/SyncObjects.h"
#include "winutil/ThreadCancelation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace winutil {
namespace Con {

using pipesupport::fillAddress;
using pipesupport::raiseCode;
using pipesupport::raiseErrno;
using pipesupport::socketType;

// The listening socket of one pipe name, shared by its instances in this process.
class Listener {
 public:
  // Takes ownership of `fd`, which the destructor closes. `dev` and `ino` identify the socket file
  // that was bound, so that the destructor can tell it from a later file at the same path.
  Listener(std::string path, int fd, dev_t dev, ino_t ino, std::uint32_t maxInstances)
      : path_(std::move(path)), fd_(fd), dev_(dev), ino_(ino), maxInstances_(maxInstances) {}
  ~Listener() {
    // Remove the socket only while it is still ours (another server may have replaced it).
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      ::unlink(path_.c_str());
    }
    ::close(fd_);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::uint32_t maxInstances() const { return maxInstances_; }
  // Raised by ServerPipe::create and lowered by releaseInstance. It is compared with
  // maxInstances(), which is never 0 because create stores PIPE_UNLIMITED_INSTANCES in its place.
  std::uint32_t instances = 0;  // guarded by the table's lock

 private:
  std::string path_;
  int fd_;
  dev_t dev_;
  ino_t ino_;
  std::uint32_t maxInstances_;
};

namespace {

// Guards the table and the instance counts. ServerPipe::create holds it from the table search to
// the insertion, so two threads cannot both bind one path.
std::mutex gListenersLock;
// The entries are weak: a listener lives as long as some server end shares it, and an expired
// entry stays until create replaces it. The map itself is never freed, so destructors that run at
// exit can still use it.
std::map<std::string, std::weak_ptr<Listener>>& listeners() {
  static auto* table = new std::map<std::string, std::weak_ptr<Listener>>();
  return *table;
}

// Gives one instance back and clears the caller's pointer. A null pointer is ignored, so a close()
// followed by the destructor lowers the count once.
void releaseInstance(std::shared_ptr<Listener>& listener) {
  if (!listener) return;
  {
    std::lock_guard<std::mutex> guard(gListenersLock);
    if (listener->instances > 0) --listener->instances;
  }
  listener.reset();
}

// Takes the next client of the listener: a connected descriptor, or -1 with errno (EAGAIN when
// none is waiting).
int acceptOne(const Listener& listener, bool inheritable) {
  int fd;
  do {
    // EINTR and ECONNABORTED (a client that gave up while queued) say nothing about the next
    // client, so both just try again. Close-on-exec is set in the same call, leaving no gap in
    // which a fork and exec could inherit the descriptor.
    fd = ::accept4(listener.fd(), nullptr, nullptr, inheritable ? 0 : SOCK_CLOEXEC);
  } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
  return fd;
}

}  // namespace

// Joins the listener this process already has for the path, or binds a new socket. The first
// creation fixes the socket type and the instance limit; later calls only add to the count. With a
// limit of 2, a third instance alive at the same time raises ERROR_PIPE_BUSY.
std::shared_ptr<Listener> ServerPipe::create(const std::string& name, std::uint32_t openMode,
                                             std::uint32_t pipeMode, std::uint32_t maxInstances,
                                             std::uint32_t /*outBufferSize*/,
                                             std::uint32_t /*inBufferSize*/,
                                             std::uint32_t /*defaultTimeout*/,
                                             const SecurityAttributes* /*attributes*/) {
  (void)openMode;
  const char* function = "Con::ServerPipe::create";
  std::string path;
  const std::uint32_t pathError = pipePath(name, path);
  if (pathError != 0) raiseCode("Unable to create pipe " + name, pathError, function);
  std::lock_guard<std::mutex> guard(gListenersLock);
  auto& table = listeners();
  // For a path not seen before, the subscript inserts an empty weak pointer, whose lock() gives
  // null, as an expired one does. Both go on to make a new socket.
  if (auto existing = table[path].lock()) {
    if (existing->instances >= existing->maxInstances()) {
      raiseCode("Unable to create pipe " + name, win32::ERROR_PIPE_BUSY, function);
    }
    ++existing->instances;
    return existing;
  }
  // SOCK_SEQPACKET keeps message boundaries, SOCK_STREAM does not. The listening socket is
  // non-blocking so that an accept with nobody waiting returns EAGAIN and the connect methods can
  // poll.
  const int type = (pipeMode & PIPE_TYPE_MESSAGE) != 0 ? SOCK_SEQPACKET : SOCK_STREAM;
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) raiseErrno("Unable to create pipe " + name, errno, function);
  ::mkdir(pipeDirectory().c_str(), 0755);
  sockaddr_un address;
  fillAddress(path, address);
  // Owner only until a server says otherwise.
  const mode_t old = ::umask(0077);
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == EADDRINUSE) {
    // A socket left by a server that is gone may be replaced; a live one may not.
    const int probe = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat st {};
    // Only a refused connection to an existing socket file counts as stale. Other errors, such as
    // EAGAIN from a full queue or EPROTOTYPE from a server of the other type, mean somebody is
    // still listening. The probe is non-blocking so that it cannot hang on a busy server.
    const bool stale =
        probe >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    if (probe >= 0) ::close(probe);
    if (stale && ::unlink(path.c_str()) == 0) {
      rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
      // The probing calls have overwritten errno, so the reason of the failed bind is put back for
      // the code below.
      errno = EADDRINUSE;
    }
  }
  ::umask(old);
  // Saved before ::close can change it; it means something only when rc is not 0.
  const int bindError = errno;
  if (rc != 0) {
    ::close(fd);
    raiseCode("Unable to create pipe " + name,
              bindError == EADDRINUSE ? win32::ERROR_ACCESS_DENIED : win32FromErrno(bindError),
              function);
  }
  ::chmod(path.c_str(), 0600);
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The queue of waiting clients is as long as the instance limit: 5 instances give 5, while 0 or
  // unlimited gives SOMAXCONN.
  const int backlog = maxInstances == 0 || maxInstances >= PIPE_UNLIMITED_INSTANCES
                          ? SOMAXCONN
                          : static_cast<int>(maxInstances);
  if (::listen(fd, backlog) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    ::close(fd);
    raiseErrno("Unable to create pipe " + name, error, function);
  }
  auto listener = std::make_shared<Listener>(
      path, fd, st.st_dev, st.st_ino, maxInstances == 0 ? PIPE_UNLIMITED_INSTANCES : maxInstances);
  // The caller's own instance is counted before the lock is released.
  listener->instances = 1;
  table[path] = listener;
  return listener;
}

// Only the listening side exists after construction; a client is taken by connect().
ServerPipe::ServerPipe(const std::string& name, std::uint32_t openMode, std::uint32_t pipeMode,
                       std::uint32_t maxInstances, std::uint32_t outBufferSize,
                       std::uint32_t inBufferSize, std::uint32_t defaultTimeout,
                       const SecurityAttributes* attributes)
    : listener_(create(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize,
                       defaultTimeout, attributes)) {}

// The shutdown ends the connection in both directions even if a duplicate of the descriptor is
// still open elsewhere.
ServerPipe::~ServerPipe() {
  if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
  releaseInstance(listener_);
}

// Waits without a time limit for a client. The accept comes before the poll, so one already queued
// is taken at once.
void ServerPipe::connect() {
  if (!listener_) {
    raiseCode("Unable to connect to pipe", win32::ERROR_INVALID_HANDLE, "Con::ServerPipe::connect");
  }
  if (handle_ >= 0) return;  // a client is connected already
  for (;;) {
    const int fd = acceptOne(*listener_, false);
    if (fd >= 0) {
      adopt(fd);
      return;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      raiseErrno("Unable to connect to pipe", errno, "Con::ServerPipe::connect");
    }
    // Instances share the listener, so another may take the client that woke this one. The accept
    // then reports EAGAIN and the wait starts again.
    pollfd p{listener_->fd(), POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

// Drops the client but keeps the listener and its counted instance, so connect() can be called
// again for the next client.
void ServerPipe::disconnect() {
  if (handle_ >= 0) {
    ::shutdown(handle_, SHUT_RDWR);
    ::close(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  finished_ = false;
}

// After this the listener is gone, and connect() raises ERROR_INVALID_HANDLE.
void ServerPipe::close(bool skipDisconnect) {
  if (handle_ >= 0 && !skipDisconnect) ::shutdown(handle_, SHUT_RDWR);
  Pipe::close();
  releaseInstance(listener_);
}

// Uses the same table as ServerPipe, so blocking and overlapped ends of one name count against one
// limit.
ServerOverlappedPipe::ServerOverlappedPipe(const std::string& name, std::uint32_t openMode,
                                           std::uint32_t pipeMode, std::uint32_t maxInstances,
                                           std::uint32_t outBufferSize, std::uint32_t inBufferSize,
                                           std::uint32_t defaultTimeout,
                                           const SecurityAttributes* attributes)
    : listener_(ServerPipe::create(name, openMode, pipeMode, maxInstances, outBufferSize,
                                   inBufferSize, defaultTimeout, attributes)) {}

ServerOverlappedPipe::~ServerOverlappedPipe() {
  if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
  releaseInstance(listener_);
}

// Waits like ServerPipe::connect, but a thread cancelation can also end the wait.
void ServerOverlappedPipe::connect() {
  const char* function = "Con::ServerOverlappedPipe::connect";
  if (!listener_) raiseCode("Unable to connect to pipe", win32::ERROR_INVALID_HANDLE, function);
  if (handle_ >= 0) return;
  ThreadCancelation::CancelationPoint point(0);
  for (;;) {
    const int fd = acceptOne(*listener_, false);
    if (fd >= 0) {
      adopt(fd);
      return;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      raiseErrno("Unable to connect to pipe", errno, function);
    }
    pollfd fds[2] = {{listener_->fd(), POLLIN, 0}, {point.wakeFd(), POLLIN, 0}};
    // Without a wake descriptor only the listener is polled. Both revents start at 0, so an
    // interrupted poll reads as nothing ready.
    const nfds_t count = point.wakeFd() >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0 && errno != EINTR) {
      raiseErrno("Unable to wait while pipe has been connected", errno, function);
    }
    // The wake-up is drained first; otherwise it would make the next poll return at once if
    // check() lets the wait go on.
    if (count == 2 && (fds[1].revents & POLLIN)) {
      std::uint64_t drained;
      while (::read(point.wakeFd(), &drained, sizeof drained) > 0) {
      }
      point.check(function);
    }
  }
}

// Also resets the state left by the last client, so that the next connect() starts idle and
// unfinished.
void ServerOverlappedPipe::disconnect() {
  if (handle_ >= 0) {
    ::shutdown(handle_, SHUT_RDWR);
    ::close(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  overlapped_.resert();
  idle_ = true;
  finished_ = false;
}

void ServerOverlappedPipe::close(bool skipDisconnect) {
  if (handle_ >= 0 && !skipDisconnect) ::shutdown(handle_, SHUT_RDWR);
  OverlappedPipe::close();
  releaseInstance(listener_);
}

}  // namespace Con
}  // namespace winutil
