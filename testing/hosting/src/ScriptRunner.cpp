#include "korvel/hosting/ScriptRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvel::hosting {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads what is there; false at end of file.
bool drain(int fd, std::string& into, bool& truncated, std::size_t cap) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got > 0) {
      const std::size_t room = into.size() < cap ? cap - into.size() : 0;
      const std::size_t take = static_cast<std::size_t>(got) < room ? got : room;
      into.append(block, take);
      if (take < static_cast<std::size_t>(got)) truncated = true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment,
                     const std::string& workingDirectory, const RunLimits& limits) {
  if (argv.empty()) throw std::runtime_error("runProgram: no program");
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_USEVFORK);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  outWrite.reset();
  errWrite.reset();
  ::fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(errRead.fd, F_SETFL, O_NONBLOCK);

  RunResult result;
  const Clock::time_point deadline = Clock::now() + limits.timeLimit;
  Clock::time_point killAt = Clock::time_point::max();
  bool outOpen = true, errOpen = true, reaped = false;
  int status = 0;
  while (!reaped) {
    pollfd fds[2];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outRead.fd, POLLIN, 0};
    if (errOpen) fds[count++] = {errRead.fd, POLLIN, 0};
    ::poll(fds, count, 20);
    if (outOpen)
      outOpen = drain(outRead.fd, result.output, result.outputTruncated, limits.outputCap);
    if (errOpen) errOpen = drain(errRead.fd, result.error, result.errorTruncated, limits.outputCap);
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (!result.timedOut && now >= deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGTERM);
      killAt = now + limits.termGrace;
    } else if (result.timedOut && now >= killAt) {
      ::kill(-pid, SIGKILL);
      killAt = Clock::time_point::max();
    }
  }
  // Nothing the program started outlives it.
  ::kill(-pid, SIGKILL);
  if (outOpen) drain(outRead.fd, result.output, result.outputTruncated, limits.outputCap);
  if (errOpen) drain(errRead.fd, result.error, result.errorTruncated, limits.outputCap);
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace korvel::hosting
