// Pipe endpoints: one owned descriptor that moves exact byte counts.
//
// A pipe name "\\.\pipe\NAME" is the AF_UNIX socket $KORVEL_PIPE_DIR/NAME (default /run/korvel).
// Message-type pipes are SOCK_SEQPACKET sockets (one write is one message; a read that is
// shorter than the message fails with ERROR_MORE_DATA and the message is gone), byte-type pipes
// SOCK_STREAM. Sends use MSG_NOSIGNAL, so a closed peer gives EPIPE, never SIGPIPE.
//
// The blocking flavour (Pipe, ClientPipe, ServerPipe) makes one blocking call per transfer. The
// overlapped flavour (OverlappedPipe, ClientOverlappedPipe, ServerOverlappedPipe) tries the
// transfer without blocking (MSG_DONTWAIT; the descriptor itself stays blocking, so a child that
// inherits it sees an ordinary pipe end); when it would block the request stays pending in the
// pipe's Overlapped record until complete() waits for the socket with poll, beside an optional
// stop event and the thread's cancelation wake-up.
//
// End of data, EPIPE and ECONNRESET are not errors: they finish the pipe, and a finished pipe
// moves nothing more. Other failures raise the library's exceptions (vosexception with the
// Win32 code through throwOSException, or a plain vexception). An endpoint is used by one thread
// at a time; its owner serialises access.
#pragma once

#include "winutil/vexception.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace winutil {

namespace registry {
class values;
}

class VEvent;

namespace Con {

using Handle = int;
constexpr Handle INVALID_HANDLE_VALUE = -1;

constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t FILE_READ_DATA = 0x1;
constexpr std::uint32_t FILE_WRITE_DATA = 0x2;
constexpr std::uint32_t PIPE_ACCESS_INBOUND = 0x1;
constexpr std::uint32_t PIPE_ACCESS_OUTBOUND = 0x2;
constexpr std::uint32_t PIPE_ACCESS_DUPLEX = 0x3;
constexpr std::uint32_t PIPE_TYPE_BYTE = 0x0;
constexpr std::uint32_t PIPE_TYPE_MESSAGE = 0x4;
constexpr std::uint32_t PIPE_READMODE_BYTE = 0x0;
constexpr std::uint32_t PIPE_READMODE_MESSAGE = 0x2;
constexpr std::uint32_t PIPE_UNLIMITED_INSTANCES = 255;

// The prefix of pipe names, "\\.\pipe\".
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";

// $KORVEL_PIPE_DIR, or /run/korvel; read at every call.
std::string pipeDirectory();
// The socket path of a pipe name ("\\.\pipe\NAME", "\\?\pipe\NAME" or a bare NAME). 0 and the
// path, or the Win32 code: 2 for an empty name, 123 for a name that holds "/" or "\" or is "."
// or "..", 206 for a path too long for a socket address.
std::uint32_t pipePath(const std::string& name, std::string& path);

// Only the inheritance flag matters here; a socket made by a server gets mode 0600.
struct SecurityAttributes {
  std::uint32_t nLength = 12;
  void* lpSecurityDescriptor = nullptr;
  bool bInheritHandle = false;
};

class Pipe {
 public:
  explicit Pipe(Handle handle = INVALID_HANDLE_VALUE);
  virtual ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Blocking transfers of up to n bytes; with exact, fewer than n raise
  // "Completed only %d of %d bytes". 0 once the pipe is finished.
  virtual std::uint32_t read(void* buffer, std::uint32_t n, bool exact);
  virtual std::uint32_t write(const void* buffer, std::uint32_t n, bool exact);
  // Closes the descriptor (when valid) and finishes the pipe.
  virtual void close();
  // An independent object over a duplicate of the descriptor (inheritable).
  virtual std::unique_ptr<Pipe> duplicate() const;

  Handle handle() const { return handle_; }
  bool isValid() const { return handle_ >= 0; }
  bool finished() const { return finished_; }
  std::uint32_t expected() const { return expected_; }

  // The account and process at the other end of the socket (SO_PEERCRED); false when the
  // descriptor is no connected AF_UNIX socket.
  bool peerCredentials(uid_t& uid, gid_t& gid, pid_t& pid) const;

 protected:
  void copyStateFrom(const Pipe& other, bool inheritable);
  // Takes a newly connected descriptor as this pipe's, in the state of a fresh connection.
  void adopt(Handle handle);
  // Sets finished for the end-of-connection errors and returns true; false for any other.
  bool finishOn(int error);
  // Whether the descriptor is a byte stream (asked once per descriptor).
  bool byteStream() const;

  Handle handle_;
  mutable int socketType_ = -1;  // SO_TYPE of handle_, -1 until asked
  bool finished_ = false;
  std::uint32_t expected_ = 0;
};

// The state of one overlapped request. The socket's readiness stands for the platform's event.
class Overlapped {
 public:
  enum class Op { None, Read, Write };
  Overlapped() = default;
  // Clears the record for a new request.
  void resert();

  Op op = Op::None;
  unsigned char* buffer = nullptr;
  std::uint32_t count = 0;  // bytes asked for
  std::uint32_t done = 0;   // bytes moved so far
  bool completed = false;   // the transfer ended (done holds its count)
  std::uint32_t error = 0;  // Win32 code of a failed transfer, 0 when none
};

class OverlappedPipe : public Pipe {
 public:
  explicit OverlappedPipe(Handle handle = INVALID_HANDLE_VALUE);
  ~OverlappedPipe() override;

  // beginRead/beginWrite, then, when the request is pending, complete() without a time limit.
  std::uint32_t read(void* buffer, std::uint32_t n, bool exact) override;
  std::uint32_t write(const void* buffer, std::uint32_t n, bool exact) override;
  void close() override;
  std::unique_ptr<Pipe> duplicate() const override;

  // Starts a transfer: the count when it finished at once, else 0 (pending, or finished pipe).
  std::uint32_t beginRead(void* buffer, std::uint32_t n, bool exact);
  std::uint32_t beginWrite(const void* buffer, std::uint32_t n, bool exact);
  // Waits up to timeoutMs (0xFFFFFFFF: no limit) for the pending request, or for stopEvent.
  // The count moved, or 0 when the wait ended without completion (the request is then
  // cancelled and the pipe idle again).
  std::uint32_t complete(VEvent* stopEvent, std::uint32_t timeoutMs, bool exact);
  std::uint32_t internalComplete(bool exact);

  bool idle() const { return idle_; }

 protected:
  std::uint32_t begin(Overlapped::Op op, unsigned char* buffer, std::uint32_t n, bool exact);
  // One non-blocking step of the pending transfer; true when it has ended.
  bool step();

  Overlapped overlapped_;
  bool idle_ = true;
};

// Process-wide count of attempts to open a client end: the DWORD "PipeConnectTryCount" of the
// panel's configuration key when set and not 0, else defaultCount (see Pipe.cpp).
std::uint32_t pipeConnectTryCount(std::uint32_t defaultCount);
// The same count, where a call that reads the registry takes the value from `config`: the
// panel's configuration key in the 32-bit view, listed by the caller for other values as well.
std::uint32_t pipeConnectTryCount(std::uint32_t defaultCount, const registry::values& config);

class ClientPipe : public Pipe {
 public:
  // Opens the pipe: see create().
  ClientPipe(const std::string& name, std::uint32_t desiredAccess, std::uint32_t readMode,
             std::uint32_t tryCount);
  // A connected socket; tries pipeConnectTryCount(tryCount) times while every instance is busy
  // (a full backlog), 50 ms apart. A missing socket or a refused connection fails at once
  // with code 2; after the last busy attempt the blocking end raises a plain vexception.
  static Handle create(const std::string& name, std::uint32_t desiredAccess, std::uint32_t readMode,
                       std::uint32_t tryCount);

 protected:
  friend void createPipePair(std::unique_ptr<Pipe>&, std::unique_ptr<Pipe>&, bool, bool);
  explicit ClientPipe(Handle handle) : Pipe(handle) {}
};

class ClientOverlappedPipe : public OverlappedPipe {
 public:
  ClientOverlappedPipe(const std::string& name, std::uint32_t desiredAccess, std::uint32_t readMode,
                       std::uint32_t tryCount);
  // As ClientPipe::create; the last busy attempt raises with code 231.
  static Handle create(const std::string& name, std::uint32_t desiredAccess, std::uint32_t readMode,
                       std::uint32_t tryCount);

 protected:
  friend void createPipePair(std::unique_ptr<Pipe>&, std::unique_ptr<Pipe>&, bool, bool);
  explicit ClientOverlappedPipe(Handle handle) : OverlappedPipe(handle) {}
};

class Listener;  // the listening socket shared by the instances of one name (Pipe.cpp)

// A server instance: the pipe's listening socket (made by the first instance of the name,
// removed with the last) and, once connect() returns, the connection as the handle.
class ServerPipe : public Pipe {
 public:
  ServerPipe(const std::string& name, std::uint32_t openMode, std::uint32_t pipeMode,
             std::uint32_t maxInstances, std::uint32_t outBufferSize, std::uint32_t inBufferSize,
             std::uint32_t defaultTimeout, const SecurityAttributes* attributes);
  ~ServerPipe() override;

  static std::shared_ptr<Listener> create(const std::string& name, std::uint32_t openMode,
                                          std::uint32_t pipeMode, std::uint32_t maxInstances,
                                          std::uint32_t outBufferSize, std::uint32_t inBufferSize,
                                          std::uint32_t defaultTimeout,
                                          const SecurityAttributes* attributes);
  // Waits for a client (a client that came first is taken at once).
  void connect();
  // Ends the connection; the instance may connect() again.
  void disconnect();
  void close() override { close(false); }
  void close(bool skipDisconnect);

 protected:
  friend void createPipePair(std::unique_ptr<Pipe>&, std::unique_ptr<Pipe>&, bool, bool);
  explicit ServerPipe(Handle handle) : Pipe(handle) {}
  std::shared_ptr<Listener> listener_;
};

class ServerOverlappedPipe : public OverlappedPipe {
 public:
  ServerOverlappedPipe(const std::string& name, std::uint32_t openMode, std::uint32_t pipeMode,
                       std::uint32_t maxInstances, std::uint32_t outBufferSize,
                       std::uint32_t inBufferSize, std::uint32_t defaultTimeout,
                       const SecurityAttributes* attributes);
  ~ServerOverlappedPipe() override;

  // Waits for a client under a cancelation point, without a time limit.
  void connect();
  void disconnect();
  void close() override { close(false); }
  void close(bool skipDisconnect);

 protected:
  friend void createPipePair(std::unique_ptr<Pipe>&, std::unique_ptr<Pipe>&, bool, bool);
  explicit ServerOverlappedPipe(Handle handle) : OverlappedPipe(handle) {}
  std::shared_ptr<Listener> listener_;
};

// A private byte pipe (a socketpair): the server end reads what the client end writes. Fills
// both slots, replacing what they held.
void createPipePair(std::unique_ptr<Pipe>& server, std::unique_ptr<Pipe>& client, bool inheritable,
                    bool overlapped);

// Sleeps, staying cancelable.
void cancelableSleep(std::uint32_t ms);

}  // namespace Con
}  // namespace winutil
