// A request/response channel over a message pipe: one exchange at a time per client.
//
// A frame is the 4-byte little-endian payload length as one message, then the payload (none
// when the length is 0), in both directions. A request payload is the command's 16-byte
// identifier as a byte block followed by the caller's argument blocks. A socket refuses a
// message larger than its send buffer (about 208 KiB), so a payload longer than kMaxPiece
// travels as consecutive messages of at most kMaxPiece bytes, which the reader joins until the
// announced length is reached; a shorter payload is one message, as before. A message longer
// than what is left of the payload fails the read, as a length and payload in one message do.
//
// An exchange that fails (a transfer error, the connection ended by the service, a malformed
// frame) is logged at level Info and made once more on a new connection; the second failure
// reaches the caller, and the connection is then dropped so that the next exchange starts on
// a fresh one. Before anything is sent on a new connection, the account serving the socket
// (SO_PEERCRED) must be root, this process's own account, or the account the registry value
// "PanelServiceAccount" (REG_SZ, a user name or a numeric uid) of the client's key names; any
// other peer is refused and told nothing.
//
// Every wait on the service has a bound: a transfer that does not complete within the DWORD
// "PipeTimeout" of the panel's configuration key (milliseconds; kDefaultTimeoutMs when unset
// or 0) fails the exchange with the time-out error (1460), which is not made again (a silent
// service stays silent). An answer that announces up to kMaxPiece bytes comes in one message:
// a shorter one is a truncated answer and fails at once. The bound is read when a connection
// is opened.
//
// A connection belongs to the process that opened it: a forked child opens its own rather
// than interleave frames with its parent. Thread-safe: the client's lock is held for a whole
// exchange.
#pragma once

#include "korvel/ipc/Fork.h"
#include "winutil/Pipe.h"
#include "winutil/vserializer.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace winutil {

// A command identifier in its wire layout: the first group as a little-endian 32-bit number,
// the second and third as little-endian 16-bit numbers, the last eight bytes as written.
using CommandId = std::array<std::uint8_t, 16>;
// From the text form, with or without braces; a malformed text raises ArgumentException.
CommandId commandId(const std::string& text);

namespace vpipechannel {

// The largest data value (protected data) a command carries.
constexpr std::uint32_t kMaxDataLength = 16u * 1024 * 1024;
// The largest payload either way: a data value with the blocks around it. A longer request is
// refused before anything is sent; a longer announced answer is a protocol error, never
// allocated.
constexpr std::uint32_t kMaxAnswerLength = kMaxDataLength + 64u * 1024;
constexpr std::uint32_t kMaxRequestLength = kMaxAnswerLength;
// The largest message of a payload.
constexpr std::uint32_t kMaxPiece = 64u * 1024;
// The bound of one transfer when the panel's key sets none.
constexpr std::uint32_t kDefaultTimeoutMs = 30000;
// The bound of one transfer: "PipeTimeout" of the panel's configuration key, else the default.
std::uint32_t transferTimeoutMs();

class client {
 public:
  // Stores the registry key (under HKEY_LOCAL_MACHINE, 32-bit view) and the value that name the
  // pipe; connects at once (10 tries) when asked, and a failure then fails the construction.
  client(const std::string& keyPath, const std::string& valueName, bool connectNow);
  virtual ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // "\\.\pipe\" followed by the registry value, read afresh; the bare prefix when it cannot be
  // read.
  std::string pipeName() const;
  // Keeps an open connection; otherwise opens one (tryCount attempts while busy, or the
  // registry's "PipeConnectTryCount") and checks who serves it.
  void connect(std::uint32_t tryCount);
  void reconnect();
  // Closes the connection, if one is open (the service sees its end); the next exchange opens
  // another.
  void disconnect();

  // One exchange; the answer as a reader owned by the caller.
  std::unique_ptr<vserializer::buffer> query(const CommandId& command,
                                             const vserializer::buffer& arguments);
  // query, then one string read from the answer.
  std::string queryString(const CommandId& command, const vserializer::buffer& arguments);

 protected:
  // Whether the account serving the pipe may be spoken to.
  virtual bool trustedPeer(uid_t uid) const;

 private:
  std::unique_ptr<vserializer::buffer> exchange(const CommandId& command,
                                                const vserializer::buffer& arguments);
  // One transfer within the time-out; a time-out raises 1460 and marks timedOut_.
  std::uint32_t transfer(bool reading, void* buffer, std::uint32_t n, bool exact);
  void connectLocked(std::uint32_t tryCount);
  [[noreturn]] void pipeFinished();

  std::unique_ptr<Con::ClientOverlappedPipe> pipe_;
  pid_t pipeOwner_ = 0;  // the process that opened pipe_
  std::uint32_t timeoutMs_ = kDefaultTimeoutMs;
  bool timedOut_ = false;  // the last exchange failed by the time-out
  std::string keyPath_;
  std::string valueName_;
  korvel::ipc::ForkSafeMutex lock_;  // held for a whole exchange; guards pipe_
};

}  // namespace vpipechannel
}  // namespace winutil
