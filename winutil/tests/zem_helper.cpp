// A stand-in for the panel's impersonation service, written from the pipe's wire format: one
// SOCK_SEQPACKET socket, one connection at a time. A start request's record brings the child's
// three stream ends (SCM_RIGHTS); the child is forked, takes the account of an S-1-22-1-<uid>
// SID (the account's groups by initgroups, setgid, setuid), its streams and working directory,
// and is executed with the command line split by the system's one rule (parseCommandLine: no
// shell, no search). The answer carries its pid and a pidfd.
//
// zem_helper SOCKET LOG [--fail TEXT] [--bad-second] [--drop-first] [--as-nobody]
// Prints "ready" once it listens; appends "code <n> sid <text> flag <f> fds <k>" per request
// to LOG.
#include "winutil/CommandLine.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Message {
  std::vector<std::uint8_t> bytes;
  std::vector<int> fds;
  bool ok = false;
};

Message receive(int fd) {
  Message m;
  m.bytes.resize(1 << 20);
  iovec io{m.bytes.data(), m.bytes.size()};
  msghdr h{};
  h.msg_iov = &io;
  h.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))] = {};
  h.msg_control = control;
  h.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &h, MSG_CMSG_CLOEXEC);
  if (n <= 0) return m;
  m.bytes.resize(static_cast<std::size_t>(n));
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_type != SCM_RIGHTS) continue;
    for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
      int x;
      std::memcpy(&x, CMSG_DATA(c) + i * sizeof(int), sizeof x);
      m.fds.push_back(x);
    }
  }
  m.ok = true;
  return m;
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 4 > b.size() ? 0
                           : static_cast<std::uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
                                 static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void answer(int fd, std::int32_t status, const std::vector<std::uint8_t>& text, int pass = -1) {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::uint32_t>(status));
  put32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  iovec io{out.data(), out.size()};
  msghdr h{};
  h.msg_iov = &io;
  h.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (pass >= 0) {
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pass, sizeof pass);
  }
  ::sendmsg(fd, &h, MSG_NOSIGNAL);
}

std::vector<std::uint8_t> utf16(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// The text of a text block (ASCII is all the tests send).
std::string text(const Message& m) {
  std::string out;
  for (std::size_t i = 4; i + 1 < m.bytes.size(); i += 2)
    out.push_back(static_cast<char>(m.bytes[i]));
  return out;
}

std::string sidText(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12) return "?";
  std::uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = authority << 8 | b[i];
  std::string out = "S-1-" + std::to_string(authority);
  for (std::size_t at = 8; at + 4 <= b.size(); at += 4) out += "-" + std::to_string(get32(b, at));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string socketPath = argv[1];
  const std::string logPath = argv[2];
  std::string failText;
  bool badSecond = false;
  bool dropFirst = false;
  bool asNobody = false;
  bool silent = false;  // reads a request and never answers it
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fail" && i + 1 < argc) failText = argv[++i];
    if (a == "--bad-second") badSecond = true;
    if (a == "--drop-first") dropFirst = true;
    if (a == "--as-nobody") asNobody = true;
    if (a == "--silent") silent = true;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Children are reaped as they end (their exit status stays readable through their pidfds).
  ::signal(SIGCHLD, SIG_IGN);
  // The socket's credentials are those of the account that listens.
  if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    return 2;
  }
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ::unlink(socketPath.c_str());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("listen");
    return 2;
  }
  ::chmod(socketPath.c_str(), 0666);
  std::printf("ready\n");
  std::fflush(stdout);
  bool dropped = false;
  for (;;) {
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    if (dropFirst && !dropped) {
      dropped = true;
      ::close(c);
      continue;
    }
    for (;;) {
      const Message lead = receive(c);
      if (!lead.ok) break;
      const Message code = receive(c);
      const Message sid = receive(c);
      const Message record = receive(c);
      if (!code.ok || !sid.ok || !record.ok) break;
      const std::uint32_t request = get32(code.bytes, 0);
      const std::vector<std::uint8_t> sidBytes(sid.bytes.begin() + 4, sid.bytes.end());
      std::ofstream(logPath, std::ios::app)
          << "code " << request << " sid " << sidText(sidBytes) << " flag "
          << get32(record.bytes, 24) << " fds " << record.fds.size() << "\n";
      if (silent) {
        for (int fd : record.fds) ::close(fd);
        continue;  // the client's next request (if any) is read, this one is never answered
      }
      if (!failText.empty()) {
        answer(c, -1, utf16(failText));
        for (int fd : record.fds) ::close(fd);
        continue;
      }
      answer(c, 0, {});
      if (request == 5) continue;
      const Message hasInput = receive(c);
      std::string input;
      if (get32(hasInput.bytes, 4) == 1) input = text(receive(c));
      const std::string commandLine = text(receive(c));
      const std::string directory = text(receive(c));
      receive(c);  // environment
      std::vector<std::string> args = winutil::parseCommandLine(commandLine);
      uid_t uid = static_cast<uid_t>(-1);
      if (sidText(sidBytes).rfind("S-1-22-1-", 0) == 0) uid = get32(sidBytes, 12);
      // The child waits until its pidfd is open: a child that ended at once would otherwise be
      // reaped (SIGCHLD is ignored) before pidfd_open could name it.
      int gate[2] = {-1, -1};
      if (::pipe2(gate, O_CLOEXEC) != 0) gate[0] = gate[1] = -1;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::signal(SIGCHLD, SIG_DFL);
        if (gate[1] >= 0) {
          ::close(gate[1]);
          char none;
          while (::read(gate[0], &none, 1) < 0 && errno == EINTR) {
          }
          ::close(gate[0]);
        }
        if (uid != static_cast<uid_t>(-1) && uid != ::geteuid()) {
          const passwd* pw = ::getpwuid(uid);
          if (pw == nullptr || ::initgroups(pw->pw_name, pw->pw_gid) != 0 ||
              ::setgid(pw->pw_gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(120);
          }
        }
        for (int i = 0; i < 3 && i < static_cast<int>(record.fds.size()); ++i) {
          ::dup2(record.fds[static_cast<std::size_t>(i)], i);
        }
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(121);
        std::vector<char*> av;
        for (std::string& a : args) av.push_back(&a[0]);
        av.push_back(nullptr);
        if (!av.empty() && av[0] != nullptr) ::execv(av[0], av.data());
        ::_exit(127);
      }
      for (int fd : record.fds) ::close(fd);
      if (gate[0] >= 0) ::close(gate[0]);
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (gate[1] >= 0) ::close(gate[1]);
      std::vector<std::uint8_t> payload;
      put32(payload, static_cast<std::uint32_t>(pid));
      if (badSecond) payload.resize(2);
      answer(c, 1, payload, pidfd);
      if (pidfd >= 0) ::close(pidfd);
      (void)input;
    }
    ::close(c);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}
