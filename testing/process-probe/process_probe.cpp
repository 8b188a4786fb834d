// A child for process-start tests: records what it was given and ends as it is told.
//
// Steered only by the environment, so that its arguments stay exactly as the starter passed
// them:
//   PROBE_RECORD=<file>   writes one line per fact, texts in hex so every byte survives:
//                         "arg <hex>" per argv entry, "env <hex>" per entry, "cwd <hex>",
//                         "fds <n,n,...>", "pid <n>", "pgid <n>", "nice <n>",
//                         "blocked <n,...>", "ignored <n,...>",
//                         "ids <ruid>,<euid>,<suid>,<rgid>,<egid>,<sgid>", "groups <n,...>",
//                         and with PROBE_STDIN=1
//                         "stdin <hex>" (standard input read to its end)
//   PROBE_STDOUT=<text>   written to standard output
//   PROBE_SLEEP_MS=<n>    sleeps before ending (a child to signal)
//   PROBE_SIGNAL=<n>      ends by that signal (default action restored first)
//   PROBE_EXIT=<n>        exit code (default 0)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string openDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  const int own = ::dirfd(dir);
  int numbers[1024];
  int n = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own && n < 1024) numbers[n++] = fd;
  }
  ::closedir(dir);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (numbers[j] < numbers[i]) std::swap(numbers[i], numbers[j]);
  for (int i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(numbers[i]);
  return list;
}

void record(const char* path) {
  std::string out;
  for (char** a = environ; a && *a; ++a) out += "env " + hex(*a) + "\n";
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) out += "cwd " + hex(cwd) + "\n";
  out += "fds " + openDescriptors() + "\n";
  out += "pid " + std::to_string(::getpid()) + "\n";
  out += "pgid " + std::to_string(::getpgrp()) + "\n";
  errno = 0;
  out += "nice " + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n";
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string blocked;
  std::string ignored;
  for (int s = 1; s < 32; ++s) {
    if (sigismember(&mask, s)) blocked += (blocked.empty() ? "" : ",") + std::to_string(s);
    struct sigaction sa;
    if (sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN)
      ignored += (ignored.empty() ? "" : ",") + std::to_string(s);
  }
  out += "blocked " + blocked + "\n";
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  ::getresuid(&ru, &eu, &su);
  ::getresgid(&rg, &eg, &sg);
  out += "ids " + std::to_string(ru) + "," + std::to_string(eu) + "," + std::to_string(su) + "," +
         std::to_string(rg) + "," + std::to_string(eg) + "," + std::to_string(sg) + "\n";
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  std::string groupList;
  for (int i = 0; i < count; ++i) groupList += (i ? "," : "") + std::to_string(groups[i]);
  out += "groups " + groupList + "\n";
  out += "ignored " + ignored + "\n";
  const char* in = std::getenv("PROBE_STDIN");
  if (in && std::strcmp(in, "1") == 0) {
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    out += "stdin " + hex(data) + "\n";
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::_Exit(120);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) std::_Exit(121);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("PROBE_RECORD")) {
    // The arguments first, in the file's head, so a reader sees them in order.
    std::string args;
    for (int i = 0; i < argc; ++i) args += "arg " + hex(argv[i]) + "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 120;
    ::close(fd);
    record(path);
    const int out = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0 || ::write(out, args.data(), args.size()) != static_cast<ssize_t>(args.size()))
      return 121;
    ::close(out);
  }
  if (const char* text = std::getenv("PROBE_STDOUT")) {
    if (::write(1, text, std::strlen(text)) < 0) return 122;
  }
  if (const char* ms = std::getenv("PROBE_SLEEP_MS")) ::usleep(std::atoi(ms) * 1000);
  if (const char* sig = std::getenv("PROBE_SIGNAL")) {
    const int s = std::atoi(sig);
    ::signal(s, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(s);
    ::pause();
  }
  const char* code = std::getenv("PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
