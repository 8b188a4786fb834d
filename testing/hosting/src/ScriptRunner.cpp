#include "korvel/hosting/ScriptRunner.h"

#include "korvel/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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

// Reads the program's output until it ends and returns how it ended; past the time limit its
// group gets TERM, then KILL.
process::ExitStatus waitForEnd(process::Process& child, int outFd, int errFd,
                               const RunLimits& limits, RunResult& result, bool& outOpen,
                               bool& errOpen) {
  const pid_t pid = child.pid();
  const Clock::time_point deadline = Clock::now() + limits.timeLimit;
  Clock::time_point killAt = Clock::time_point::max();
  for (;;) {
    // The child's end wakes the wait (its pidfd is readable then), so a program that closed
    // its output before it ended is seen at once; the pipes' ends alone do not say it ended.
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = result.timedOut ? killAt : deadline;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    if (wait < 0) wait = 0;
    // Without a pidfd (an old kernel) the child is asked for in steps.
    if (child.pidfd() < 0 && wait > 20) wait = 20;
    if (wait > 1000) wait = 1000;
    pollfd fds[3];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outFd, POLLIN, 0};
    if (errOpen) fds[count++] = {errFd, POLLIN, 0};
    if (child.pidfd() >= 0) fds[count++] = {child.pidfd(), POLLIN, 0};
    ::poll(fds, count, static_cast<int>(wait));
    if (outOpen) outOpen = drain(outFd, result.output, result.outputTruncated, limits.outputCap);
    if (errOpen) errOpen = drain(errFd, result.error, result.errorTruncated, limits.outputCap);
    if (const std::optional<process::ExitStatus> status = child.tryWait()) return *status;
    const Clock::time_point after = Clock::now();
    if (!result.timedOut && after >= deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGTERM);
      killAt = after + limits.termGrace;
    } else if (result.timedOut && after >= killAt) {
      ::kill(-pid, SIGKILL);
      killAt = Clock::time_point::max();
    }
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
  Fd input{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  if (input.fd < 0) throw std::runtime_error("cannot open /dev/null");

  process::SpawnOptions options;
  options.program = argv[0];
  options.argv = argv;
  options.environment = environment;
  options.descriptors = {{0, input.fd}, {1, outWrite.fd}, {2, errWrite.fd}};
  options.workingDirectory = workingDirectory;
  options.newProcessGroup = true;
  process::Process child;
  try {
    child = process::Process::spawn(options);
  } catch (const process::SpawnError& e) {
    throw std::runtime_error(std::string("cannot start ") + e.what());
  }
  const pid_t pid = child.pid();
  input.reset();
  outWrite.reset();
  errWrite.reset();
  ::fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(errRead.fd, F_SETFL, O_NONBLOCK);

  RunResult result;
  bool outOpen = true, errOpen = true;
  process::ExitStatus status;
  try {
    status = waitForEnd(child, outRead.fd, errRead.fd, limits, result, outOpen, errOpen);
  } catch (...) {
    // Nothing of it is left behind when the wait itself fails.
    ::kill(-pid, SIGKILL);
    try {
      child.waitFor(std::chrono::seconds(5));
    } catch (...) {
    }
    throw;
  }
  // Nothing the program started outlives it.
  ::kill(-pid, SIGKILL);
  if (outOpen) drain(outRead.fd, result.output, result.outputTruncated, limits.outputCap);
  if (errOpen) drain(errRead.fd, result.error, result.errorTruncated, limits.outputCap);
  if (status.signaled) {
    result.signal = status.signal;
  } else {
    result.exited = true;
    result.exitCode = status.code;
  }
  return result;
}

}  // namespace korvel::hosting
