#include "winutil/vpipechannel.h"

#include "winutil/ErrorCodes.h"
#include "winutil/Logging.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace winutil {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The account a configured name or number stands for; false when there is none.
bool accountUid(const std::string& account, uid_t& uid) {
  if (account.empty()) return false;
  if (account.find_first_not_of("0123456789") == std::string::npos) {
    if (account.size() > 10) return false;
    const unsigned long long value = std::strtoull(account.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFEull) return false;
    uid = static_cast<uid_t>(value);
    return true;
  }
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwnam_r(account.c_str(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return false;
  }
  uid = found->pw_uid;
  return true;
}

}  // namespace

CommandId commandId(const std::string& text) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  const bool shaped = t.size() == 36 && t[8] == '-' && t[13] == '-' && t[18] == '-' && t[23] == '-';
  std::array<std::uint8_t, 16> plain{};  // the bytes in the order written
  std::size_t k = 0;
  for (std::size_t i = 0; shaped && i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    const int hi = hexDigit(t[i]);
    const int lo = i + 1 < t.size() ? hexDigit(t[i + 1]) : -1;
    if (hi < 0 || lo < 0 || k >= 16) {
      k = 99;
      break;
    }
    plain[k++] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++i;
  }
  if (!shaped || k != 16) {
    throw ArgumentException("Invalid command identifier '" + text + "'",
                            WINUTIL_LOCATION("", "commandId"));
  }
  CommandId id{};
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) id[i] = plain[order[i]];
  return id;
}

namespace vpipechannel {

client::client(const std::string& keyPath, const std::string& valueName, bool connectNow)
    : keyPath_(keyPath), valueName_(valueName) {
  if (connectNow) connectLocked(10);
}

client::~client() {
  try {
    pipe_.reset();
  } catch (...) {
  }
}

namespace {

// The pipe's name from `read` (a lookup of the value naming it); the bare prefix when it fails.
template <class Read>
std::string pipeNameRead(const Read& read) {
  std::string value;
  try {
    if (read(value) != 0) value.clear();
  } catch (...) {
    value.clear();
  }
  return std::string(Con::kPipePrefix) + value;
}

// The transfer bound from `read` (a lookup of "PipeTimeout"); the default when it fails or is 0.
template <class Read>
std::uint32_t timeoutRead(const Read& read) {
  std::uint32_t value = 0;
  try {
    if (read(&value) != 0) value = 0;
  } catch (...) {
    value = 0;
  }
  return value != 0 ? value : kDefaultTimeoutMs;
}

}  // namespace

std::string client::pipeName() const {
  return pipeNameRead([&](std::string& value) {
    return registry::lookup(registry::HKEY_LOCAL_MACHINE, keyPath_, valueName_, value,
                            registry::REG_SZ, 1);
  });
}

std::uint32_t transferTimeoutMs() {
  return timeoutRead([](std::uint32_t* value) {
    return registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "PipeTimeout",
                            value, 1);
  });
}

bool client::trustedPeer(uid_t uid) const {
  if (uid == 0 || uid == ::geteuid()) return true;
  std::string account;
  try {
    if (registry::lookup(registry::HKEY_LOCAL_MACHINE, keyPath_, "PanelServiceAccount", account,
                         registry::REG_SZ, 1) != 0) {
      return false;
    }
  } catch (...) {
    return false;
  }
  uid_t configured;
  return accountUid(account, configured) && configured == uid;
}

void client::connect(std::uint32_t tryCount) {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(lock_);
  connectLocked(tryCount);
}

void client::connectLocked(std::uint32_t tryCount) {
  // A child's copy of its parent's connection is closed here, which leaves the parent's alone.
  if (pipe_ && pipeOwner_ != ::getpid()) pipe_.reset();
  if (pipe_ && pipe_->isValid()) return;
  std::string name;
  std::uint32_t tries = tryCount;
  std::uint32_t timeoutMs = 0;
  const bool panelKey = keyPath_ == registry::kConfigKey;
  if (panelKey) {
    // The pipe's name, the attempt count and the transfer bound all live in the panel's key,
    // the last two mostly unset: one listing of the key answers the three.
    const registry::values config(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, 1);
    name = pipeNameRead([&](std::string& value) { return config.lookup(valueName_, value); });
    tries = Con::pipeConnectTryCount(tryCount, config);
    timeoutMs =
        timeoutRead([&](std::uint32_t* value) { return config.lookup("PipeTimeout", value); });
  } else {
    name = pipeName();
  }
  auto pipe = std::make_unique<Con::ClientOverlappedPipe>(
      name, Con::GENERIC_READ | Con::GENERIC_WRITE | Con::FILE_READ_DATA | Con::FILE_WRITE_DATA,
      Con::PIPE_READMODE_MESSAGE, tries);
  // Passwords and keys travel on this pipe: whoever serves it must be the service.
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t pid = 0;
  if (!pipe->peerCredentials(uid, gid, pid)) {
    throwOSException("Unable to identify the server of pipe " + name, lastError(),
                     WINUTIL_LOCATION("", "vpipechannel::client::connect"));
  }
  if (!trustedPeer(uid)) {
    throwOSException(formatString("Pipe %s is served by an untrusted account (uid %u)",
                                  name.c_str(), static_cast<unsigned>(uid)),
                     win32::ERROR_ACCESS_DENIED,
                     WINUTIL_LOCATION("", "vpipechannel::client::connect"));
  }
  pipe_ = std::move(pipe);
  pipeOwner_ = ::getpid();
  timeoutMs_ = panelKey ? timeoutMs : transferTimeoutMs();
}

void client::reconnect() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(lock_);
  pipe_.reset();
  connectLocked(10);
}

void client::disconnect() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(lock_);
  pipe_.reset();
}

void client::pipeFinished() {
  logMessage(LogLevel::Warning,
             "Connection to Korvel Management Service is broken: Pipe is finished");
  throw vexception("Pipe is finished", WINUTIL_LOCATION("", "vpipechannel::client::query"));
}

std::uint32_t client::transfer(bool reading, void* buffer, std::uint32_t n, bool exact) {
  Con::ClientOverlappedPipe& pipe = *pipe_;
  const std::uint32_t moved =
      reading ? pipe.beginRead(buffer, n, exact) : pipe.beginWrite(buffer, n, exact);
  if (pipe.idle()) return moved;  // done at once, or the pipe is finished
  const std::uint32_t done = pipe.complete(nullptr, timeoutMs_, exact);
  // A completion that moves nothing ends the connection; nothing moved on a live one is the
  // time-out.
  if (done == 0 && !pipe.finished()) {
    timedOut_ = true;
    throwOSException(
        formatString(reading ? "No answer from Korvel Management Service within %u ms"
                             : "Korvel Management Service took no request data for %u ms",
                     timeoutMs_),
        win32::ERROR_TIMEOUT, WINUTIL_LOCATION("", "vpipechannel::client::query"));
  }
  return done;
}

std::unique_ptr<vserializer::buffer> client::exchange(const CommandId& command,
                                                      const vserializer::buffer& arguments) {
  connectLocked(10);
  if (pipe_->finished()) pipeFinished();

  vserializer::buffer payload;
  payload.writeBlock(command.data(), static_cast<std::uint32_t>(command.size()));
  payload.append(arguments);
  const std::uint32_t length = payload.size();
  if (length > kMaxRequestLength) {
    throw vexception(formatString("Request of %u bytes is longer than the %u bytes allowed", length,
                                  kMaxRequestLength),
                     WINUTIL_LOCATION("", "vpipechannel::client::query"));
  }
  const std::uint8_t prefix[4] = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  // A transfer that meets the end of the connection finishes the pipe and moves nothing: that
  // is a failed attempt, never an empty answer.
  transfer(false, const_cast<std::uint8_t*>(prefix), 4, true);
  if (pipe_->finished()) pipeFinished();
  for (std::uint32_t sent = 0; sent < length;) {
    const std::uint32_t piece = std::min(length - sent, kMaxPiece);
    transfer(false, const_cast<std::uint8_t*>(payload.data()) + sent, piece, true);
    if (pipe_->finished()) pipeFinished();
    sent += piece;
  }

  std::uint8_t answerPrefix[4] = {0, 0, 0, 0};
  transfer(true, answerPrefix, 4, true);
  if (pipe_->finished()) pipeFinished();
  const auto answerLength =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(answerPrefix[0]) |
                                static_cast<std::uint32_t>(answerPrefix[1]) << 8 |
                                static_cast<std::uint32_t>(answerPrefix[2]) << 16 |
                                static_cast<std::uint32_t>(answerPrefix[3]) << 24);
  if (answerLength < 0 || static_cast<std::uint32_t>(answerLength) > kMaxAnswerLength) {
    throw vserializer::invalidprotocol(
        formatString("Invalid answer length %d from Korvel Management Service", answerLength));
  }
  if (answerLength == 0) return std::make_unique<vserializer::buffer>(std::vector<std::uint8_t>());
  const auto total = static_cast<std::uint32_t>(answerLength);
  std::vector<std::uint8_t> answer(total);
  // Messages of the payload until its length is reached; a message longer than the rest fails.
  for (std::uint32_t got = 0; got < total;) {
    const std::uint32_t moved = transfer(true, answer.data() + got, total - got, false);
    if (pipe_->finished() || moved == 0) pipeFinished();
    // An answer that fits one message comes in one: a shorter one was cut, and fails as a
    // short exact read does (callers match that text).
    if (got == 0 && total <= kMaxPiece && moved < total) {
      throw vexception(formatString("Completed only %u of %u bytes", moved, total),
                       WINUTIL_LOCATION("", "vpipechannel::client::query"));
    }
    got += moved;
  }
  return std::make_unique<vserializer::buffer>(std::move(answer));
}

std::unique_ptr<vserializer::buffer> client::query(const CommandId& command,
                                                   const vserializer::buffer& arguments) {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(lock_);
  timedOut_ = false;
  for (int attempt = 1;; ++attempt) {
    try {
      return exchange(command, arguments);
    } catch (const ThreadCancelation::Canceled&) {
      // A cancel ends the call; the connection may hold half an exchange.
      pipe_.reset();
      throw;
    } catch (const vexception& e) {
      if (attempt >= 2 || timedOut_) {
        pipe_.reset();
        throw;
      }
      logMessage(LogLevel::Info,
                 "Korvel Management service pipe communication error: %s. Trying to reconnect.",
                 e.message().c_str());
    } catch (...) {
      if (attempt >= 2) {
        pipe_.reset();
        throw;
      }
      logMessage(LogLevel::Info,
                 "Korvel Management service pipe unknown communication error. Trying to "
                 "reconnect.");
    }
    pipe_.reset();
    connectLocked(10);
  }
}

std::string client::queryString(const CommandId& command, const vserializer::buffer& arguments) {
  return query(command, arguments)->readString();
}

}  // namespace vpipechannel
}  // namespace winutil
