#include "winutil/SIDClient.h"

#include "korvel/ipc/Fork.h"
#include "korvel/process/Process.h"
#include "winutil/ErrorCodes.h"
#include "winutil/Logging.h"
#include "winutil/PathPolicy.h"
#include "winutil/Pipe.h"
#include "winutil/Registry.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/vexecutil.h"
#include "winutil/vpipechannel.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace winutil {
namespace RunTime {
namespace {

constexpr const char* kDefaultPipe = "ZEM_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}";
constexpr std::size_t kMaxAnswerText = 65536;

korvel::ipc::ForkSafeMutex gConversationLock;
int gConnection = -1;  // guarded by gConversationLock
korvel::ipc::ForkSafeMutex gAdminLock;
// The process the service approved the administrator for (0: none yet); guarded by gAdminLock.
// The service's approval names the asking process, so a forked child must ask for its own.
pid_t gAdminApprovedFor = 0;
std::uint64_t gAdminApprovedGeneration = 0;

// A failure of the pipe itself: the conversation may be tried again on a fresh connection,
// unless the service went silent (it may have acted on the request already).
class PipeFailure : public vexception {
 public:
  explicit PipeFailure(const std::string& text, bool mayRetry = true)
      : vexception(text, WINUTIL_LOCATION("", "RunTime::SIDClient")), mayRetry_(mayRetry) {}
  bool mayRetry() const { return mayRetry_; }

 private:
  bool mayRetry_;
};

// Every read and write on the pipe, and the connect itself, waits at most the panel's pipe
// bound: a service that stops answering fails the call instead of holding it for ever.
std::uint32_t gPipeTimeoutMs = vpipechannel::kDefaultTimeoutMs;  // guarded by gConversationLock

[[noreturn]] void failSilentService(const char* what) {
  throw PipeFailure(osErrorText(formatString("%s: no answer from the impersonation service "
                                             "within %u ms",
                                             what, gPipeTimeoutMs)
                                    .c_str(),
                                win32::ERROR_TIMEOUT),
                    false);
}

bool timedOut(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

void dropConnection() {
  if (gConnection >= 0) ::close(gConnection);
  gConnection = -1;
}

void connectIfNeeded() {
  if (gConnection >= 0) return;
  std::string path;
  const std::uint32_t code = Con::pipePath(impersonationPipeName(), path);
  if (code != 0) throwException("Unable to open pipe (%s)", code, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) throwException("Unable to open pipe (%s)", lastError(), path.c_str());
  gPipeTimeoutMs = vpipechannel::transferTimeoutMs();
  const timeval bound{static_cast<time_t>(gPipeTimeoutMs / 1000),
                      static_cast<suseconds_t>(gPipeTimeoutMs % 1000) * 1000};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) {
    const std::uint32_t error = lastError();
    ::close(fd);
    throwException("Unable to open pipe (%s)", error, path.c_str());
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const std::uint32_t error = errno == EAGAIN ? win32::ERROR_TIMEOUT : lastError();
    ::close(fd);
    throwException("Unable to open pipe (%s)", error, path.c_str());
  }
  // Nothing is sent to a service that is not root or this process's own account.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      (peer.uid != 0 && peer.uid != ::geteuid())) {
    ::close(fd);
    throwException("Impersonation service at (%s) is not trusted", win32::ERROR_ACCESS_DENIED,
                   path.c_str());
  }
  gConnection = fd;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::vector<std::uint8_t> byteBlock(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<std::uint8_t> textBlock(const std::string& text) {
  const std::u16string wide = toUtf16(text);
  std::vector<std::uint8_t> bytes;
  for (char16_t c : wide) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return byteBlock(bytes);
}

// One message, with descriptors when given.
void send(const std::vector<std::uint8_t>& message, const int* fds = nullptr, int count = 0) {
  iovec io{const_cast<std::uint8_t*>(message.data()), message.size()};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  if (count > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
  }
  ssize_t n;
  do {
    n = ::sendmsg(gConnection, &header, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (timedOut(n)) failSilentService("Unable to write to impersonation pipe");
  if (n != static_cast<ssize_t>(message.size())) {
    throw PipeFailure(osErrorText("Unable to write to impersonation pipe",
                                  n < 0 ? lastError() : win32::ERROR_BROKEN_PIPE));
  }
}

struct Answer {
  std::int32_t status = 0;
  std::vector<std::uint8_t> text;
  int fd = -1;  // a descriptor that came with it, owned by the reader
};

// One answer message: status, length, then length bytes of text (for statuses other than 0
// and 2). The length must match the message, which is bounded.
Answer receive() {
  std::vector<std::uint8_t> buffer(8 + kMaxAnswerText);
  iovec io{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(gConnection, &header, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (timedOut(n)) failSilentService("Unable to read from impersonation pipe");
  Answer answer;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (answer.fd < 0) {
        answer.fd = fd;
      } else {
        ::close(fd);
      }
    }
  }
  const auto fail = [&](const std::string& text, std::uint32_t code) {
    if (answer.fd >= 0) ::close(answer.fd);
    throw PipeFailure(osErrorText(text.c_str(), code));
  };
  if (n <= 0) fail("Unable to read from impersonation pipe", n < 0 ? lastError() : 109);
  if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || n < 8) {
    fail("Invalid answer size from impersonation pipe", win32::ERROR_INVALID_DATA);
  }
  answer.status = static_cast<std::int32_t>(get32(buffer.data()));
  const std::uint32_t length = get32(buffer.data() + 4);
  if (answer.status != 0 && answer.status != 2) {
    if (length != static_cast<std::size_t>(n) - 8) {
      fail("Invalid answer size from impersonation pipe", win32::ERROR_INVALID_DATA);
    }
    answer.text.assign(buffer.begin() + 8, buffer.begin() + n);
  }
  return answer;
}

std::string decodeText(const std::vector<std::uint8_t>& bytes) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return fromUtf16(wide);
}

void raiseOnFailure(const Answer& answer) {
  if (answer.status != -1) return;
  if (answer.fd >= 0) ::close(answer.fd);
  throwException("%s", 0, decodeText(answer.text).c_str());
}

// The first part of every request, twice at most: leading word, code, SID, record.
void conversation(std::uint32_t code, const VSID& sid, const std::vector<std::uint8_t>& record,
                  const int* fds, int count) {
  for (int attempt = 1;; ++attempt) {
    try {
      connectIfNeeded();
      std::vector<std::uint8_t> word;
      put32(word, 1);
      send(word);
      word.clear();
      put32(word, code);
      send(word);
      send(byteBlock(sid.bytes()));
      send(byteBlock(record), fds, count);
      Answer answer = receive();
      if (answer.fd >= 0) ::close(answer.fd);
      raiseOnFailure(answer);
      return;
    } catch (const PipeFailure& e) {
      dropConnection();
      if (attempt >= 2 || !e.mayRetry()) throw;
      logMessage(LogLevel::Info,
                 "Korvel impersonation pipe communication error: %s. Trying to reconnect again.",
                 e.message().c_str());
    }
  }
}

std::vector<std::uint8_t> requestRecord(int in, int out, int err, bool userFlag) {
  std::vector<std::uint8_t> record;
  put32(record, static_cast<std::uint32_t>(::getpid()));
  put32(record, static_cast<std::uint32_t>(::syscall(SYS_gettid)));
  put32(record, static_cast<std::uint32_t>(in < 0 ? 0 : in));
  put32(record, static_cast<std::uint32_t>(out < 0 ? 0 : out));
  put32(record, static_cast<std::uint32_t>(err < 0 ? 0 : err));
  put32(record, userFlag ? 1u : 0u);
  return record;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Supplementary groups are per thread in the kernel: the raw system call changes the calling
// thread's only (the C library's setgroups would change every thread's). The thread's own
// groups are kept while it acts as an account with others, and put back when it reverts.
thread_local bool tGroupsTaken = false;
thread_local std::vector<gid_t> tOwnGroups;

std::vector<gid_t> threadGroups() {
  for (;;) {
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    if (got >= 0) {
      groups.resize(static_cast<std::size_t>(got));
      std::sort(groups.begin(), groups.end());
      return groups;
    }
    if (errno != EINVAL) return {};
  }
}

bool setThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

void restoreGroups() noexcept {
  if (!tGroupsTaken) return;
  setThreadGroups(tOwnGroups);
  tGroupsTaken = false;
  tOwnGroups.clear();
}

// The thread takes exactly these groups; false when the kernel refused (and the thread's
// groups differ from them).
bool takeGroups(std::vector<gid_t> groups) {
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  const std::vector<gid_t> current = threadGroups();
  if (current == groups) return true;
  if (!tGroupsTaken) tOwnGroups = current;
  if (!setThreadGroups(groups)) return false;
  tGroupsTaken = true;
  return true;
}

// The thread's file-system identity and groups (the process's own for the administrator);
// false when the kernel kept the old ones.
bool actAs(uid_t uid, gid_t gid, const std::vector<gid_t>* groups = nullptr) {
  if (groups == nullptr) {
    restoreGroups();
  } else if (!takeGroups(*groups)) {
    return false;
  }
  // Each call gives the value before it: ids that were the wanted ones already are what the
  // thread has now; others are read back, since a refused change does not fail the call.
  const auto before = static_cast<gid_t>(::setfsgid(gid));
  if (static_cast<uid_t>(::setfsuid(uid)) == uid && before == gid) return true;
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
         static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

void actAsAccount(const VSID& sid) {
  uid_t uid = 0;
  if (!sid.toUid(uid)) throwException("Unable to impersonate (%s)", 1332, sid.toString().c_str());
  korvel::process::SpawnOptions::Account account;
  if (uid != 0) {
    try {
      account = korvel::process::accountOf(uid);
    } catch (const korvel::process::SpawnError&) {
      throwException("Unable to impersonate (%s)", 1332, sid.toString().c_str());
    }
  }
  if (!actAs(uid, account.gid, uid != 0 ? &account.groups : nullptr)) {
    revertToSelf();
    throwException("Unable to impersonate (%s)", win32::ERROR_ACCESS_DENIED,
                   sid.toString().c_str());
  }
}

}  // namespace

std::string impersonationPipeName() {
  std::string name;
  if (registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "ZEM_pipe", name,
                       registry::REG_SZ, 1) != 0 ||
      name.empty()) {
    name = kDefaultPipe;
  }
  return std::string(Con::kPipePrefix) + name;
}

namespace {

bool waitFor(int fd, short events, int stop) {
  pollfd set[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(set, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || set[1].revents != 0) return false;
    if (set[0].revents != 0) return true;
  }
}

// Copies this process's standard input to the child's until either ends or a stop is asked
// for; then closes the child's input so that it sees the end.
void relayInput(int target, int stop) {
  try {
    const int flags = ::fcntl(target, F_GETFL);
    if (flags >= 0) ::fcntl(target, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    bool open = true;
    while (open && waitFor(0, POLLIN, stop)) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (std::size_t done = 0; open && done < static_cast<std::size_t>(n);) {
        if (!waitFor(target, POLLOUT, stop)) {
          open = false;
          break;
        }
        const ssize_t w = ::write(target, buffer + done, static_cast<std::size_t>(n) - done);
        if (w > 0) {
          done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          open = false;  // the child no longer reads
        }
      }
    }
  } catch (const std::exception& e) {
    logMessage(LogLevel::Error, "Thread fatal error (SIDClient::stdinThread): %s", e.what());
  } catch (...) {
    logMessage(LogLevel::Error, "Thread fatal error (SIDClient::stdinThread): Unexpected error");
  }
  ::close(target);
}

}  // namespace

void SIDClient::startInputThread() {
  stopInputThread();
  relayStop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (relayStop_ < 0) throwException("Unable to create input thread", lastError());
  const int target = stdinWriteEnd;
  try {
    relay_ = new std::thread(relayInput, target, relayStop_);
  } catch (const std::exception&) {
    closeFd(relayStop_);
    throwException("Unable to create input thread", win32::ERROR_NOT_ENOUGH_MEMORY);
  }
  relayGeneration_ = korvel::ipc::forkGeneration();
  stdinWriteEnd = -1;  // the thread's now
}

void SIDClient::stopInputThread() noexcept {
  if (relay_ != nullptr) {
    if (relayGeneration_ == korvel::ipc::forkGeneration()) {
      const std::uint64_t one = 1;
      if (::write(relayStop_, &one, sizeof one) < 0) {
        // An eventfd write fails only when its counter is full: a stop is pending anyway.
      }
      relay_->join();
      delete relay_;
    }
    // In a forked child the thread does not exist: its object is left alone.
    relay_ = nullptr;
  }
  closeFd(relayStop_);
}

SIDClient::~SIDClient() {
  stopInputThread();
  for (int* fd : {&stdinWriteEnd, &stdoutReadEnd, &stderrReadEnd, &stdinReadEnd_, &stdoutWriteEnd_,
                  &stderrWriteEnd_}) {
    closeFd(*fd);
  }
}

void SIDClient::impersonate(const VSID& sid) {
  {
    std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gConversationLock);
    conversation(5, sid, requestRecord(-1, -1, -1, false), nullptr, 0);
  }
  actAsAccount(sid);
}

int SIDClient::execute(const VSID& sid, bool hasInput, const std::string& input,
                       const std::string& commandLine, const std::string& workingDirectory,
                       const std::string& environmentText, bool startRelay, bool userFlag,
                       bool codePlusOne, bool /*namedPipes*/, bool optionFour) {
  stopInputThread();
  closeFd(stdinWriteEnd);
  closeFd(stdinReadEnd_);
  createUniquePipePair(stdinReadEnd_, stdinWriteEnd);
  closeFd(stdoutWriteEnd_);
  closeFd(stdoutReadEnd);
  createUniquePipePair(stdoutReadEnd, stdoutWriteEnd_);
  closeFd(stderrWriteEnd_);
  closeFd(stderrReadEnd);
  createUniquePipePair(stderrReadEnd, stderrWriteEnd_);

  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gConversationLock);
  if (startRelay) startInputThread();
  const std::uint32_t code = 2 + (codePlusOne ? 1 : 0) + (optionFour ? 4 : 0);
  const int fds[3] = {stdinReadEnd_, stdoutWriteEnd_, stderrWriteEnd_};
  conversation(code, sid, requestRecord(fds[0], fds[1], fds[2], userFlag), fds, 3);
  // The service holds its own copies now.
  closeFd(stdinReadEnd_);
  closeFd(stdoutWriteEnd_);
  closeFd(stderrWriteEnd_);
  try {
    std::vector<std::uint8_t> flag;
    put32(flag, 4);
    put32(flag, hasInput ? 1u : 0u);
    send(flag);
    if (hasInput) send(textBlock(input));
    send(textBlock(commandLine));
    send(textBlock(workingDirectory));
    send(textBlock(environmentText));
    Answer answer = receive();
    raiseOnFailure(answer);
    if (answer.text.size() != 4 || answer.fd < 0) {
      if (answer.fd >= 0) ::close(answer.fd);
      throwException("Invalid answer from server: (%s)", 0, decodeText(answer.text).c_str());
    }
    return answer.fd;
  } catch (const PipeFailure&) {
    dropConnection();
    throw;
  }
}

int SIDClient::executeSimple(const VSID& sid, const std::string& commandLine, bool userFlag,
                             bool codePlusOne) {
  return execute(sid, false, std::string(), commandLine, currentDirectory(), std::string(), false,
                 userFlag, codePlusOne, false, true);
}

bool SIDClient::communicate(std::string& output, std::string& error, VEvent* stopEvent,
                            std::int64_t timeoutMs) {
  return readPipesUntilEnd(output, error, stdoutReadEnd, stderrReadEnd, stopEvent, timeoutMs,
                           captureLimit);
}

void impersonateUser(const std::string& accountName) {
  const VSID sid(nullptr, accountName);
  SIDClient client;
  client.impersonate(sid);
}

// Nothing to check on the way back: the process's own ids never need a privilege.
void revertToSelf() {
  restoreGroups();
  ::setfsgid(::getegid());
  ::setfsuid(::geteuid());
}

namespace {

// The kernel's process information through a pidfd (6.15 and later keep the exit status of
// any ended process there); the first, stable part of its layout.
struct PidfdInfo {
  std::uint64_t mask;
  std::uint64_t cgroupid;
  std::uint32_t ids[11];
  std::int32_t exitCode;
};
static_assert(sizeof(PidfdInfo) == 64, "the kernel's first size of the record");
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr std::uint64_t kPidfdInfoExit = 1u << 3;

}  // namespace

std::uint32_t processExitCode(int pidfd, std::int64_t timeoutMs) {
  const auto where = WINUTIL_LOCATION("", "processExitCode");
  pollfd p{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(
        &p, 1, timeoutMs < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeoutMs, INT32_MAX)));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) throwLastError("Wait object", where);
  if (ready == 0) throwOSException("Wait object", 258, where);
  // The status is there once the service has reaped its child, which it does as the child
  // ends: a short wait covers the moment between the end and the reaping.
  PidfdInfo info{};
  for (int attempt = 0;; ++attempt) {
    info = PidfdInfo{};
    info.mask = kPidfdInfoExit;
    errno = 0;
    if (::ioctl(pidfd, kPidfdGetInfo, &info) == 0 && (info.mask & kPidfdInfoExit) != 0) break;
    if (attempt >= 2000 || (errno != ESRCH && errno != 0)) {
      throwOSException("GetExitCodeProcess", win32::ERROR_NOT_SUPPORTED, where);
    }
    ::usleep(1000);
  }
  const int status = info.exitCode;
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(WEXITSTATUS(status));
}

int pidOfPidfd(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pid:", 0) == 0) return std::atoi(line.c_str() + 4);
  }
  return -1;
}

bool threadAccount(uid_t& uid, gid_t& gid) {
  uid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
  gid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
  return uid != ::geteuid() || gid != ::getegid();
}

AdminImpersonation::AdminImpersonation() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gAdminLock);
  // A forked child asks for its own approval (the fork generation changes only there, and
  // reading it costs no system call).
  if (gAdminApprovedFor != 0 && gAdminApprovedGeneration != korvel::ipc::forkGeneration()) {
    gAdminApprovedFor = 0;
    logMessage(LogLevel::Warning, "Token for user administrative was expired.");
  }
  if (gAdminApprovedFor == 0) {
    SIDClient client;
    client.impersonate(VSID::administrator());
    gAdminApprovedFor = ::getpid();
    gAdminApprovedGeneration = korvel::ipc::forkGeneration();
    return;
  }
  if (!actAs(0, 0)) {
    revertToSelf();
    throwException("Unable to impersonate (%s)", win32::ERROR_ACCESS_DENIED,
                   VSID::administrator().toString().c_str());
  }
}

AdminImpersonation::~AdminImpersonation() { revertToSelf(); }

}  // namespace RunTime
}  // namespace winutil
